#!/usr/bin/env bash
# Times the whole programs, side by side in one run, against the floor of a call: a static program
# with no C library whose _start only exits (x86-64 Linux), given the same arguments. Each ratio
# alternates the two commands for ROUNDS rounds and compares the least round of each; a round is
# the mean of SPAWNS runs (one run for the 64 MiB keystream). Builds the "bench" preset and both
# Debian packages (static against musl, and dynamic against glibc), whose programs it times as
# installed. Uses only tools from Debian's packages; a comparison whose tool is missing is skipped.
#
#   bench/compare.sh [SPAWNS] [ROUNDS]     defaults: 1000 spawns, 7 rounds
set -euo pipefail
cd "$(dirname "$0")/.."
spawns=${1:-1000}
rounds=${2:-7}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each package as a user installs it, unpacked into work/FLAVOUR.
# The package's programs built position-independent too (PACKAGE_STATIC_PIE), with its flags
# otherwise.
for flavour in package package-glibc package-pie; do
    cmake --preset "${flavour%-pie}" -B "build/bench-$flavour" -DPACKAGE_MAINTAINER="Bench <bench@example.org>" \
        -DPACKAGE_STATIC_PIE="$([ "$flavour" = package-pie ] && echo ON || echo OFF)" >/dev/null
    cmake --build "build/bench-$flavour" >/dev/null
    (cd "build/bench-$flavour" && cpack -G DEB >/dev/null 2>&1)
    dpkg-deb -x "$(echo "build/bench-$flavour"/digestline-keyspool_*.deb)" "$work/$flavour"
done
musl_package=$work/package/usr/bin
glibc_package=$work/package-glibc/usr/bin
pie_package=$work/package-pie/usr/bin

# race N A... -- B...: "ratio a-us b-us", A's time over B's, from the least of $rounds alternating
# rounds of N runs each
race() {
    local n=$1 a=() b=()
    shift
    while [ "$1" != -- ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    for _ in $(seq "$rounds"); do
        echo "$("$bin/spawn_timer" "$n" "${a[@]}" | cut -d' ' -f1) $("$bin/spawn_timer" "$n" "${b[@]}" | cut -d' ' -f1)"
    done | awk 'NR == 1 || $1 < a { a = $1 } NR == 1 || $2 < b { b = $2 } END { printf "%.2fx %.0f %.0f", a / b, a, b }'
}
have() { command -v "$1" >/dev/null 2>&1; }
row() { printf '%-72s %s\n' "$1" "$2"; }
ratio() { echo "${1%% *}"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); $(c++ --version | head -n 1); $(date -u +%F)"

long=$(head -c 131071 /dev/zero | tr '\0' 'x')
# shellcheck disable=SC2016 # $60 is the assembler's
printf '__asm__(".globl _start\\n_start:\\n\\tmovl $60, %%eax\\n\\txorl %%edi, %%edi\\n\\tsyscall\\n");\n' >"$work/floor.c"
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
if [ "$(uname -m)" = x86_64 ] && cc -nostdlib -static -o "$work/floor" "$work/floor.c" 2>/dev/null; then
    floor=$work/floor
    echo "each ratio: the program's least mean time over the floor's given the same arguments (µs in brackets)"
    if cc -O2 -static -o "$work/empty-glibc" "$work/empty.c" 2>/dev/null; then
        r=$(race "$spawns" "$work/empty-glibc" abc -- "$floor" abc)
        row "an empty static C program against glibc" "$(ratio "$r") (${r#* })"
    fi
    if have musl-gcc && musl-gcc -O2 -static -o "$work/empty-musl" "$work/empty.c" 2>/dev/null; then
        r=$(race "$spawns" "$work/empty-musl" abc -- "$floor" abc)
        row "an empty static C program against musl" "$(ratio "$r") (${r#* })"
    fi
    for call in "Digestline abc" "Keyspool Key 16"; do
        read -r -a words <<<"$call"
        program=${words[0]}
        set -- "${words[@]:1}"
        r=$(race "$spawns" "$bin/$program" "$@" -- "$floor" "$@")
        row "$call" "$(ratio "$r") (${r#* })"
        r=$(race "$spawns" "$musl_package/$program" "$@" -- "$floor" "$@")
        row "$call, from the package (static, musl)" "$(ratio "$r") (${r#* })"
        r=$(race "$spawns" "$glibc_package/$program" "$@" -- "$floor" "$@")
        row "$call, from the glibc package (dynamic)" "$(ratio "$r") (${r#* })"
        r=$(race "$spawns" "$pie_package/$program" "$@" -- "$musl_package/$program" "$@")
        row "  the same built as static PIE, against the package's" "$(ratio "$r") (${r#* })"
    done
    r=$(race "$spawns" "$bin/Digestline" "$long" -- "$floor" "$long")
    row "Digestline on a 131071-byte argument" "$(ratio "$r") (${r#* })"
    if [ -x "$bin/engine_ratio" ]; then
        # What hashing those bytes costs at libcrypto's speed, as a share of that floor.
        hash=$("$bin/engine_ratio" sha1-message 131071 201 | cut -d' ' -f3)
        floorLong=$(echo "$r" | cut -d' ' -f3)
        row "  libcrypto hashing the same bytes in process: µs, and 1.10x that + 3 % as a share of the floor" \
            "$hash µs; $(awk -v h="$hash" -v f="$floorLong" 'BEGIN { printf "%.2fx", 1 + 1.10 * h / f + 0.03 }')"
    fi
else
    row "the floor of a call" "skipped (not x86-64, or no cc that links a program without C library)"
fi
if have sha1sum; then
    # shellcheck disable=SC2016 # the $0 and $1 are sh's
    row "sh -c 'Digestline abc' against sh -c 'printf %s abc | sha1sum'" \
        "$(ratio "$(race "$spawns" /bin/sh -c '"$0" abc' "$bin/Digestline" -- /bin/sh -c 'printf %s abc | sha1sum')")"
    # shellcheck disable=SC2016 # the $0 and $1 are sh's
    row "  the same on a 131071-byte argument" \
        "$(ratio "$(race "$spawns" /bin/sh -c '"$0" "$1"' "$bin/Digestline" "$long" -- /bin/sh -c 'printf %s "$0" | sha1sum' "$long")")"
fi

key=$(printf '\1\2\3\4\5')
bytes=$((64 * 1024 * 1024))
row "Keyspool, 64 MiB of keystream as hex to /dev/null, against its engine alone" \
    "$(ratio "$(race 1 "$bin/Keyspool" "$key" "$bytes" -- "$bin/keystream_only" "$bytes")")"
if have openssl && have xxd && head -c 1 /dev/zero | openssl enc -rc4-40 -K 0102030405 -provider legacy -provider default >/dev/null 2>&1; then
    row "  the same against head -c 64M /dev/zero | openssl enc -rc4-40 | xxd -p" \
        "$(ratio "$(race 1 "$bin/Keyspool" "$key" "$bytes" -- /bin/sh -c 'head -c 64M /dev/zero | openssl enc -rc4-40 -K 0102030405 -provider legacy -provider default | xxd -p')")"
fi
# The program's own peak: GNU time forks a small process to exec it, so nothing of a larger
# parent is charged to it.
if [ -x /usr/bin/time ]; then
    peak() { /usr/bin/time -f %M "$bin/Keyspool" k "$1" 2>&1 >/dev/null | tail -n 1; }
    row "Keyspool peak resident size, 1 MiB / 256 MiB of keystream" "$(peak 1048576) KiB / $(peak 268435456) KiB"
else
    row "Keyspool peak resident size" "skipped (no GNU time: apt-get install time)"
fi
