#!/usr/bin/env bash
# Times the whole programs against their peers, side by side in one run, and prints ratios
# (below 1: the program is faster). Each ratio alternates the two commands for ROUNDS rounds
# and compares the least round of each; a round is the mean of SPAWNS runs (one run for the
# 64 MiB keystream). Builds the "bench" preset, and the same with dynamic linking. Uses only
# tools from Debian's packages; a comparison whose tool is missing is skipped.
#
#   bench/compare.sh [SPAWNS] [ROUNDS]     defaults: 1000 spawns, 7 rounds
set -euo pipefail
cd "$(dirname "$0")/.."
spawns=${1:-1000}
rounds=${2:-7}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake -S . -B build/bench-dynamic -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLINK_STATIC=OFF >/dev/null
cmake --build build/bench-dynamic --target Digestline >/dev/null
bin=build/bench/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# race N A... -- B...: A's time over B's, the least of $rounds alternating rounds of N runs each
race() {
    local n=$1 a=() b=()
    shift
    while [ "$1" != -- ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    for _ in $(seq "$rounds"); do
        echo "$("$bin/spawn_timer" "$n" "${a[@]}" | cut -d' ' -f1) $("$bin/spawn_timer" "$n" "${b[@]}" | cut -d' ' -f1)"
    done | awk 'NR == 1 || $1 < a { a = $1 } NR == 1 || $2 < b { b = $2 } END { printf "%.2fx", a / b }'
}
have() { command -v "$1" >/dev/null 2>&1; }
row() { printf '%-72s %s\n' "$1" "$2"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); $(cc --version | head -n 1); $(date -u +%F)"

long=$(head -c 131071 /dev/zero | tr '\0' 'x')
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
if cc -O2 -static -o "$work/empty" "$work/empty.c" 2>/dev/null; then
    row "Digestline abc (static), against an empty static C program" "$(race "$spawns" "$bin/Digestline" abc -- "$work/empty" abc)"
    row "Digestline abc (dynamic, as packaged), against the same" \
        "$(race "$spawns" build/bench-dynamic/bin/Digestline abc -- "$work/empty" abc)"
    row "Digestline on a 131071-byte argument, against the empty program given it" \
        "$(race "$spawns" "$bin/Digestline" "$long" -- "$work/empty" "$long")"
else
    row "Digestline against an empty static C program" "skipped (no cc with a static libc)"
fi
if have sha1sum; then
    row "sh -c 'Digestline abc' against sh -c 'printf %s abc | sha1sum'" \
        "$(race "$spawns" /bin/sh -c '"$0" abc' "$bin/Digestline" -- /bin/sh -c 'printf %s abc | sha1sum')"
    row "  the same on a 131071-byte argument" \
        "$(race "$spawns" /bin/sh -c '"$0" "$1"' "$bin/Digestline" "$long" -- /bin/sh -c 'printf %s "$0" | sha1sum' "$long")"
fi

key=$(printf '\1\2\3\4\5')
bytes=$((64 * 1024 * 1024))
row "Keyspool, 64 MiB of keystream as hex to /dev/null, against its engine alone" \
    "$(race 1 "$bin/Keyspool" "$key" "$bytes" -- "$bin/keystream_only" "$bytes")"
if have openssl && have xxd && head -c 1 /dev/zero | openssl enc -rc4-40 -K 0102030405 -provider legacy -provider default >/dev/null 2>&1; then
    row "  the same against head -c 64M /dev/zero | openssl enc -rc4-40 | xxd -p" \
        "$(race 1 "$bin/Keyspool" "$key" "$bytes" -- /bin/sh -c 'head -c 64M /dev/zero | openssl enc -rc4-40 -K 0102030405 -provider legacy -provider default | xxd -p')"
fi
# The program's own peak: GNU time forks a small process to exec it, so nothing of a larger
# parent is charged to it.
if [ -x /usr/bin/time ]; then
    peak() { /usr/bin/time -f %M "$bin/Keyspool" k "$1" 2>&1 >/dev/null | tail -n 1; }
    row "Keyspool peak resident size, 1 MiB / 256 MiB of keystream" "$(peak 1048576) KiB / $(peak 268435456) KiB"
else
    row "Keyspool peak resident size" "skipped (no GNU time: apt-get install time)"
fi
