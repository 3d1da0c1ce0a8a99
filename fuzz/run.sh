#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang++) and runs each for SECONDS (default 60)
# from the seed corpus in fuzz/corpus. Fails on any crash or mismatch.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=build/fuzz/runs
rm -rf "$work"
for target in sha1_fuzz rc4_fuzz; do
    name=${target%_fuzz}
    mkdir -p "$work/$name"
    echo "== $target for ${seconds}s"
    # New inputs go to the scratch folder, the seeds in the repository are only read, and a
    # failing input is kept in build/fuzz/runs.
    build/fuzz/fuzz/$target -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/$name" "fuzz/corpus/$name" 2>&1 | tail -n 12
done
