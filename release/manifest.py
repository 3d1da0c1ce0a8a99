#!/usr/bin/env python3
"""release/manifest.py: the release folder's manifest, manifest.json, which says what each of its
files is; every other step reads it rather than work it out from names.

  manifest.py make WORK DIR URL      DIR as release.sh filled it from the builds in WORK: each file
                                     known by the target table and the builds' facts, its programs
                                     and what they link, an SBOM beside each download
                                     (release/sbom.py), then manifest.json and SHA256SUMS
  manifest.py facts WORK             the builds' facts in WORK, checked as make checks them
  manifest.py add DIR KIND [--of NAME] NAME...
                                     entries for files (or folders) a later step adds to DIR
  manifest.py rehash DIR NAME...     NAME changed without its programs changing (a signed RPM): its
                                     hash and its SBOM's anew
  manifest.py sums DIR               manifest.json's own hashes anew, then SHA256SUMS
  manifest.py check DIR              DIR holds exactly the manifest's files, of their hashes, and
                                     SHA256SUMS lists what the rule below says, of theirs
  manifest.py files DIR [--kind K] [--target T] FIELD...
                                     each matching entry's fields, tab-separated, a line each
  manifest.py subset DIR OUT NAME... OUT made a release folder of DIR's files NAME alone, with
                                     their SBOMs, its manifest and SHA256SUMS: for a proof that
                                     needs a small release
  manifest.py linked DIR NAME        the Debian sources that NAME's programs link, a line each:
                                     source, its version and the upstream one, tab-separated
  manifest.py build DIR FIELD        one field of the build (version, date, source_date_epoch,
                                     commit), or the package's name or homepage

The manifest (format 1) is JSON: {"format", "package", "homepage", "build": {"version", "date",
"source_date_epoch", "commit"}, "files": [...]}, the files sorted by name, each {"name", "kind"}
and, as it applies: "target" (a release target's Debian architecture, or "windows"),
"architecture" (as the file's own format names it), "sha256", "programs" ([{"path", "sha256",
"linked": [{"source", "version", "upstream", "files"}]}]: the Debian source packages of what each
program links, from its link map), "triple" and "link" (the build's compiler target and how it
linked), "sbom" (the SBOM's name), "signature" (the detached signature's name), "of" (the file an
SBOM or signature is of) and "folder" (true for a repository's folder). The one rule for SHA256SUMS:
it lists every file the manifest names but itself and its own signatures; folders carry their own
signed indexes. An entry without "sha256" is one whose hash cannot be in the manifest: the
manifest itself, SHA256SUMS and what signs it, and the folders."""

import functools
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import targets  # noqa: E402 (release/targets.py, beside this)

NAME = "digestline-keyspool"
MANIFEST = "manifest.json"
SUMS = "SHA256SUMS"
FORMAT = 1
# What each kind is; "download" kinds carry programs and an SBOM.
DOWNLOADS = ("deb", "rpm", "tarball", "zip")
KINDS = DOWNLOADS + ("source", "sbom", "changelog", "build-packages", "signature", "keyring", "apt-sources",
                     "dnf-repo", "apt-repository", "dnf-repository", "recipe", "manifest", "checksums")


def fail(what):
    sys.exit(f"manifest.py: {what}")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def file_sha256(path):
    with open(path, "rb") as f:
        return sha256(f.read())


def listed(entry):
    """The rule: whether SHA256SUMS lists the entry."""
    return not entry.get("folder") and entry["kind"] not in ("checksums",) and entry.get("of") != SUMS


def hashed(entry):
    """Whether the manifest can hold the entry's hash: not its own, nor of what is made after it."""
    return listed(entry) and entry["kind"] != "manifest"


