#!/usr/bin/env bash
# Times the whole programs against the tools a user would otherwise pick, side by side in one
# run, and prints ratios (below 1: the program is faster). Builds the "bench" preset first.
# Uses only tools from Debian's packages; a comparison whose tool is missing is skipped.
#
#   bench/compare.sh [SPAWNS]     SPAWNS: runs per short measurement (default 3000)
set -euo pipefail
cd "$(dirname "$0")/.."
spawns=${1:-3000}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# mean (us) of $spawns runs, the least of three rounds
mean() { for round in 1 2 3; do "$bin/spawn_timer" "$spawns" "$@" | cut -d' ' -f1; done | sort -g | head -n 1; }
# least wall time (us) of three runs, and their peak resident size (KiB)
least() { "$bin/spawn_timer" 3 "$@" | cut -d' ' -f2; }
peak() { "$bin/spawn_timer" 1 "$@" | cut -d' ' -f3; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
have() { command -v "$1" >/dev/null 2>&1; }
row() { printf '%-66s %s\n' "$1" "$2"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); $(date -u +%F)"

long=$(head -c 131071 /dev/zero | tr '\0' 'x')
digest=$(mean "$bin/Digestline" abc)
row "Digestline abc, per call" "$(printf '%.0f us' "$digest")"
if have cc && printf 'int main(void) { return 0; }\n' >"$work/empty.c" && cc -O2 -static -o "$work/empty" "$work/empty.c" 2>/dev/null; then
    row "  against an empty static C program" "$(ratio "$digest" "$(mean "$work/empty")")x"
else
    row "  against an empty static C program" "skipped (no cc with a static libc)"
fi
if have sha1sum; then
    inShell=$(mean /bin/sh -c '"$0" abc' "$bin/Digestline")
    pipeline=$(mean /bin/sh -c 'printf %s abc | sha1sum')
    row "  sh -c 'Digestline abc' against sh -c 'printf %s abc | sha1sum'" "$(ratio "$inShell" "$pipeline")x"
    longDigest=$(mean "$bin/Digestline" "$long")
    longPipeline=$(mean /bin/sh -c 'printf %s "$0" | sha1sum' "$long")
    longInShell=$(mean /bin/sh -c '"$0" "$1"' "$bin/Digestline" "$long")
    row "Digestline on a 131071-byte argument, per call" "$(printf '%.0f us' "$longDigest")"
    row "  in sh -c, against printf %s ARG | sha1sum" "$(ratio "$longInShell" "$longPipeline")x"
else
    row "Digestline against sha1sum" "skipped (no sha1sum)"
fi

key=$(printf '\1\2\3\4\5')
bytes=$((64 * 1024 * 1024))
keyspool=$(least "$bin/Keyspool" "$key" "$bytes")
row "Keyspool, 64 MiB of keystream as hex to /dev/null" "$(awk -v t="$keyspool" 'BEGIN { printf "%.3f s", t / 1e6 }')"
row "  against its engine alone filling 64 MiB" "$(ratio "$keyspool" "$(least "$bin/keystream_only" "$bytes")")x"
if have openssl && have xxd && head -c 1 /dev/zero | openssl enc -rc4-40 -K 0102030405 -provider legacy -provider default >/dev/null 2>&1; then
    openssl=$(least /bin/sh -c 'head -c 64M /dev/zero | openssl enc -rc4-40 -K 0102030405 -provider legacy -provider default | xxd -p')
    row "  against head -c 64M /dev/zero | openssl enc -rc4-40 | xxd -p" "$(ratio "$keyspool" "$openssl")x"
else
    row "  against openssl enc -rc4-40 | xxd -p" "skipped (no openssl with the legacy provider, or no xxd)"
fi
row "Keyspool peak resident size, 1 MiB / 256 MiB of keystream" "$(peak "$bin/Keyspool" k 1048576) KiB / $(peak "$bin/Keyspool" k 268435456) KiB"
