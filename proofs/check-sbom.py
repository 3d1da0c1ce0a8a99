#!/usr/bin/python3
"""proofs/check-sbom.py SBOM...: whether each SBOM that release.sh wrote (FILE.cdx.json, beside
FILE, the file of the folder's manifest whose SBOM it is) holds, and fails naming the first that
does not:
- valid against CycloneDX 1.5's JSON schema, with every licence ID of SPDX's list;
- every bom-ref unique, every dependency's ref and dependsOn one of them, each in the graph;
- the SHA-256 it names that of FILE, and its programs those FILE carries, with their SHA-256;
- each program linked with something, and a .deb's linked Debian sources its Static-Built-Using.
The schemas are those that the npm package @cyclonedx/cyclonedx-library 6.13.1 ships in
res/schema (the CycloneDX project's own, with its copy of SPDX's licence list), fetched once with
npm pack into build/ and pinned by the tarball's SHA-256; they are validated with Debian's
python3-jsonschema (Draft 7, as the schema declares), with no schema fetched from the network."""

import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import urllib.parse

try:
    import jsonschema
except ImportError:
    sys.exit("FAILED: check-sbom.py needs Debian's python3-jsonschema, for /usr/bin/python3")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "release"))
import manifest  # noqa: E402 (the release's, in release/)

PACKAGE = "@cyclonedx/cyclonedx-library@6.13.1"
TARBALL = "cyclonedx-cyclonedx-library-6.13.1.tgz"
TARBALL_SHA256 = "de9ac3e6e59be24d0b5345d98761304ff2c55458bd31888771d7e932fc531533"
SCHEMAS = ["bom-1.5.SNAPSHOT.schema.json", "spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"]


def fail(what):
    sys.exit(f"FAILED: {what}")


def validator():
    """A validator of CycloneDX 1.5 whose references resolve to the package's own files alone."""
    build = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build")
    tarball = os.path.join(build, TARBALL)
    if not os.path.exists(tarball):
        os.makedirs(build, exist_ok=True)
        try:
            subprocess.run(["npm", "pack", "--silent", PACKAGE, "--pack-destination", build], check=True,
                           stdout=subprocess.DEVNULL)
        except FileNotFoundError:
            fail(f"check-sbom.py needs npm, to fetch {PACKAGE}")
    with open(tarball, "rb") as f:
        if hashlib.sha256(f.read()).hexdigest() != TARBALL_SHA256:
            fail(f"{tarball} is not the {PACKAGE} whose SHA-256 is {TARBALL_SHA256}")
    with tarfile.open(tarball) as tar:
        schemas = {name: json.load(tar.extractfile(f"package/res/schema/{name}")) for name in SCHEMAS}
    bom = schemas[SCHEMAS[0]]
    store = {urllib.parse.urljoin(bom["$id"], name): schema for name, schema in schemas.items()}

    def offline(uri):
        raise jsonschema.RefResolutionError(f"{uri} is not among {PACKAGE}'s schemas")

    resolver = jsonschema.RefResolver(bom["$id"], bom, store=store, handlers={"http": offline, "https": offline})
    cls = jsonschema.validators.validator_for(bom)
    cls.check_schema(bom)
    return cls(bom, resolver=resolver, format_checker=jsonschema.FormatChecker())


def check(path, schema):
    name = os.path.basename(path)
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    errors = sorted(schema.iter_errors(doc), key=lambda e: list(e.absolute_path))
    if errors:
        fail(f"{name} against CycloneDX 1.5: {errors[0].message} at /{'/'.join(map(str, errors[0].absolute_path))}")

    if (doc["bomFormat"], doc["specVersion"]) != ("CycloneDX", "1.5"):
        fail(f"{name} is {doc['bomFormat']} {doc['specVersion']}, not CycloneDX 1.5")
    described = doc["metadata"]["component"]
    components = doc.get("components", [])
    refs = [described.get("bom-ref")] + [c.get("bom-ref") for c in components]
    if None in refs or len(set(refs)) != len(refs):
        fail(f"{name}: a component without a bom-ref, or two of one: {refs}")
    graph = {}
    for dependency in doc.get("dependencies", []):
        for ref in [dependency["ref"], *dependency.get("dependsOn", [])]:
            if ref not in refs:
                fail(f"{name}: the dependency on {ref}, which no component is")
        graph[dependency["ref"]] = dependency.get("dependsOn", [])
    if sorted(graph) != sorted(refs):
        fail(f"{name}: the dependencies are of {sorted(graph)}, the components {sorted(refs)}")

    # The file it is of, as the folder's manifest names it.
    folder = os.path.dirname(path)
    entry = next((e for e in manifest.read(folder)["files"] if e.get("sbom") == name), None)
    if entry is None:
        fail(f"the manifest of {folder} names no file whose SBOM is {name}")
    file = os.path.join(folder, entry["name"])
    if not os.path.isfile(file):
        fail(f"{name} is beside no {os.path.basename(file)}")
    with open(file, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    if described["name"] != os.path.basename(file) or described.get("hashes") != [{"alg": "SHA-256", "content": digest}]:
        fail(f"{name} describes {described['name']} of {described.get('hashes')}; {os.path.basename(file)}'s SHA-256 is {digest}")

    programs = {c["bom-ref"]: c for c in components if c["type"] == "application" and c.get("hashes")}
    carried = {inside: hashlib.sha256(content).hexdigest() for inside, content in manifest.programs(file).items()}
    named = {ref: c["hashes"] for ref, c in programs.items()}
    if named != {inside: [{"alg": "SHA-256", "content": h}] for inside, h in carried.items()}:
        fail(f"{name} names the programs {named}, {os.path.basename(file)} carries {carried}")
    if sorted(graph[described["bom-ref"]]) != sorted(programs) and programs:
        fail(f"{name}: {described['bom-ref']} depends on {graph[described['bom-ref']]}, not its programs")
    for ref in programs:
        if not graph[ref]:
            fail(f"{name}: {ref} is linked with nothing")

    if entry["kind"] == "deb":
        purls = [c["purl"] for c in components if c["type"] == "library"]
        sources = sorted(f"{m.group(1)} (= {urllib.parse.unquote(m.group(2))})" for m in
                         (re.fullmatch(r"pkg:deb/debian/([^@]+)@([^?]+)\?arch=source", p) for p in purls) if m)
        field = subprocess.run(["dpkg-deb", "-f", file, "Static-Built-Using"], check=True, capture_output=True,
                               text=True).stdout.strip()
        if len(sources) != len(purls) or sources != sorted(field.split(", ")):
            fail(f"{name} names {purls} as linked, the package's Static-Built-Using {field}")
    print(f"check-sbom: {name}: valid CycloneDX 1.5, its {len(refs)} references resolve, "
          f"{len(programs)} programs of their hashes")


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: proofs/check-sbom.py SBOM...")
    schema = validator()
    for path in sys.argv[1:]:
        check(path, schema)


if __name__ == "__main__":
    main()
