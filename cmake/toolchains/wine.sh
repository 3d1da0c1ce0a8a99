#!/bin/sh
# wine.sh PREFIX [PROGRAM [ARG...]]: runs a Windows program under wine's 64-bit loader in the wine
# prefix PREFIX, made on first use (about 4 s; one caller at a time), with no debug output and
# the C.UTF-8 locale: wine then reads the arguments as UTF-8 and gives programs the ANSI code
# page 1252. Its status is the program's. Without a program it only makes the prefix.
#
# The program's output goes through a file: wine's helper processes, started beside the first
# program of a session, inherit its descriptors and outlive it, and would hold a pipe of the
# caller's open for half a minute after the program has ended.
set -eu
mkdir -p "$1"
prefix=$(cd "$1" && pwd) # wine takes only an absolute path
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
# What counts is that the prefix is made: wineboot is tried twice, and its words are kept for the
# case that it never is.
(
    flock 9
    if [ ! -d "$prefix/drive_c" ]; then
        /usr/lib/wine/wine64 wineboot --init || /usr/lib/wine/wine64 wineboot --init || true
        # Its server is left to end: one that began before the prefix was made stalls the
        # programs started after it.
        wineserver -w || true
    fi
) 9>"$prefix.lock" </dev/null >>"$prefix.log" 2>&1
if [ ! -d "$prefix/drive_c" ]; then
    cat "$prefix.log" >&2
    echo "wine.sh: wine did not make its prefix $prefix" >&2
    exit 1
fi
[ $# -gt 0 ] || exit 0
out=$(mktemp)
status=0
/usr/lib/wine/wine64 "$@" </dev/null >"$out" 2>&1 || status=$?
cat "$out"
rm -f "$out"
exit "$status"
