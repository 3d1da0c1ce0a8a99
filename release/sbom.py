#!/usr/bin/env python3
"""release/sbom.py: the SBOM of a release's download (FILE.cdx.json, CycloneDX 1.5), from its
manifest entry (release/manifest.py, which calls this): the file's SHA-256; each program in it
with its SHA-256; and the Debian source packages of every file each program links, with their
versions and licences. The source tarball's names the project's source alone. Dated
SOURCE_DATE_EPOCH, its serial number derived from the file's hash: an SBOM repeats bit for bit."""

import datetime
import hashlib
import json
import re
import sys
import urllib.parse
import uuid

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


def bom(entry, build, url):
    """The SBOM of the manifest's ENTRY, of the release's BUILD (its manifest's "build")."""
    base, digest, version = entry["name"], entry["sha256"], build["version"]
    project = {"licenses": [{"license": {"id": PROJECT_LICENCE}}],
               "externalReferences": [{"type": "website", "url": url}]}
    described = {"type": "file", "bom-ref": base, "name": base, "version": version,
                 "hashes": [{"alg": "SHA-256", "content": digest}]}
    components, dependencies = [], []
    if entry["kind"] == "source":
        source = {"type": "application", "bom-ref": f"{NAME}-source", "name": NAME, "version": version,
                  "description": "the project's source, as git archive exports it", **project}
        components.append(source)
        dependencies.append({"ref": base, "dependsOn": [source["bom-ref"]]})
        dependencies.append({"ref": source["bom-ref"], "dependsOn": []})
    else:
        libraries = {}  # purl: (source, source version, upstream version, names linked)
        for program in entry["programs"]:
            inside = program["path"]
            uses = []
            for link in program["linked"]:
                ref = purl(link["source"], link["version"])
                libraries.setdefault(ref, (link["source"], link["version"], link["upstream"], set()))[3].update(link["files"])
                uses.append(ref)
            components.append({"type": "application", "bom-ref": inside, "name": inside.rsplit("/", 1)[-1],
                               "version": version, "hashes": [{"alg": "SHA-256", "content": program["sha256"]}],
                               "properties": [{"name": "path", "value": inside}], **project})
            dependencies.append({"ref": inside, "dependsOn": sorted(uses)})
        dependencies.insert(0, {"ref": base, "dependsOn": sorted(p["path"] for p in entry["programs"])})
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
            "timestamp": datetime.datetime.fromtimestamp(build["source_date_epoch"], datetime.timezone.utc)
            .strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "component": described,
        },
        "components": components,
        "dependencies": dependencies,
    }


def serial(base, digest):
    """A version-4-shaped UUID, from the file's hash rather than at random."""
    return uuid.UUID(bytes=hashlib.sha256(f"{base} {digest}".encode()).digest()[:16], version=4).urn


def write(path, document):
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(document, indent=2, ensure_ascii=False) + "\n")


def rehash(path, entry):
    """The SBOM at PATH made to name ENTRY's hash anew, once signing has changed the file and
    nothing inside it."""
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    document["metadata"]["component"]["hashes"] = [{"alg": "SHA-256", "content": entry["sha256"]}]
    document["serialNumber"] = serial(entry["name"], entry["sha256"])
    write(path, document)
