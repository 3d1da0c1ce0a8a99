#!/usr/bin/env python3
"""release/sbom.py WORK DIR VERSION URL: beside each .deb, .rpm, tarball and zip in DIR, its
SBOM, FILE.cdx.json (CycloneDX 1.5): the file's SHA-256; each program in it with its SHA-256;
and, from that build's link maps in WORK (WORK/ARCH/PROGRAM.map, WORK/windows for the zip), the
Debian source packages of every file linked in, with their versions and licences (asked in the
root that the build ran in where release.sh names one in WORK/ARCH/root). The source
tarball's names the project's source alone. Everything comes from the build (its facts, maps and
dpkg), dated SOURCE_DATE_EPOCH, its serial number derived from the file's hash: an SBOM repeats bit
for bit. Called by release.sh; check-sbom.py imports programs() from here.

release/sbom.py --rehash FILE...: each FILE's SBOM made to name FILE's hash anew, as
publish.sh calls it once signing has changed an RPM but nothing inside it."""

import datetime
import functools
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import urllib.parse
import uuid
import zipfile

NAME = "digestline-keyspool"
PROJECT_LICENCE = "MIT"
GCC_RUNTIME = {"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}
# What each Debian source package of a linked file is, and its licence; a source not named here
# stops the SBOM rather than go out without one.
LINKED = [
    (r"musl", "musl", {"license": {"id": "MIT"}}),
    (r"gcc-[0-9]+(-cross(-[a-z]+)?)?", "libgcc", GCC_RUNTIME),
    (r"gcc-mingw-w64", "gcc-runtime", GCC_RUNTIME),
    # The runtime's files are under ZPL-2.1 and a few other terms, which the zip's
    # THIRD-PARTY-NOTICES.txt gives in full, from Debian's copyright file.
    (r"mingw-w64", "mingw-w64-runtime",
     {"license": {"name": "ZPL-2.1 and others, as Debian's copyright file of mingw-w64 lists them"}}),
]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def programs(path):
    """{path inside: bytes} of each program the file carries: a package's usr/bin, a tarball's
    bin, the zip's .exe; none for the source tarball."""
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
    elif base.endswith(".tar.gz") and not is_source(base):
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


def is_source(base):
    return re.fullmatch(rf"{NAME}-[0-9][^-]*\.tar\.gz", base) is not None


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
        sys.exit(f"sbom.py: no Debian package holds {', '.join(missing)}")
    return owners


@functools.lru_cache(maxsize=None)
def linked(map_path):
    """[(source, source version, upstream version, [file names])] of the Debian source packages
    that hold the files the link map names (check-release.sh reads Static-Built-Using from the
    maps on its own, so that each proves the other)."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        named = {m.group(2) for m in re.finditer(r"(^|[ (])(/[^ ()\n]+\.(a|o))", f.read(), re.M)}
    # The build's own system: this machine, or the root that release.sh built it in.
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
        entry = sources.setdefault((source, source_version), [upstream, set()])
        entry[1].add(os.path.basename(path))
    return sorted((source, source_version, upstream, sorted(names))
                  for (source, source_version), (upstream, names) in sources.items())


def purl(source, version):
    return f"pkg:deb/debian/{source}@{urllib.parse.quote(version, safe='.-_~')}?arch=source"


def linked_component(source, source_version, upstream, names):
    for pattern, name, licence in LINKED:
        if re.fullmatch(pattern, source):
            return {
                "type": "library",
                "bom-ref": purl(source, source_version),
                "name": name,
                "version": upstream,
                "description": f"{', '.join(names)}, of Debian's {source} {source_version}",
                "licenses": [licence],
                "purl": purl(source, source_version),
            }
    sys.exit(f"sbom.py: a link map names files of Debian's {source}, whose licence this script does not know")


def bom(path, build, version, url, epoch):
    base = os.path.basename(path)
    with open(path, "rb") as f:
        digest = sha256(f.read())
    project = {"licenses": [{"license": {"id": PROJECT_LICENCE}}],
               "externalReferences": [{"type": "website", "url": url}]}
    described = {"type": "file", "bom-ref": base, "name": base, "version": version,
                 "hashes": [{"alg": "SHA-256", "content": digest}]}
    components, dependencies = [], []
    if is_source(base):
        source = {"type": "application", "bom-ref": f"{NAME}-source", "name": NAME, "version": version,
                  "description": "the project's source, as git archive exports it", **project}
        components.append(source)
        dependencies.append({"ref": base, "dependsOn": [source["bom-ref"]]})
        dependencies.append({"ref": source["bom-ref"], "dependsOn": []})
    else:
        found = programs(path)
        if not found:
            sys.exit(f"sbom.py: {base} holds no program")
        libraries = {}  # purl: (source, source version, upstream version, names linked)
        for inside, content in sorted(found.items()):
            program = os.path.basename(inside).removesuffix(".exe")
            uses = []
            for source, source_version, upstream, names in linked(os.path.join(build, f"{program}.map")):
                ref = purl(source, source_version)
                libraries.setdefault(ref, (source, source_version, upstream, set()))[3].update(names)
                uses.append(ref)
            components.append({"type": "application", "bom-ref": inside, "name": os.path.basename(inside),
                               "version": version, "hashes": [{"alg": "SHA-256", "content": sha256(content)}],
                               "properties": [{"name": "path", "value": inside}], **project})
            dependencies.append({"ref": inside, "dependsOn": sorted(uses)})
        dependencies.insert(0, {"ref": base, "dependsOn": sorted(found)})
        for ref, (source, source_version, upstream, names) in sorted(libraries.items()):
            components.append(linked_component(source, source_version, upstream, sorted(names)))
            dependencies.append({"ref": ref, "dependsOn": []})
    return {
        "$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": serial(base, digest),
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "component": described,
        },
        "components": components,
        "dependencies": dependencies,
    }


def build_of(base, work):
    """The build folder in WORK whose link maps tell what the file's programs link."""
    if base.endswith(".zip"):
        return os.path.join(work, "windows")
    targets = os.path.join(os.path.dirname(os.path.abspath(__file__)), "targets.tsv")
    with open(targets, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            arch, _, _, target, rpm_arch = line.rstrip("\n").split("\t")[:5]
            if base.endswith(f"_{arch}.deb") or base.endswith(f".{rpm_arch}.rpm") or base.endswith(f"-{target}.tar.gz"):
                return os.path.join(work, arch)
    sys.exit(f"sbom.py: {base} is of no target in release/targets.tsv")


def serial(base, digest):
    """A version-4-shaped UUID, from the file's hash rather than at random."""
    return uuid.UUID(bytes=hashlib.sha256(f"{base} {digest}".encode()).digest()[:16], version=4).urn


def write(path, document):
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(document, indent=2, ensure_ascii=False) + "\n")


def rehash(path):
    """PATH's SBOM made to name PATH's hash anew, once signing has changed PATH and nothing inside."""
    with open(f"{path}.cdx.json", encoding="utf-8") as f:
        document = json.load(f)
    with open(path, "rb") as f:
        digest = sha256(f.read())
    document["metadata"]["component"]["hashes"] = [{"alg": "SHA-256", "content": digest}]
    document["serialNumber"] = serial(os.path.basename(path), digest)
    write(f"{path}.cdx.json", document)


def main():
    if sys.argv[1:2] == ["--rehash"]:
        for path in sys.argv[2:]:
            rehash(path)
        return
    work, folder, version, url = sys.argv[1:5]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    for base in sorted(os.listdir(folder)):
        if not re.search(r"\.(deb|rpm|tar\.gz|zip)$", base):
            continue
        build = None if is_source(base) else build_of(base, work)
        write(os.path.join(folder, f"{base}.cdx.json"), bom(os.path.join(folder, base), build, version, url, epoch))
        print(f"sbom: {base}.cdx.json")


if __name__ == "__main__":
    main()
