#!/usr/bin/env python3
"""Counts the hot loop of each x86-64 SHA-1 path, ours in four builds and libcrypto's, and asks
llvm-mca how many cycles a CPU model gives it: a look at code that a machine at hand cannot time.

A loop is the code from a label to a conditional jump back to it; padding never runs and is left
out.
The SHA extensions' loop is the least one holding 20 SHA1RNDS4 (a block), the AVX2 one the least
holding 160 RORX by 27, ROTL 5 (a pair of blocks): SHA-256 rotates by other counts.

    bench/sha1_loops.py [--mcpu CPU] [--rev REV]    defaults: znver3, the work tree
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

MCA = shutil.which("llvm-mca-14") or "llvm-mca"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# (loop, our object, what it holds, how many)
PATHS = (("SHA extensions, a block", "sha1_x86.cpp.o", "sha1rnds4", 20),
         ("AVX2, a pair of blocks", "sha1_avx2.cpp.o", r"rorx\s+\$0x1b,", 160))


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def instructions(binary):
    """(address, text) of each instruction objdump shows, and the addresses where a symbol starts."""
    found, starts = [], set()
    for line in run("objdump", "-d", "--no-show-raw-insn", binary).splitlines():
        if m := re.match(r"^([0-9a-f]+) <.*>:$", line):
            starts.add(int(m[1], 16))
        elif m := re.match(r"^\s+([0-9a-f]+):\s+(.*)$", line):
            found.append((int(m[1], 16), m[2].split("#")[0].split("<")[0].strip()))
    return found, starts


def least_loop(binary, pattern, count):
    code, starts = instructions(binary)
    at = {address: i for i, (address, _) in enumerate(code)}
    best = None
    for end, (address, text) in enumerate(code):
        m = re.match(r"^j(?!mp)\w+\s+([0-9a-f]+)$", text)
        if not m or int(m[1], 16) >= address or int(m[1], 16) not in at:
            continue
        first = at[int(m[1], 16)]
        body = code[first:end + 1]
        if any(a in starts for a, _ in body[1:]):
            continue  # a jump into another function
        if sum(bool(re.search(pattern, t)) for _, t in body) >= count and (best is None or len(body) < len(best)):
            best = body
    if best is None:
        sys.exit(f"{binary}: no loop with {count} of {pattern}")
    return best


def listing(body):
    """The loop as llvm-mca reads it: jumps to named labels, no padding."""
    inside = {a for a, _ in body}
    out, targets = [], set()
    for _, text in body:
        if m := re.match(r"^(j\w+)\s+([0-9a-f]+)$", text):
            target = int(m[2], 16)
            targets.add(target)
            text = f"{m[1]} L{target:x}" if target in inside else f"{m[1]} Lout"
        out.append(text)
    lines = []
    for (address, _), text in zip(body, out):
        if address in targets:
            lines.append(f"L{address:x}:")
        if not re.match(r"^(data16 |nop)", text):
            lines.append(text)
    return "\n".join(lines + ["Lout:"]) + "\n"


def measure(body, mcpu):
    iterations = 300
    report = run(MCA, f"-mcpu={mcpu}", f"-iterations={iterations}", input=listing(body))
    field = lambda name: int(re.search(rf"^{name}:\s+(\d+)", report, re.M)[1]) / iterations
    return field("Instructions"), field("Total uOps"), field("Total Cycles")


def builds(source, work):
    for cxx in ("g++", "clang++"):
        for level in ("-O2", "-O3"):
            folder = os.path.join(work, cxx + level)
            env = dict(os.environ, CXX=cxx, CXXFLAGS="")
            run("cmake", "-S", source, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=",
                f"-DCMAKE_CXX_FLAGS={level}", "-DBUILD_TESTING=OFF", env=env)
            run("cmake", "--build", folder, "--target", "sha1")
            yield f"{cxx} {run(cxx, '-dumpversion').strip()} {level}", os.path.join(folder, "digest", "CMakeFiles", "sha1.dir")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mcpu", default="znver3", help="llvm-mca's CPU model")
    parser.add_argument("--rev", help="count the sources of this git revision instead of the work tree")
    options = parser.parse_args()
    libcrypto = run("g++", "-print-file-name=libcrypto.so.3").strip()
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        source = ROOT
        if options.rev:
            source = os.path.join(scratch, "source")
            os.mkdir(source)
            archive = subprocess.run(["git", "-C", ROOT, "archive", options.rev], check=True, capture_output=True).stdout
            subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
        work = os.path.join(scratch, "builds") if options.rev else os.path.join(ROOT, "build", "loops")
        for name, objects in builds(source, work):
            for path, obj, pattern, count in PATHS:
                rows.append((path, name, *measure(least_loop(os.path.join(objects, obj), pattern, count), options.mcpu)))
    for path, _, pattern, count in PATHS:
        rows.append((path, "libcrypto", *measure(least_loop(libcrypto, pattern, count), options.mcpu)))
    print(f"{os.path.basename(MCA)} -mcpu={options.mcpu}; {options.rev or 'work tree'}; libcrypto {libcrypto}")
    print(f"| {'loop':<24} | {'build':<20} | instructions | µops | cycles | libcrypto's cycles / these |")
    print(f"|{'-' * 26}|{'-' * 22}|--------------|------|--------|----------------------------|")
    libcrypto_cycles = {path: cycles for path, name, _, _, cycles in rows if name == "libcrypto"}
    for path, name, count, uops, cycles in sorted(rows, key=lambda row: row[0]):
        print(f"| {path:<24} | {name:<20} | {count:>12.0f} | {uops:>4.0f} | {cycles:>6.1f} | {libcrypto_cycles[path] / cycles:>26.2f} |")


if __name__ == "__main__":
    main()
