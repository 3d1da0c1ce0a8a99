#!/usr/bin/env bash
# proofs/check-authenticode.sh: proves the Authenticode signatures of the Windows programs, as
# release/sign-windows.sh makes them and as their users check them.
#
#   check-authenticode.sh cert DIR
#       makes a throwaway code-signing certificate there (RSA 3072, extendedKeyUsage codeSigning,
#       self-signed, for a day): signing.p12, its password in password, and the certificate alone
#       in certificate.pem; prints its SHA-1 thumbprint, as Windows shows it.
#   check-authenticode.sh ZIP_OR_FOLDER CERT BUILD EPOCH [P12 PASSFILE]
#       proves the programs of the Windows zip (or of its folder, unpacked) against CERT, the
#       certificate they must be signed with, and BUILD, a folder of one's own build's
#       Digestline.exe and Keyspool.exe, which must be unsigned:
#       - osslsigncode verify -CAfile CERT takes each: one SHA-256 signature by CERT's subject,
#         described by the program's name and dated EPOCH (the release's date), without a
#         timestamp; a changed byte of the program, another certificate of the same name and a
#         program signed by another key of that name are refused;
#       - each signature, taken out of the release's program (extract-signature) and put onto
#         BUILD's (attach-signature -CAfile CERT), gives the release's program byte for byte, and
#         onto the other program is refused;
#       - the signed programs give the known answers under wine;
#       - release/sign-windows.sh check refuses a wrong password, a password file of two lines, an
#         ECDSA key, a certificate without codeSigning and an expired one, each saying why, and
#         takes a usable one, in the legacy ciphers (RC2) too;
#       - with P12 and its PASSFILE, the key CERT is of: sign-windows.sh takes it, and two
#         signings of BUILD's programs give the same bytes, the release's, and keep the mode.
# Needs osslsigncode (Debian 12's 2.5), openssl, unzip and wine. Works in build/check-authenticode.
set -euo pipefail
export LC_ALL=C TZ=UTC
src=$(cd "$(dirname "$0")/.." && pwd)
# fail and the known answers.
# shellcheck source=proofs/lib.sh
. "$src/proofs/lib.sh"
sign=$src/release/sign-windows.sh

