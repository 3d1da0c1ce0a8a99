# shellcheck shell=bash
# Sourced by the proofs and by CI: their fixtures and the checks they share. Defines, and does
# nothing else.

# fail and fact, as the release's scripts have them.
# shellcheck source=release/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../release/lib.sh"

# Known answers from outside the code: SHA-1 of "abc" (FIPS 180-4's example), and RC4 of RFC 6229's
# 40-bit key 0x0102030405 at offset 4096; and a long argument, 131071 bytes "x", with its digest
# as sha1sum gives it (head -c 131071 /dev/zero | tr '\0' x | sha1sum).
abc_digest=a9993e364706816aba3e25717850c26c9cd0d89d
rfc6229_key=$'\1\2\3\4\5'
rfc6229_at_4096=ff25b58995996707e51fbdf08b34d875
long_argument=x
while [ ${#long_argument} -lt 131071 ]; do long_argument=$long_argument$long_argument; done
long_argument=${long_argument:0:131071}
long_digest=ffb2a087b7eee54f550028a35d0400edd6570010

# The files of the Windows zip, in its folder, sorted.
# shellcheck disable=SC2034 # read by the scripts that source this
zip_files="Digestline.exe Digestline.txt Keyspool.exe Keyspool.txt LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt"

# known_answers WHAT RUNNER BIN: whether BIN's Digestline and Keyspool, run by RUNNER (a command
# such as "qemu-arm -cpu arm1176", or empty), give the known answers: "abc", and an argument long
# enough for the SHA-1 dispatch to choose a path; says why not.
known_answers() {
    local what=$1 bin=$3 got
    local -a runner
    read -r -a runner <<<"$2"
    got=$("${runner[@]}" "$bin/Digestline" abc 2>&1) || { echo "$what: Digestline under '$2' failed ($?): $got"; return 1; }
    [ "$got" = "$abc_digest" ] || { echo "$what: Digestline abc under '$2' gave $got"; return 1; }
    got=$("${runner[@]}" "$bin/Digestline" "$long_argument" 2>&1) || { echo "$what: Digestline on 131071 bytes under '$2' failed"; return 1; }
    [ "$got" = "$long_digest" ] || { echo "$what: Digestline on 131071 bytes under '$2' gave $got"; return 1; }
    got=$("${runner[@]}" "$bin/Keyspool" "$rfc6229_key" 16 4096 2>&1) || { echo "$what: Keyspool under '$2' failed ($?): $got"; return 1; }
    [ "$got" = "$rfc6229_at_4096" ] || { echo "$what: Keyspool under '$2' gave $got"; return 1; }
}

# lap: sets took to the seconds since the last lap (the first starts the count), for the figures
# in a proof's log.
lap() {
    local now
    now=$(date +%s.%N)
    # shellcheck disable=SC2034 # read by the proofs that call this
    took=$(awk -v a="$now" -v b="${lap_started:-$now}" 'BEGIN { printf "%.1f s", a - b }')
    lap_started=$now
}

# windows_answers WHAT PREFIX DIR: whether DIR's Digestline.exe and Keyspool.exe, run under wine
# in the prefix PREFIX (cmake/toolchains/wine.sh), give the known answers, a CR LF ending each;
# says why not. The prefix's server is stopped after.
windows_answers() {
    local what=$1 prefix=$2 dir=$3 wine got status=0
    wine=$(dirname "${BASH_SOURCE[0]}")/../cmake/toolchains/wine.sh
    got=$(sh "$wine" "$prefix" "$dir/Digestline.exe" abc | tr -d '\r')
    [ "$got" = "$abc_digest" ] || { echo "$what: Digestline.exe abc gave $got"; status=1; }
    got=$(sh "$wine" "$prefix" "$dir/Keyspool.exe" "$rfc6229_key" 16 4096 | tr -d '\r')
    [ "$got" = "$rfc6229_at_4096" ] || { echo "$what: Keyspool.exe gave $got"; status=1; }
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    return $status
}

# serve_loopback DOCROOT PORT URL LOG: a web server of DOCROOT on 127.0.0.1:PORT, its log in LOG
# and its PID in $server, once URL answers; stops, with the log, where it never does.
serve_loopback() {
    python3 -m http.server --bind 127.0.0.1 --directory "$1" "$2" >"$4" 2>&1 &
    server=$!
    local _
    for _ in $(seq 50); do
        python3 -c "import urllib.request; urllib.request.urlopen('$3', timeout=2)" 2>/dev/null && return 0
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    cat "$4" >&2
    fail "no web server answers on 127.0.0.1:$2"
}

# static_musl PROGRAM...: whether each is a static musl executable: no program interpreter, no
# glibc symbol version, and no NT_GNU_ABI_TAG note, which glibc's start files carry, static or not;
# says which is not.
static_musl() {
    local program headers versions notes
    for program in "$@"; do
        { headers=$(readelf -lW "$program") && versions=$(readelf -VW "$program") && notes=$(readelf -nW "$program"); } ||
            { echo "readelf cannot read $program"; return 1; }
        if grep -q INTERP <<<"$headers" || grep -q GLIBC <<<"$versions" || grep -q NT_GNU_ABI_TAG <<<"$notes"; then
            echo "$program is not a static musl executable"
            return 1
        fi
    done
}
