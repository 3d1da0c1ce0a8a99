#!/usr/bin/env bash
# release/sign-windows.sh check P12 PASSFILE
# release/sign-windows.sh sign P12 PASSFILE URL EXE...
#
# Authenticode for the Windows programs, with the code-signing certificate and key of the PKCS#12
# file P12, whose password is all that PASSFILE holds, on one line ("" for a P12 without one; openssl
# reads the first line, osslsigncode the whole file, less a line break at its end). Neither the
# password nor the key reaches a command line or a log: osslsigncode reads the password with
# -readpass, openssl with -passin file:, and the key goes through pipes alone.
#
# check: whether P12 opens with that password, holds an RSA key and its certificate, and the
# certificate may sign code (extendedKeyUsage codeSigning) and has not expired; says why not, and
# fails. Writes nothing. RSA, since an RSA signature of the same bytes at the same time repeats
# bit for bit and an ECDSA one never does.
# sign: signs each EXE in place (SHA-256, the program's name as its description, URL as its
# address, dated SOURCE_DATE_EPOCH, which the caller exports), keeping its mode. No RFC 3161
# timestamp: a timestamped signature never repeats.
# Uses only what Debian 12's osslsigncode 2.5 offers.
set -euo pipefail
export LC_ALL=C

usage() {
    echo "usage: release/sign-windows.sh check P12 PASSFILE | sign P12 PASSFILE URL EXE..." >&2
    exit 2
}
[ $# -ge 3 ] || usage
action=$1 p12=$2 passfile=$3
shift 3

# pkcs12 OPTION...: openssl's reading of P12 with the password, in the legacy ciphers too (RC2,
# which older tools export with), as osslsigncode reads it.
pkcs12() {
    local passin=pass:
    [ -z "$passfile" ] || passin=file:$passfile
    openssl pkcs12 -in "$p12" -passin "$passin" "$@" 2>/dev/null ||
        openssl pkcs12 -legacy -in "$p12" -passin "$passin" "$@" 2>/dev/null
}

case $action in
check)
    [ $# -eq 0 ] || usage
    # refused WHY: says why the certificate cannot sign, and fails.
    refused() {
        echo "$*"
        exit 1
    }
    for tool in openssl osslsigncode; do
        command -v "$tool" >/dev/null || refused "--windows-cert needs $tool (apt-get install $tool)"
    done
    { [ -f "$p12" ] && [ -r "$p12" ]; } || refused "--windows-cert $p12 is no file this can read"
    if [ -n "$passfile" ]; then
        { [ -f "$passfile" ] && [ -r "$passfile" ]; } || refused "--windows-cert-pass $passfile is no file this can read"
        { [ "$(wc -l <"$passfile")" -le 1 ] && ! grep -q $'\r' "$passfile"; } ||
            refused "--windows-cert-pass $passfile holds more than the password on one line"
    fi
    certificate=$(pkcs12 -nokeys -clcerts) || certificate=""
    [ -n "$certificate" ] || refused "--windows-cert $p12 does not open with the password of --windows-cert-pass, or holds no certificate"
    public=$(pkcs12 -nocerts -nodes | openssl pkey -pubout 2>/dev/null) || refused "--windows-cert $p12 holds no key"
    [ "$public" = "$(openssl x509 -pubkey -noout <<<"$certificate")" ] || refused "--windows-cert $p12: its key is not its certificate's"
    text=$(openssl x509 -noout -text <<<"$certificate") || text=""
    grep -q 'Public Key Algorithm: rsaEncryption' <<<"$text" ||
        refused "--windows-cert $p12: its key is not RSA, whose signatures alone repeat"
    usages=$(openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null) || usages=""
    grep -q 'Code Signing' <<<"$usages" ||
        refused "--windows-cert $p12: its certificate lacks the codeSigning extended key usage"
    openssl x509 -noout -checkend 0 <<<"$certificate" >/dev/null ||
        refused "--windows-cert $p12: its certificate expired on $(openssl x509 -noout -enddate <<<"$certificate" | cut -d= -f2)"
    ;;
sign)
    [ $# -ge 2 ] || usage
    url=$1
    shift
    [[ ${SOURCE_DATE_EPOCH:-} =~ ^[0-9]+$ ]] || { echo "sign-windows.sh: SOURCE_DATE_EPOCH, the release's date in seconds, must be exported" >&2; exit 1; }
    read_pass=()
    [ -z "$passfile" ] || read_pass=(-readpass "$passfile")
    for exe in "$@"; do
        osslsigncode sign -pkcs12 "$p12" "${read_pass[@]}" -h sha256 -n "$(basename "$exe" .exe)" -i "$url" \
            -time "$SOURCE_DATE_EPOCH" -in "$exe" -out "$exe.signed"
        # osslsigncode writes 644 whatever the program's mode was.
        chmod --reference="$exe" "$exe.signed"
        mv "$exe.signed" "$exe"
    done
    ;;
*) usage ;;
esac
