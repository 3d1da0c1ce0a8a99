#!/usr/bin/env python3
"""release/targets.py: release/targets.tsv read by name, for the scripts and the files made from it.

  targets.py [--where NAME=VALUE]... NAME...   each matching row's fields, tab-separated, a line
                                               a row ("-" printed as it stands)
  targets.py presets                           cmake/target-presets.json as the table makes it
  targets.py readme                            the README's table of downloads as the table makes it
  targets.py write                             both files written anew from the table
  targets.py check                             both files, and CMake's reading of the table, are
                                               the table's; says what differs

Python callers import rows(). CMake reads the table itself (cmake/release_targets.cmake): a
configure must not need Python, and `check` proves the two readings the same."""

import json
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(TOP, "release", "targets.tsv")
PRESETS = os.path.join(TOP, "cmake", "target-presets.json")
README = os.path.join(TOP, "README.md")
FIELDS = ["arch", "uname", "triple", "processor", "flags", "build", "debian", "tarball", "rpm", "machine", "float",
          "baseline", "runners", "suite"]


def fail(what):
    sys.exit(f"targets.py: {what}")


def rows():
    """Each target as {field: value}, in the table's order; stops where the table is malformed."""
    with open(TABLE, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#") and line.strip()]
    header = lines[0].split("\t")
    if header != FIELDS:
        fail(f"release/targets.tsv's header is {header}, not {FIELDS}")
    found, seen = [], set()
    for line in lines[1:]:
        values = line.split("\t")
        if len(values) != len(FIELDS):
            fail(f"release/targets.tsv: {len(values)} fields, not {len(FIELDS)}: {line}")
        row = dict(zip(FIELDS, values))
        arch = row["arch"]
        # CMake takes ";" for a list's separator.
        if any(";" in value or value == "" for value in values):
            fail(f"release/targets.tsv: {arch} has an empty field or a \";\"")
        if arch in seen:
            fail(f"release/targets.tsv: {arch} twice")
        seen.add(arch)
        if row["build"] not in ("host", "cross"):
            fail(f"release/targets.tsv: {arch}'s build is {row['build']}, not host or cross")
        if row["suite"] not in row["runners"].split("|") and row["debian"] == "bookworm":
            fail(f"release/targets.tsv: {arch}'s suite runs under {row['suite']}, which is none of its runners")
        found.append(row)
    return found


def select(args):
    where, names = {}, []
    while args:
        if args[0] == "--where" and len(args) > 1 and "=" in args[1]:
            name, _, value = args[1].partition("=")
            where[name] = value
            args = args[2:]
        else:
            names.append(args.pop(0))
    for name in [*where, *names]:
        if name not in FIELDS:
            fail(f"no field {name}: the fields are {' '.join(FIELDS)}")
    if not names:
        fail("usage: targets.py [--where NAME=VALUE]... NAME...")
    for row in rows():
        if all(row[name] == value for name, value in where.items()):
            print("\t".join(row[name] for name in names))


def presets():
    """A configure, build, test and workflow preset for each cross target, named by its Debian
    architecture; the toolchain takes the rest from the table."""
    cross = [row for row in rows() if row["build"] == "cross"]
    configure = [{
        "name": row["arch"],
        "displayName": f"{row['arch']}: {row['baseline']}, as the {row['arch']} package builds it, "
                       f"tested {'natively' if row['suite'] == 'native' else 'under ' + row['suite']}",
        "inherits": "release-target",
        "cacheVariables": {"RELEASE_TARGET": row["arch"]},
    } for row in cross]
    document = {
        "version": 6,
        "include": ["base-presets.json"],
        # JSON has no comments: CMake leaves a vendor's field alone.
        "vendor": {"digestline-keyspool": {"madeBy": "python3 release/targets.py write, from release/targets.tsv: "
                                                     "edit the table, not this"}},
        "configurePresets": configure,
        "buildPresets": [{"name": row["arch"], "configurePreset": row["arch"]} for row in cross],
        "testPresets": [{"name": row["arch"], "inherits": "cross", "configurePreset": row["arch"]} for row in cross],
        "workflowPresets": [{"name": row["arch"], "steps": [{"type": step, "name": row["arch"]}
                                                           for step in ("configure", "build", "test")]} for row in cross],
    }
    return json.dumps(document, indent=2) + "\n"


def readme():
    lines = ["| Debian architecture (`dpkg --print-architecture`) | `uname -m` | tarball target | RPM | baseline CPU |",
             "|---|---|---|---|---|"]
    for row in rows():
        cells = [row["arch"], row["uname"], row["tarball"], "" if row["rpm"] == "-" else row["rpm"], row["baseline"]]
        lines.append("|" + "|".join(f" {cell} " if cell else " " for cell in cells) + "|")
    return "\n".join(lines) + "\n"


def readme_with(table):
    """The README with its table of downloads (the lines from the one whose head names the
    Debian architecture, to the first that is no table row) replaced by TABLE."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"^\| Debian architecture .*\n(\|.*\n)*", text, re.M)
    if not match:
        fail("README.md has no table of downloads (a line that starts \"| Debian architecture\")")
    return text, text[:match.start()] + table + text[match.end():]


def cmake_reading():
    """The table as CMake reads it, a line a row, fields tab-separated."""
    out = subprocess.run(["cmake", "-P", os.path.join(TOP, "cmake", "release_targets.cmake")], check=True,
                         capture_output=True, text=True)
    return out.stdout + out.stderr


def main():
    args = sys.argv[1:]
    if args == ["presets"]:
        sys.stdout.write(presets())
    elif args == ["readme"]:
        sys.stdout.write(readme())
    elif args == ["write"]:
        with open(PRESETS, "w", encoding="utf-8") as f:
            f.write(presets())
        _, text = readme_with(readme())
        with open(README, "w", encoding="utf-8") as f:
            f.write(text)
    elif args == ["check"]:
        with open(PRESETS, encoding="utf-8") as f:
            if f.read() != presets():
                fail("cmake/target-presets.json is not the table's: python3 release/targets.py write")
        text, made = readme_with(readme())
        if text != made:
            fail("README.md's table of downloads is not the table's: python3 release/targets.py write")
        ours = "".join("\t".join(row[name] for name in FIELDS) + "\n" for row in rows())
        theirs = cmake_reading()
        if theirs != ours:
            fail(f"CMake reads release/targets.tsv otherwise:\n{theirs}\nnot:\n{ours}")
        print(f"targets.py: cmake/target-presets.json, README.md's table and CMake's reading are the table's "
              f"({len(rows())} targets)")
    else:
        select(args)


if __name__ == "__main__":
    main()