# make_cert DIR SUBJECT [OPENSSL-REQ-OPTION...]: a self-signed code-signing certificate of SUBJECT
# (/CN=NAME) in DIR, for a day: signing.p12, with a new password in DIR/password, and
# certificate.pem; its key made with the options given (RSA 3072 unless given).
make_cert() {
    local dir=$1 subject=$2
    shift 2
    [ $# -gt 0 ] || set -- -newkey rsa:3072
    mkdir -p "$dir"
    (
        umask 077
        openssl rand -hex 16 >"$dir/password"
        openssl req -x509 "$@" -nodes -keyout "$dir/key.pem" -out "$dir/certificate.pem" -days 1 -subj "$subject" \
            -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
            -addext basicConstraints=critical,CA:FALSE 2>/dev/null
        openssl pkcs12 -export -in "$dir/certificate.pem" -inkey "$dir/key.pem" -out "$dir/signing.p12" \
            -passout "file:$dir/password"
        rm "$dir/key.pem"
    )
    chmod 644 "$dir/certificate.pem"
}

case ${1:-} in
cert)
    [ $# -eq 2 ] || fail "usage: check-authenticode.sh cert DIR"
    make_cert "$2" "/CN=CI Code Signing"
    openssl x509 -in "$2/certificate.pem" -noout -fingerprint -sha1 | sed 's/^.*=//; s/://g'
    exit 0
    ;;
esac
[ $# -eq 4 ] || [ $# -eq 6 ] || fail "usage: check-authenticode.sh ZIP_OR_FOLDER CERT BUILD EPOCH [P12 PASSFILE]"
given=$1 cert=$(realpath "$2") build=$(realpath "$3") epoch=$4 p12=${5:-} passfile=${6:-}
[[ $epoch =~ ^[0-9]+$ ]] || fail "EPOCH is the release's date in seconds, not '$epoch'"
for tool in osslsigncode openssl unzip wine x86_64-w64-mingw32-objdump; do
    command -v "$tool" >/dev/null || fail "check-authenticode.sh needs $tool"
done
work=$src/build/check-authenticode
rm -rf "$work"
mkdir -p "$work"
if [ -d "$given" ]; then
    programs=$(realpath "$given")
else
    unzip -q "$given" -d "$work/zip"
    programs=$(echo "$work"/zip/*)
fi
for exe in Digestline.exe Keyspool.exe; do
    [ -f "$programs/$exe" ] || fail "$given holds no $exe"
    [ -f "$build/$exe" ] || fail "$build holds no $exe of one's own build"
done
subject=$(openssl x509 -in "$cert" -noout -subject -nameopt compat | sed 's/^subject=//')
signed_at=$(date -u -d "@$epoch" '+%b %e %H:%M:%S %Y GMT')

# verified FILE CERT: osslsigncode's verify of FILE against CERT, its words in $said; its status.
# osslsigncode 2.5 writes its errors to standard output too.
verified() {
    said=$(osslsigncode verify -CAfile "$2" -in "$1" 2>&1)
}

# Another certificate of the same name, and a key of its own.
make_cert "$work/other" "$subject"
echo "== check-authenticode: verify"
for exe in Digestline.exe Keyspool.exe; do
    name=${exe%.exe}
    verified "$programs/$exe" "$cert" || { echo "$said"; fail "osslsigncode verify refuses $exe against $cert"; }
    for line in "Signature verification: ok" "Number of verified signatures: 1" "Message digest algorithm  : SHA256" \
        "Subject: $subject" "Text description: $name" "Signing time: $signed_at" "Timestamp is not available"; do
        grep -qF -- "$line" <<<"$said" || { echo "$said"; fail "osslsigncode verify of $exe does not say: $line"; }
    done
    # A changed byte of the code, 64 bytes into .text.
    at=$(x86_64-w64-mingw32-objdump -h "$programs/$exe" | awk '$2 == ".text" { print $6 }')
    [ -n "$at" ] || fail "$exe has no .text"
    at=$((16#$at + 64))
    cp "$programs/$exe" "$work/changed-$exe"
    byte=$(od -An -tu1 -j "$at" -N 1 "$work/changed-$exe" | tr -d ' ')
    printf '%b' "\\0$(printf %o $((byte ^ 255)))" | dd of="$work/changed-$exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
    ! cmp -s "$work/changed-$exe" "$programs/$exe" || fail "the byte at $at of $exe did not change"
    ! verified "$work/changed-$exe" "$cert" || fail "osslsigncode verify took $exe with its byte at $at changed"
    grep -q 'Calculated message digest : .*MISMATCH' <<<"$said" || { echo "$said"; fail "verify of the changed $exe did not name the digest"; }
    ! verified "$programs/$exe" "$work/other/certificate.pem" || fail "osslsigncode verify took $exe against another certificate of its name"
    cp "$build/$exe" "$work/other-$exe"
    SOURCE_DATE_EPOCH=$epoch bash "$sign" sign "$work/other/signing.p12" "$work/other/password" https://example.org "$work/other-$exe" >/dev/null
    ! verified "$work/other-$exe" "$cert" || fail "osslsigncode verify took $exe signed by another key of the same name"
done
echo "check-authenticode: both programs verify against $(basename "$cert"); a changed byte, another certificate and another key are refused"

echo "== check-authenticode: against one's own build"
for exe in Digestline.exe Keyspool.exe; do
    { ! verified "$build/$exe" "$cert" && grep -q '^No signature found' <<<"$said"; } || fail "$build/$exe is signed: not a build of one's own"
    other=Keyspool.exe
    [ "$exe" = Digestline.exe ] || other=Digestline.exe
    osslsigncode extract-signature -in "$programs/$exe" -out "$work/${exe%.exe}.sig" >"$work/extract.log" 2>&1 ||
        { cat "$work/extract.log"; fail "extract-signature from $exe"; }
    osslsigncode attach-signature -sigin "$work/${exe%.exe}.sig" -CAfile "$cert" -in "$build/$exe" -out "$work/own-$exe" \
        >"$work/attach.log" 2>&1 || { cat "$work/attach.log"; fail "attach-signature of $exe's signature onto $build/$exe"; }
    cmp "$work/own-$exe" "$programs/$exe" || fail "$exe's signature on $build/$exe is not the release's $exe"
    ! osslsigncode attach-signature -sigin "$work/${exe%.exe}.sig" -CAfile "$cert" -in "$build/$other" -out "$work/wrong-$other" \
        >"$work/attach.log" 2>&1 || fail "attach-signature took $exe's signature onto $other"
done
echo "check-authenticode: each signature on $build's program is the release's program, byte for byte; on the other, refused"

echo "== check-authenticode: under wine"
said=$(windows_answers "the signed programs" "$work/wineprefix" "$programs") || fail "$said"
echo "check-authenticode: the signed programs give the known answers under wine"

echo "== check-authenticode: sign-windows.sh check"
# refused WHAT P12 PASSFILE WORDS: sign-windows.sh check fails for that certificate, saying WORDS.
refused() {
    local said
    ! said=$(bash "$sign" check "$2" "$3") || fail "sign-windows.sh check took $1"
    grep -qF -- "$4" <<<"$said" || fail "sign-windows.sh check of $1 said: $said"
    echo "check-authenticode: refused $1: $said"
}
printf 'wrong\n' >"$work/wrong-password"
refused "a wrong password" "$work/other/signing.p12" "$work/wrong-password" "does not open with the password"
{ cat "$work/other/password"; echo more; } >"$work/two-lines"
refused "a password file of two lines" "$work/other/signing.p12" "$work/two-lines" "holds more than the password on one line"
make_cert "$work/ecdsa" /CN=ECDSA -newkey ec -pkeyopt ec_paramgen_curve:P-256
refused "an ECDSA key" "$work/ecdsa/signing.p12" "$work/ecdsa/password" "its key is not RSA"
mkdir -p "$work/no-usage"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/no-usage/key.pem" -out "$work/no-usage/certificate.pem" -days 1 \
    -subj /CN=NoUsage 2>/dev/null
openssl pkcs12 -export -in "$work/no-usage/certificate.pem" -inkey "$work/no-usage/key.pem" -out "$work/no-usage/signing.p12" -passout pass:
refused "a certificate without codeSigning" "$work/no-usage/signing.p12" "" "lacks the codeSigning extended key usage"
# An expired certificate: openssl ca alone dates one in the past.
ca=$work/expired
mkdir -p "$ca"
: >"$ca/index.txt"
printf '[ca]\ndefault_ca = d\n[d]\ndatabase = %s/index.txt\nnew_certs_dir = %s\nserial = %s/serial\ndefault_md = sha256\npolicy = p\nx509_extensions = e\n[p]\ncommonName = supplied\n[e]\nextendedKeyUsage = codeSigning\n' \
    "$ca" "$ca" "$ca" >"$ca/ca.cnf"
echo 01 >"$ca/serial"
openssl req -new -newkey rsa:2048 -nodes -keyout "$ca/key.pem" -out "$ca/request.pem" -subj /CN=Expired 2>/dev/null
openssl ca -batch -config "$ca/ca.cnf" -selfsign -keyfile "$ca/key.pem" -in "$ca/request.pem" -startdate 20200101000000Z \
    -enddate 20200102000000Z -out "$ca/certificate.pem" 2>/dev/null
openssl pkcs12 -export -in "$ca/certificate.pem" -inkey "$ca/key.pem" -out "$ca/signing.p12" -passout pass:
refused "an expired certificate" "$ca/signing.p12" "" "its certificate expired on Jan  2 00:00:00 2020 GMT"
bash "$sign" check "$work/other/signing.p12" "$work/other/password" || fail "sign-windows.sh check refused a usable certificate"
# The same in the legacy ciphers (RC2), as older tools export it, which openssl 3 reads only with -legacy.
openssl pkcs12 -in "$work/other/signing.p12" -passin "file:$work/other/password" -nodes -out "$work/other/both.pem" 2>/dev/null
openssl pkcs12 -export -legacy -in "$work/other/both.pem" -passout "file:$work/other/password" -out "$work/other/legacy.p12"
rm "$work/other/both.pem"
bash "$sign" check "$work/other/legacy.p12" "$work/other/password" || fail "sign-windows.sh check refused a usable certificate in the legacy ciphers"
echo "check-authenticode: sign-windows.sh check takes a usable certificate, in the legacy ciphers too"

if [ -n "$p12" ]; then
    echo "== check-authenticode: signing again"
    bash "$sign" check "$p12" "$passfile" || fail "sign-windows.sh check refused $p12"
    url=$(osslsigncode verify -CAfile "$cert" -in "$programs/Digestline.exe" 2>&1 | sed -n 's/^[[:space:]]*URL description: //p')
    for round in 1 2; do
        mkdir -p "$work/signed-$round"
        cp -p "$build/Digestline.exe" "$build/Keyspool.exe" "$work/signed-$round/"
        SOURCE_DATE_EPOCH=$epoch bash "$sign" sign "$p12" "$passfile" "$url" "$work/signed-$round"/*.exe >/dev/null
    done
    for exe in Digestline.exe Keyspool.exe; do
        cmp "$work/signed-1/$exe" "$work/signed-2/$exe" || fail "two signings of $exe differ"
        cmp "$work/signed-1/$exe" "$programs/$exe" || fail "$exe signed here is not the release's"
        [ "$(stat -c %a "$work/signed-1/$exe")" = "$(stat -c %a "$build/$exe")" ] ||
            fail "sign-windows.sh left $exe of mode $(stat -c %a "$work/signed-1/$exe"), not $(stat -c %a "$build/$exe")"
    done
    echo "check-authenticode: two signings of $build's programs give the same bytes, the release's, of the same mode"
fi
echo "check-authenticode: the Windows programs of $given hold"