def programs(path):
    """{path inside: bytes} of each program the file carries: a package's usr/bin, a tarball's
    bin, the zip's .exe."""
    base = os.path.basename(path)
    found = {}
    if base.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True, capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            for member in tar:
                if member.isfile() and re.fullmatch(r"\./usr/bin/[^/]+", member.name):
                    found[member.name[2:]] = tar.extractfile(member).read()
    elif base.endswith(".rpm"):
        data = subprocess.run(["rpm2cpio", path], check=True, capture_output=True).stdout
        for name, content in cpio_newc(data):
            if re.fullmatch(r"(\./)?usr/bin/[^/]+", name):
                found[name.removeprefix("./")] = content
    elif base.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for name in archive.namelist():
                if name.endswith(".exe"):
                    found[name] = archive.read(name)
    elif base.endswith(".tar.gz"):
        with tarfile.open(path) as tar:
            for member in tar:
                if member.isfile() and re.fullmatch(r"[^/]+/bin/[^/]+", member.name):
                    found[member.name] = tar.extractfile(member).read()
    return found


def cpio_newc(data):
    """(name, content) of each entry of a cpio archive in the "newc" format, as rpm2cpio writes."""
    at = 0
    while True:
        if data[at:at + 6] not in (b"070701", b"070702"):
            raise ValueError(f"no cpio entry at byte {at}")
        fields = [int(data[at + 6 + 8 * i:at + 14 + 8 * i], 16) for i in range(13)]
        size, name_size = fields[6], fields[11]
        name = data[at + 110:at + 110 + name_size - 1].decode()
        at = (at + 110 + name_size + 3) & ~3
        if name == "TRAILER!!!":
            return
        yield name, data[at:at + size]
        at = (at + size + 3) & ~3


def dpkg_owners(paths, in_root):
    """{path: binary package} for each path, from one dpkg-query -S."""
    out = subprocess.run([*in_root, "dpkg-query", "-S", *paths], check=True, capture_output=True, text=True).stdout
    owners = {}
    for line in out.splitlines():
        package, _, path = line.partition(": ")
        if path in paths and "," not in package:
            owners[path] = package
    missing = sorted(set(paths) - set(owners))
    if missing:
        fail(f"no Debian package holds {', '.join(missing)}")
    return owners


