#!/usr/bin/env python3
"""release/recipes.py FOLDER --homepage URL --download-url URL --keys FILE: writes into the
release folder FOLDER the packagers' recipes that name its files, filled from packaging/: the AUR's
PKGBUILD and .SRCINFO, Fedora's RPM recipe, winget's three manifests and Scoop's manifest. The
version, the date and the source tarball's and Windows zip's names and hashes are FOLDER's
manifest's (release/manifest.py); URL is where FOLDER's files are downloaded from, FILE the project's
release keys (armoured OpenPGP), whose fingerprints gpg reads. Prints the files it wrote.

None of these can sit in the source tarball, which would have to hold its own hash; Debian's
recipe, which names no hash, is the tarball's own packaging/debian (packaging/debian-source.sh).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

PACKAGE = "digestline-keyspool"
WINGET_ID = "DigestlineKeyspool.DigestlineKeyspool"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging")
# Each template of packaging/, and the name its filled copy takes in the release folder (at its
# top, where SHA256SUMS lists it; so no dot file, and named for the package).
TEMPLATES = [
    ("arch/PKGBUILD.in", f"{PACKAGE}.PKGBUILD"),
    ("arch/SRCINFO.in", f"{PACKAGE}.SRCINFO"),
    ("fedora/digestline-keyspool.spec.in", f"{PACKAGE}.spec"),
    (f"winget/{WINGET_ID}.yaml.in", f"{WINGET_ID}.yaml"),
    (f"winget/{WINGET_ID}.installer.yaml.in", f"{WINGET_ID}.installer.yaml"),
    (f"winget/{WINGET_ID}.locale.en-US.yaml.in", f"{WINGET_ID}.locale.en-US.yaml"),
    ("scoop/digestline-keyspool.json.in", f"{PACKAGE}.json"),
]


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import manifest  # noqa: E402 (release/manifest.py, beside this)


def fail(message):
    sys.exit(f"recipes.py: {message}")


def fingerprints(keys):
    """The primary keys' fingerprints in the armoured key file, as gpg reads them; refuses a
    file that holds a secret key or none."""
    with tempfile.TemporaryDirectory() as home:
        run = subprocess.run(["gpg", "--homedir", home, "--batch", "--with-colons", "--show-keys", keys],
                             capture_output=True, text=True)
        subprocess.run(["gpgconf", "--homedir", home, "--kill", "all"], capture_output=True)
    if run.returncode != 0:
        fail(f"gpg reads no key in {keys}: {run.stderr.strip()}")
    lines = [line.split(":") for line in run.stdout.splitlines()]
    if any(fields[0] == "sec" for fields in lines):
        fail(f"{keys} holds a secret key")
    found, primary = [], False
    for fields in lines:
        if fields[0] in ("pub", "sub"):
            primary = fields[0] == "pub"
        elif fields[0] == "fpr" and primary:
            found.append(fields[9])
            primary = False
    if not found:
        fail(f"{keys} holds no public key: the recipes check the source's signature against it")
    return found


def zip_folder(path):
    """The one folder that the zip's files sit in, which Scoop extracts and winget's paths name."""
    with zipfile.ZipFile(path) as z:
        tops = {name.split("/", 1)[0] for name in z.namelist()}
    if len(tops) != 1:
        fail(f"{path} holds {sorted(tops)} at its top, not one folder")
    return tops.pop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--homepage", required=True)
    parser.add_argument("--download-url", required=True)
    parser.add_argument("--keys", required=True)
    args = parser.parse_args()
    # https, as the package managers want; http on the loopback too, for a rehearsal.
    for option, url in (("--homepage", args.homepage), ("--download-url", args.download_url)):
        if not re.fullmatch(r"(https://|http://127\.0\.0\.1[:/])[^\s'\"\\|@]*", url):
            fail(f"{option} '{url}' is not an https:// address")
    download_url = args.download_url.rstrip("/")
    release = manifest.read(args.folder)
    version, date = release["build"]["version"], release["build"]["date"]
    entries = {}
    for kind in ("source", "zip"):
        found = [entry for entry in release["files"] if entry["kind"] == kind]
        if len(found) != 1:
            fail(f"{args.folder}'s manifest names {len(found)} files of the kind {kind}: the recipes name one, and its hash")
        entries[kind] = found[0]
    zip_path = os.path.join(args.folder, entries["zip"]["name"])
    folder = zip_folder(zip_path)
    if folder != os.path.basename(zip_path)[: -len(".zip")]:
        fail(f"{zip_path} holds {folder}/, not a folder of its own name")
    fprs = fingerprints(args.keys)
    zip_hash = entries["zip"]["sha256"]
    values = {
        "VERSION": version,
        "DATE": date,
        "HOMEPAGE": args.homepage,
        "DOWNLOAD_URL": download_url,
        "SOURCE_SHA256": entries["source"]["sha256"],
        "ZIP_SHA256": zip_hash,
        "ZIP_SHA256_UPPER": zip_hash.upper(),
        "ZIP_FOLDER": folder,
        "VALIDPGPKEYS": " ".join(f"'{fpr}'" for fpr in fprs),
        "SRCINFO_VALIDPGPKEYS": "\n".join(f"\tvalidpgpkeys = {fpr}" for fpr in fprs),
        "FINGERPRINTS": ", ".join(fprs),
    }
    for template, name in TEMPLATES:
        with open(os.path.join(SOURCE, template), encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"@([A-Z0-9_]+)@", lambda m: values.get(m.group(1), m.group(0)), text)
        left = re.findall(r"@[A-Z0-9_]+@", text)
        if left:
            fail(f"{template} names {left[0]}, which this does not fill")
        out = os.path.join(args.folder, name)
        with open(out, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.chmod(out, 0o644)
        print(name)


if __name__ == "__main__":
    main()
