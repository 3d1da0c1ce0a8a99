#!/usr/bin/env bash
# packaging/debian-source.sh TARBALL --keys FILE --maintainer "Name <address>" --homepage URL
#                            --download-url URL --repository URL --bug-database URL OUT
#
# Makes Debian's source package from the signed source tarball (TARBALL, its signature beside it
# as TARBALL.asc), into OUT, which must be new or empty: the signature checked against the keys of
# FILE (armoured OpenPGP, public keys only); TARBALL and its signature as the .orig.tar.gz and
# .orig.tar.gz.asc; the tarball unpacked, its own packaging/debian copied in as debian/ (upstream
# keeps it outside, as Debian advises upstreams) and filled: FILE as debian/upstream/signing-key.asc,
# the maintainer, the addresses, and debian/changelog's first entry, VERSION-1, dated as the
# tarball's CHANGELOG.md dates VERSION; then dpkg-source -b, which checks the signature again.
# Needs dpkg-dev, gpg and gpgv.
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC
usage="usage: packaging/debian-source.sh TARBALL --keys FILE --maintainer \"Name <address>\" --homepage URL --download-url URL --repository URL --bug-database URL OUT"
die() {
    echo "debian-source.sh: $*" >&2
    exit 1
}

tarball="" out="" keys="" maintainer="" homepage="" download_url="" repository="" bug_database=""
while [ $# -gt 0 ]; do
    case $1 in
    --keys | --maintainer | --homepage | --download-url | --repository | --bug-database) [ $# -ge 2 ] || die "$1 needs a value ($usage)" ;;&
    --keys) keys=$2; shift 2 ;;
    --maintainer) maintainer=$2; shift 2 ;;
    --homepage) homepage=$2; shift 2 ;;
    --download-url) download_url=${2%/}; shift 2 ;;
    --repository) repository=$2; shift 2 ;;
    --bug-database) bug_database=$2; shift 2 ;;
    -*) die "$1 is no option ($usage)" ;;
    *) if [ -z "$tarball" ]; then tarball=$1; elif [ -z "$out" ]; then out=$1; else die "$usage"; fi; shift ;;
    esac
done
{ [ -n "$out" ] && [ -n "$keys" ]; } || die "$usage"
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || die "--maintainer is as: Name <address> (got \"$maintainer\")"
for url in "$homepage" "$download_url" "$repository" "$bug_database"; do
    [[ $url =~ ^https?://[^[:space:]\|]+$ ]] || die "'$url' is not an http:// or https:// address ($usage)"
done
name=$(basename "$tarball")
[[ $name =~ ^digestline-keyspool-([0-9]+\.[0-9]+\.[0-9]+)\.tar\.gz$ ]] || die "$name is not digestline-keyspool-VERSION.tar.gz"
version=${BASH_REMATCH[1]}
{ [ -f "$tarball" ] && [ -f "$tarball.asc" ]; } || die "$tarball and its signature $tarball.asc must both be there"
[ -f "$keys" ] || die "no key file $keys"
[ ! -e "$out" ] || { [ -d "$out" ] && [ -z "$(ls -A "$out")" ]; } || die "$out is not a new or empty folder"

# The signature, checked before anything is unpacked: by a key of FILE, which holds no secret.
work=$(mktemp -d)
trap 'gpgconf --homedir "$work" --kill all 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 700 "$work"
gpg --homedir "$work" --batch --show-keys --with-colons "$keys" >"$work/listing" 2>/dev/null || die "$keys holds no OpenPGP key"
grep -q '^pub:' "$work/listing" || die "$keys holds no public key"
! grep -q '^sec:' "$work/listing" || die "$keys holds a secret key"
gpg --homedir "$work" --batch --dearmor <"$keys" >"$work/keyring.gpg" 2>/dev/null || die "$keys is not an armoured key file"
gpgv --keyring "$work/keyring.gpg" "$tarball.asc" "$tarball" >"$work/gpgv.log" 2>&1 ||
    { cat "$work/gpgv.log" >&2; die "$name: its signature is not good by a key of $keys"; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
orig=$out/digestline-keyspool_$version.orig.tar.gz
cp "$tarball" "$orig"
cp "$tarball.asc" "$orig.asc"
# Unpacked by tar, which keeps the tarball's times: a copy would date the files anew.
tar -xzf "$orig" -C "$out"
tree=$out/digestline-keyspool-$version
[ -d "$tree/packaging/debian" ] || die "$name has no packaging/debian"
newest=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$tree/CHANGELOG.md" | head -n 1)
[ "${newest% *}" = "$version" ] || die "$name's CHANGELOG.md's newest entry is ${newest% *}, not $version"
date=${newest#* }

cp -R "$tree/packaging/debian" "$tree/debian"
cp "$keys" "$tree/debian/upstream/signing-key.asc"
for file in control copyright watch upstream/metadata; do
    sed -i -e "s|@MAINTAINER@|$maintainer|g" -e "s|@HOMEPAGE@|$homepage|g" -e "s|@DOWNLOAD_URL@|$download_url|g" \
        -e "s|@REPOSITORY@|$repository|g" -e "s|@BUG_DATABASE@|$bug_database|g" "$tree/debian/$file"
done
# The Debian maintainer's own record: upstream ships none, so the first upload's entry is made here.
cat >"$tree/debian/changelog" <<EOF
digestline-keyspool ($version-1) unstable; urgency=medium

  * Initial release.

 -- $maintainer  $(date -u -R -d "$date")
EOF
left=$(grep -rlE '@(MAINTAINER|HOMEPAGE|DOWNLOAD_URL|REPOSITORY|BUG_DATABASE)@' "$tree/debian" || true)
[ -z "$left" ] || die "left unfilled in $left"
(cd "$out" && dpkg-source -b "digestline-keyspool-$version") >"$work/dpkg-source.log" 2>&1 ||
    { cat "$work/dpkg-source.log" >&2; die "dpkg-source -b"; }
grep -q "verifying .*orig.tar.gz.asc" "$work/dpkg-source.log" || { cat "$work/dpkg-source.log" >&2; die "dpkg-source checked no signature"; }
echo "debian-source.sh: $out/digestline-keyspool_$version-1.dsc"
