#!/usr/bin/env bash
# run_examples.sh BINDIR FILE...: runs the examples that the manual pages (.Bd -literal blocks)
# and the README (```console blocks) show, with BINDIR first on PATH, and fails when a program
# prints anything but the output shown. In a block, lines that start with "$ " are commands
# (roff's "\e" is a backslash, and a line ending in a backslash goes on in the next); the
# other lines are their output, all of the block's together. A block runs in bash, and also in
# sh where it does not use bash's $'...'. A block that compares with openssl and xxd, which the
# programs do not need, is skipped, with a word, where this machine lacks them or openssl's RC4.
set -uo pipefail
bindir=$1
shift
export PATH="$bindir:$PATH"
failed=0 ran=0 skipped=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Splits FILE into work/N.cmd and work/N.out, one pair a block.
extract() {
    rm -f "$work"/*.cmd "$work"/*.out
    awk -v dir="$work" '
        /^\.Bd -literal/ || /^```console$/ { inblock = 1; n++; cmd = dir "/" n ".cmd"; out = dir "/" n ".out"; printf "" > cmd; printf "" > out; next }
        /^\.Ed$/ || (/^```$/ && inblock) { inblock = 0; close(cmd); close(out); next }
        !inblock { next }
        {
            line = $0
            if (FILENAME ~ /\.[0-9]$/) gsub(/\\e/, "\\", line)
            if (continued) { print line > cmd; continued = line ~ /\\$/; next }
            if (line ~ /^\$ /) { print substr(line, 3) > cmd; continued = line ~ /\\$/ }
            else print line > out
        }' "$1"
}

openssl_rc4() { head -c 1 /dev/zero | openssl enc -rc4-40 -K 01 -provider legacy -provider default >/dev/null 2>&1; }

for file in "$@"; do
    extract "$file"
    for cmd in "$work"/*.cmd; do
        [ -s "$cmd" ] || continue
        block="$file, example $(basename "$cmd" .cmd)"
        missing=
        for tool in openssl xxd; do
            grep -qw "$tool" "$cmd" && ! command -v "$tool" >/dev/null && missing+=" $tool"
        done
        if [ -z "$missing" ] && grep -qw openssl "$cmd" && ! openssl_rc4; then
            missing=" openssl's RC4"
        fi
        if [ -n "$missing" ]; then
            echo "skipped: $block (no$missing here)"
            skipped=$((skipped + 1))
            continue
        fi
        shells=(bash)
        grep -q "\$'" "$cmd" || shells+=(sh)
        for shell in "${shells[@]}"; do
            actual=$("$shell" "$cmd" 2>&1)
            if [ "$actual" == "$(cat "${cmd%.cmd}.out")" ]; then
                ran=$((ran + 1))
            else
                failed=$((failed + 1))
                printf 'FAILED: %s in %s\n--- commands\n%s\n--- shown\n%s\n--- printed\n%s\n' \
                    "$block" "$shell" "$(cat "$cmd")" "$(cat "${cmd%.cmd}.out")" "$actual"
            fi
        done
    done
done
echo "examples: $ran passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$ran" -gt 0 ]
