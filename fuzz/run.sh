#!/usr/bin/env bash
# fuzz/run.sh [-m] [SECONDS] [CORPUS]
# Builds the libFuzzer targets twice (preset "fuzz": under AddressSanitizer and
# UndefinedBehaviorSanitizer; preset "fuzz-plain": libFuzzer alone, optimised, several times the
# inputs a second) and runs each target of each build for SECONDS (default 60), growing
# CORPUS/sha1 and CORPUS/rc4 from the seeds in fuzz/corpus. CORPUS defaults to a fresh
# build/fuzz/runs; a folder given is kept, so runs can build on each other. Prints the inputs
# tried per target and build, and fails on any crash or mismatch (the failing input is kept in
# CORPUS). With -m, folds what the runs found back into fuzz/corpus, minimised (-merge=1: only
# the inputs that add coverage), for committing; with SECONDS 0 it runs nothing and only folds
# CORPUS in, as `fuzz/run.sh -m 0 DIR` after a long run into DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
merge=false
if [ "${1:-}" = -m ]; then
    merge=true
    shift
fi
seconds=${1:-60}
corpus=${2:-}
if [ -z "$corpus" ]; then
    corpus=build/fuzz/runs
    rm -rf "$corpus"
fi

for preset in fuzz fuzz-plain; do
    cmake --preset "$preset" >/dev/null
    log=$(mktemp)
    if ! cmake --build --preset "$preset" >"$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    rm -f "$log"
done

for name in sha1 rc4; do
    mkdir -p "$corpus/$name"
    for preset in fuzz fuzz-plain; do
        [ "$seconds" -gt 0 ] || break
        log=$(mktemp)
        # New inputs go to the corpus folder; the seeds in the repository are only read.
        if ! "build/$preset/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$corpus/" "$corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
            tail -n 40 "$log"
            rm -f "$log"
            exit 1
        fi
        inputs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
        printf '%-5s %-11s %ss: %s inputs (%s a second)\n' "$name" "$preset" "$seconds" "$inputs" "$((inputs / seconds))"
        rm -f "$log"
    done
    if $merge; then
        merged=$(mktemp -d)
        build/fuzz/fuzz/${name}_fuzz -merge=1 "$merged" "fuzz/corpus/$name" "$corpus/$name" >/dev/null 2>&1
        rm -f "fuzz/corpus/$name"/*
        cp "$merged"/* "fuzz/corpus/$name/"
        rm -rf "$merged"
        echo "fuzz/corpus/$name: $(find "fuzz/corpus/$name" -mindepth 1 -maxdepth 1 -printf x | wc -c) inputs after merging"
    fi
done