@functools.lru_cache(maxsize=None)
def linked(map_path):
    """[{"source", "version", "upstream", "files"}] of the Debian source packages that hold the
    files the link map names, asked in the build's own system: this machine, or the root that
    release.sh built it in (the build folder's file "root" names it)."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        named = {m.group(2) for m in re.finditer(r"(^|[ (])(/[^ ()\n]+\.(a|o))", f.read(), re.M)}
    root_file = os.path.join(os.path.dirname(map_path), "root")
    in_root = []
    if os.path.exists(root_file):
        with open(root_file, encoding="utf-8") as f:
            in_root = ["chroot", f.read().strip()]
        out = subprocess.run([*in_root, "realpath", "--", *sorted(named)], check=True, capture_output=True, text=True).stdout
        files = set(out.splitlines())
    else:
        files = {os.path.realpath(path) for path in named}
    owners = dpkg_owners(sorted(files), in_root)
    binaries = sorted(set(owners.values()))
    out = subprocess.run([*in_root, "dpkg-query", "-W", "-f=${binary:Package}\t${source:Package}\t${source:Version}\t${Version}\n",
                          *binaries], check=True, capture_output=True, text=True).stdout
    known = {}
    for line in out.splitlines():
        binary, source, source_version, version = line.split("\t")
        known[binary] = (source, source_version, re.sub(r"-[^-]*$", "", re.sub(r"^[0-9]+:", "", version)))
    sources = {}
    for path, binary in owners.items():
        # dpkg-query -W names a package of the host's architecture without its ":arch".
        source, source_version, upstream = known.get(binary) or known[binary.split(":")[0]]
        sources.setdefault((source, source_version, upstream), set()).add(os.path.basename(path))
    return [{"source": source, "version": version, "upstream": upstream, "files": sorted(names)}
            for (source, version, upstream), names in sorted(sources.items())]


def facts(build):
    """The facts configuring wrote to BUILD/facts.txt (cmake/facts.cmake)."""
    path = os.path.join(build, "facts.txt")
    if not os.path.exists(path):
        fail(f"no {path}: the build was not configured")
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def read(folder):
    path = os.path.join(folder, MANIFEST)
    if not os.path.exists(path):
        fail(f"{folder} has no {MANIFEST}: a folder release/release.sh made has one")
    with open(path, encoding="utf-8") as f:
        manifest = json.load(f)
    if manifest.get("format") != FORMAT:
        fail(f"{path} is of format {manifest.get('format')}, not {FORMAT}")
    return manifest


def write(folder, manifest):
    manifest["files"].sort(key=lambda entry: entry["name"])
    for entry in manifest["files"]:
        if hashed(entry):
            entry["sha256"] = file_sha256(os.path.join(folder, entry["name"]))
    with open(os.path.join(folder, MANIFEST), "w", encoding="utf-8") as f:
        f.write(json.dumps(manifest, indent=2, ensure_ascii=False) + "\n")


def sums(folder, manifest):
    """SHA256SUMS: a line for each file the rule lists, sorted by name, as sha256sum writes it."""
    lines = [f"{file_sha256(os.path.join(folder, e['name']))}  {e['name']}\n"
             for e in sorted(manifest["files"], key=lambda e: e["name"]) if listed(e)]
    with open(os.path.join(folder, SUMS), "w", encoding="utf-8") as f:
        f.writelines(lines)


def entry_of(manifest, name):
    for entry in manifest["files"]:
        if entry["name"] == name:
            return entry
    fail(f"the manifest names no {name}")


def build_facts(work):
    """{target: (table row, facts)} of the release's builds in WORK, and the Windows build's
    facts, each fact checked: a fact a build got wrong stops the release here. Every build is of
    the tree's CHANGELOG.md's newest version and date, and of one time; a target's build of its
    Debian and RPM architectures and the compiler target that the table names."""
    with open(os.path.join(targets.TOP, "CHANGELOG.md"), encoding="utf-8") as f:
        heading = next((line.strip() for line in f if line.startswith("## ")), "")
    builds = {}
    for row in targets.rows():
        fact = facts(os.path.join(work, row["arch"]))
        for name, want in (("debian_architecture", row["arch"]), ("rpm_architecture", "" if row["rpm"] == "-" else row["rpm"]),
                           ("triple", row["triple"])):
            if fact[name] != want:
                fail(f"the {row['arch']} build's facts say {name}={fact[name]}, the table {want}")
        builds[row["arch"]] = (row, fact)
    windows = facts(os.path.join(work, "windows"))
    for name, fact in [*((arch, f) for arch, (_, f) in builds.items()), ("windows", windows)]:
        if f"## {fact['version']} ({fact['date']})" != heading:
            fail(f"the {name} build's facts say version={fact['version']} date={fact['date']}, CHANGELOG.md \"{heading}\"")
        if fact["source_date_epoch"] != windows["source_date_epoch"]:
            fail(f"the {name} build's facts say source_date_epoch={fact['source_date_epoch']}, the Windows build's "
                 f"{windows['source_date_epoch']}")
    return builds, windows


def make(work, folder, url):
    """The manifest of a release folder that release.sh filled: every file in it must be one the
    table and the builds say a release makes, and every one they say must be there."""
    import sbom  # release/sbom.py, beside this: it takes the programs and their links from here

    builds, windows = build_facts(work)
    version, date, epoch = (windows[name] for name in ("version", "date", "source_date_epoch"))
    commit_file = os.path.join(work, "commit")
    commit = open(commit_file, encoding="utf-8").read().strip() if os.path.exists(commit_file) else None

    expected = {}
    for arch, (row, fact) in builds.items():
        build = {"target": arch, "triple": fact["triple"], "link": fact["link"]}
        expected[f"{NAME}_{version}_{arch}.deb"] = {"kind": "deb", "architecture": arch, **build}
        expected[f"{NAME}-{version}-{row['tarball']}.tar.gz"] = {"kind": "tarball", "architecture": row["tarball"], **build}
        if row["rpm"] != "-":
            expected[f"{NAME}-{version}-1.{row['rpm']}.rpm"] = {"kind": "rpm", "architecture": row["rpm"], **build}
        if row["debian"] != "bookworm":
            expected[f"{NAME}-{version}-{arch}-build-packages.txt"] = {"kind": "build-packages", "target": arch}
    expected[f"{NAME}-{version}-windows-x86_64.zip"] = {"kind": "zip", "target": "windows", "architecture": "x86_64",
                                                       "triple": windows["triple"], "link": windows["link"]}
    expected["CHANGELOG.md"] = {"kind": "changelog"}
    # A clone's release holds the source tarball; an export's cannot remake it.
    if os.path.exists(os.path.join(work, "clone")):
        expected[f"{NAME}-{version}.tar.gz"] = {"kind": "source"}
    present = sorted(os.listdir(folder))
    if present != sorted(expected):
        fail(f"{folder} holds {' '.join(sorted(set(present) - set(expected))) or 'nothing more'} beyond what the "
             f"release makes, and lacks {' '.join(sorted(set(expected) - set(present))) or 'nothing'}")
    with open(os.path.join(folder, "CHANGELOG.md"), encoding="utf-8") as f:
        heading = next((line.strip() for line in f if line.startswith("## ")), "")
    if heading != f"## {version} ({date})":
        fail(f"CHANGELOG.md's newest entry is \"{heading}\", the builds' {version} of {date}")

    files = []
    for name, entry in sorted(expected.items()):
        entry = {"name": name, **entry}
        if entry["kind"] in DOWNLOADS:
            build = os.path.join(work, "windows" if entry["kind"] == "zip" else entry["target"])
            carried = programs(os.path.join(folder, name))
            if not carried:
                fail(f"{name} holds no program")
            entry["programs"] = [{"path": inside, "sha256": sha256(content),
                                  "linked": linked(os.path.join(build, os.path.basename(inside).removesuffix(".exe") + ".map"))}
                                 for inside, content in sorted(carried.items())]
        if entry["kind"] in DOWNLOADS + ("source",):
            entry["sbom"] = f"{name}.cdx.json"
        files.append(entry)
    manifest = {"format": FORMAT, "package": NAME, "homepage": url,
                "build": {"version": version, "date": date, "source_date_epoch": int(epoch), "commit": commit},
                "files": files}
    for entry in list(files):
        if "sbom" in entry:
            entry["sha256"] = file_sha256(os.path.join(folder, entry["name"]))
            sbom.write(os.path.join(folder, entry["sbom"]), sbom.bom(entry, manifest["build"], url))
            files.append({"name": entry["sbom"], "kind": "sbom", "of": entry["name"]})
    files += [{"name": MANIFEST, "kind": "manifest"}, {"name": SUMS, "kind": "checksums"}]
    write(folder, manifest)
    sums(folder, manifest)


def add(folder, kind, names, of=None):
    if kind not in KINDS:
        fail(f"{kind} is no kind: {' '.join(KINDS)}")
    manifest = read(folder)
    for name in names:
        if any(entry["name"] == name for entry in manifest["files"]):
            fail(f"the manifest names {name} already")
        entry = {"name": name, "kind": kind}
        if kind in ("apt-repository", "dnf-repository"):
            entry["folder"] = True
        if of:
            entry["of"] = of
            if kind == "signature":
                entry_of(manifest, of)["signature"] = name
        manifest["files"].append(entry)
    write(folder, manifest)


def rehash(folder, names):
    import sbom

    manifest = read(folder)
    for name in names:
        entry = entry_of(manifest, name)
        entry["sha256"] = file_sha256(os.path.join(folder, name))
        if "sbom" in entry:
            sbom.rehash(os.path.join(folder, entry["sbom"]), entry)
    write(folder, manifest)


def subset(folder, out, names):
    import shutil

    manifest = read(folder)
    kept = set(names)
    for name in names:
        entry = entry_of(manifest, name)
        if "sbom" in entry:
            kept.add(entry["sbom"])
    os.makedirs(out, exist_ok=True)
    files = []
    for entry in manifest["files"]:
        if entry["name"] in kept:
            shutil.copy2(os.path.join(folder, entry["name"]), out)
            entry.pop("signature", None)
            files.append(entry)
    manifest["files"] = files + [{"name": MANIFEST, "kind": "manifest"}, {"name": SUMS, "kind": "checksums"}]
    write(out, manifest)
    sums(out, manifest)


def check(folder):
    """Whether FOLDER holds exactly the manifest's files, of its hashes, and SHA256SUMS is the rule's."""
    manifest = read(folder)
    named = sorted(entry["name"] for entry in manifest["files"])
    present = sorted(os.listdir(folder))
    if named != present:
        return (f"{folder} holds {' '.join(sorted(set(present) - set(named))) or 'nothing more'} beyond its manifest, "
                f"and lacks {' '.join(sorted(set(named) - set(present))) or 'nothing'} of it")
    for entry in manifest["files"]:
        path = os.path.join(folder, entry["name"])
        if bool(entry.get("folder")) != os.path.isdir(path):
            return f"{entry['name']} is {'no ' if os.path.isdir(path) else ''}folder, against the manifest"
        if hashed(entry) and entry.get("sha256") != file_sha256(path):
            return f"{entry['name']}'s SHA-256 is not the manifest's"
        if not hashed(entry) and "sha256" in entry:
            return f"the manifest holds a hash of {entry['name']}, which it cannot hold"
    with open(os.path.join(folder, SUMS), encoding="utf-8") as f:
        lines = f.read().splitlines()
    want = [f"{file_sha256(os.path.join(folder, e['name']))}  {e['name']}"
            for e in sorted(manifest["files"], key=lambda e: e["name"]) if listed(e)]
    if lines != want:
        return f"{SUMS} lists {[line[66:] for line in lines]} with their hashes, the rule {[w[66:] for w in want]}"
    return None


def main():
    args = sys.argv[1:]
    command = args.pop(0) if args else ""
    if command == "make" and len(args) == 3:
        make(*args)
    elif command == "facts" and len(args) == 1:
        builds, _ = build_facts(args[0])
        print(f"manifest.py: the facts of {len(builds)} builds and Windows' hold")
    elif command == "add" and len(args) >= 3:
        folder, kind, *names = args
        of = None
        if names[:1] == ["--of"] and len(names) >= 3:
            of, names = names[1], names[2:]
        add(folder, kind, names, of)
    elif command == "rehash" and len(args) >= 2:
        rehash(args[0], args[1:])
    elif command == "sums" and len(args) == 1:
        manifest = read(args[0])
        write(args[0], manifest)
        sums(args[0], manifest)
    elif command == "check" and len(args) == 1:
        why = check(args[0])
        if why:
            fail(why)
        print(f"manifest.py: {args[0]} holds its manifest's {len(read(args[0])['files'])} files, and {SUMS} the rule's")
    elif command == "files" and args:
        folder, rest, where = args[0], args[1:], {}
        while rest[:1] in (["--kind"], ["--target"]) and len(rest) >= 2:
            where[rest[0][2:]] = rest[1]
            rest = rest[2:]
        for entry in read(folder)["files"]:
            if all(entry.get(k) == v for k, v in where.items()):
                print("\t".join(str(entry.get(field, "")) for field in rest))
    elif command == "subset" and len(args) >= 3:
        subset(args[0], args[1], args[2:])
    elif command == "linked" and len(args) == 2:
        entry = entry_of(read(args[0]), args[1])
        found = {(link["source"], link["version"], link["upstream"]) for p in entry.get("programs", []) for link in p["linked"]}
        for link in sorted(found):
            print("\t".join(link))
    elif command == "build" and len(args) == 2:
        manifest = read(args[0])
        value = manifest[args[1]] if args[1] in ("package", "homepage") else manifest["build"].get(args[1])
        if value is None:
            fail(f"the build has no {args[1]}")
        print(value)
    else:
        fail(__doc__.split("\n\n")[1])


if __name__ == "__main__":
    main()
