#!/usr/bin/env bash
# proofs/check-keys.sh README KEYS: whether the README's fingerprints are the release keys' of
# KEYS. While KEYS holds no key, the README must say that no release is published yet and show
# no fingerprint (40 hexadecimal digits, as gpgv and sqv print one, or ten groups of four, as dnf
# shows one) and no placeholder for one; once it holds keys, every fingerprint the README shows
# must be a key's of KEYS, and every primary key of KEYS shown in both forms. Says what does not
# hold, and fails. Needs gpg.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: proofs/check-keys.sh README KEYS" >&2; exit 2; }
readme=$1 keys=$2
no_release="No release is published yet"
home=$(mktemp -d)
trap 'gpgconf --homedir "$home" --kill all 2>/dev/null || true; rm -rf "$home"' EXIT
# The keys' fingerprints, primary keys and subkeys, and the primary keys' alone.
listing=$(gpg --homedir "$home" --batch --with-colons --show-keys "$keys" 2>/dev/null || true)
every=$(awk -F: '$1 == "fpr" { print $10 }' <<<"$listing")
primaries=$(awk -F: '$1 == "pub" { pub = 1; next } pub && $1 == "fpr" { print $10; pub = 0 }' <<<"$listing")
# The README's fingerprints, in either form, as 40 digits (in capitals, as gpg writes them: a
# SHA-1 digest is in lower case).
shown=$(grep -oE '\b[0-9A-F]{40}\b|\b([0-9A-F]{4} ){9}[0-9A-F]{4}\b' "$readme" | tr -d ' ' | sort -u || true)
if [ -z "$every" ]; then
    grep -qF "$no_release" "$readme" || { echo "check-keys: $keys holds no key, and $readme does not say \"$no_release\""; exit 1; }
    [ -z "$shown" ] || { echo "check-keys: $keys holds no key, but $readme shows the fingerprints $(tr '\n' ' ' <<<"$shown")"; exit 1; }
    placeholder=$(grep -oE '\b(FINGERPRINT|PUBLISHER|THUMBPRINT)\b' "$readme" | sort -u | tr '\n' ' ' || true)
    [ -z "$placeholder" ] || { echo "check-keys: $readme holds the placeholders $placeholder"; exit 1; }
    echo "check-keys: no release key yet, and $readme says so, showing no fingerprint"
    exit 0
fi
for fingerprint in $shown; do
    grep -qx "$fingerprint" <<<"$every" || { echo "check-keys: $readme shows $fingerprint, which is no key of $keys"; exit 1; }
done
for fingerprint in $primaries; do
    grouped=$(sed -E 's/(.{4})/\1 /g; s/ $//' <<<"$fingerprint")
    { grep -qF "$fingerprint" "$readme" && grep -qF "$grouped" "$readme"; } ||
        { echo "check-keys: $readme does not show $fingerprint of $keys both as 40 digits and as ten groups of four"; exit 1; }
done
! grep -qF "$no_release" "$readme" || { echo "check-keys: $keys holds a key, but $readme says \"$no_release\""; exit 1; }
echo "check-keys: $readme shows each of the $(wc -l <<<"$primaries") release keys of $keys, and no other"
