#!/usr/bin/env bash
# proofs/check-publish.sh: proves what release/publish.sh makes, as a user takes it.
#
#   check-publish.sh key GNUPGHOME
#       makes a throwaway signing key there (ed25519, for a day) and prints its fingerprint;
#       the caller ends its agent afterwards (gpgconf --homedir GNUPGHOME --kill all).
#   check-publish.sh DIR NEXTDIR [--root ROOT]
#       proves two published releases, DIR and a later NEXTDIR, signed by one key and published
#       with --repo-url http://127.0.0.1:PORT (served here, on the loopback only, while it runs):
#       - gpgv with the release's keyring takes SHA256SUMS.asc, and the README's lines that check
#         a download hold; a changed byte and another key's signature are refused; publish.sh
#         refuses each kind of unusable key and leaves the folder as it was, and from a home of
#         several keys publishes a keyring (.gpg and .asc) of the signing key alone;
#       - a fresh Debian 12 (ROOT, a minimal bookworm root to reuse, or one made here with
#         debootstrap) adds the apt repository with the release's .sources and keyring, installs
#         the package, runs both programs, and upgrades to NEXTDIR's; apt refuses, with an error
#         and a failing status, a changed InRelease, a missing signature, another key's
#         signature, a changed Packages and a changed .deb;
#       - dnf installs from rpm/ into a scratch root with the release's .repo, upgrades to
#         NEXTDIR's, and refuses a changed repomd.xml, another key, an unsigned RPM and a changed
#         RPM, and rpm refuses an unsigned RPM at signature level.
# Needs root, gpg, apt-utils, createrepo-c, rpm, dnf, debootstrap and python3.
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC
src=$(cd "$(dirname "$0")/.." && pwd)
# fail and the known answers; the one way to make, use and remove a Debian root.
# shellcheck source=proofs/lib.sh
. "$src/proofs/lib.sh"
# shellcheck source=release/debian-root.sh
. "$src/release/debian-root.sh"

# make_key GNUPGHOME: CI's throwaway key, whose fingerprint it prints.
make_key() {
    mkdir -p "$1"
    chmod 700 "$1"
    gpg --homedir "$1" --batch --passphrase '' --quick-gen-key 'CI Release <ci@example.org>' ed25519 sign 1d 2>/dev/null
    gpg --homedir "$1" --batch --with-colons --list-keys 'CI Release <ci@example.org>' 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}

case ${1:-} in
key) [ $# -eq 2 ] || fail "usage: check-publish.sh key GNUPGHOME"; make_key "$2"; exit 0 ;;
esac
[ $# -ge 2 ] || fail "usage: check-publish.sh DIR NEXTDIR [--root ROOT]"
dir=$(realpath "$1")
next=$(realpath "$2")
shift 2
given_root=""
while [ $# -gt 0 ]; do
    case $1 in
    --root) [ $# -ge 2 ] || fail "--root needs a path"; given_root=$(realpath "$2"); shift 2 ;;
    *) fail "usage: check-publish.sh DIR NEXTDIR [--root ROOT]" ;;
    esac
done
for tool in gpg gpgv apt-ftparchive createrepo_c rpm rpmsign dnf debootstrap python3; do
    command -v "$tool" >/dev/null || fail "check-publish needs $tool"
done
started=$(date +%s.%N)
# lap: sets took to the seconds since the last lap, for the figures in the log.
lap() {
    local now
    now=$(date +%s.%N)
    took=$(awk -v a="$now" -v b="$started" 'BEGIN { printf "%.1f s", a - b }')
    started=$now
}

# The release, from its packages and the files publish.sh made.
deb_of() { echo "$1"/*_amd64.deb; }
{ [ -f "$(deb_of "$dir")" ] && [ -f "$(deb_of "$next")" ]; } || fail "DIR and NEXTDIR must both hold an amd64 .deb"
# shellcheck disable=SC2016 # dpkg's format, not the shell's
package=$(dpkg-deb -W --showformat='${Package}' "$(deb_of "$dir")")
# shellcheck disable=SC2016 # dpkg's format, not the shell's
version=$(dpkg-deb -W --showformat='${Version}' "$(deb_of "$dir")")
# shellcheck disable=SC2016 # dpkg's format, not the shell's
next_version=$(dpkg-deb -W --showformat='${Version}' "$(deb_of "$next")")
dpkg --compare-versions "$next_version" gt "$version" || fail "NEXTDIR's $next_version is not later than DIR's $version"
keyring=$package-archive-keyring
for d in "$dir" "$next"; do
    for file in SHA256SUMS.asc "$keyring.gpg" "$keyring.asc" "$package.sources" "$package.repo" apt/dists/stable/InRelease \
        rpm/repodata/repomd.xml.asc; do
        [ -f "$d/$file" ] || fail "$d has no $file: publish it with publish.sh --key FPR --repo-url http://127.0.0.1:PORT"
    done
done
url=$(sed -n 's/^URIs: //p' "$dir/$package.sources")
url=${url%/apt}
[[ $url =~ ^http://127\.0\.0\.1:([0-9]+)(/.*)?$ ]] || fail "$dir is published for $url, not for http://127.0.0.1:PORT"
port=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]:-}
[ "$(sed -n 's/^URIs: //p' "$next/$package.sources")" = "$url/apt" ] || fail "$next is not published for $url"

work=$(mktemp -d /tmp/check-publish.XXXXXX)
chmod 755 "$work"
server="" root="" made_root=false mounted_proc=false
cleanup() {
    local home
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    for home in "$work"/gnupg-* "$work"/dnf-root/var/cache/dnf/*/pubring; do
        [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all 2>/dev/null || true
    done
    if [ -n "$root" ]; then
        if $made_root; then
            root_remove "$root"
        elif [ -d "$root/etc/apt" ]; then
            ! $mounted_proc || umount "$root/proc" 2>/dev/null || true
            # A root that was given: what this added to it, and no more.
            chroot "$root" dpkg --purge "$package" >/dev/null 2>&1 || true
            rm -f "$root/etc/apt/keyrings/$keyring.gpg" "$root/etc/apt/sources.list.d/$package.sources" \
                "$root/etc/apt/apt.conf.d/90check-publish" "$root"/var/lib/apt/lists/127.0.0.1[:_]* \
                "$root/var/cache/apt/archives/${package}"_*
        fi
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# gpg's own work here in a home of its own, not the caller's; a second key, which the release
# does not know.
export GNUPGHOME=$work/gnupg-home
mkdir -m 700 "$GNUPGHOME"
other=$work/gnupg-other
other_fpr=$(make_key "$other")

# date_of DIR: the date of DIR's apt Release, in seconds.
date_of() { date -u -d "$(sed -n 's/^Date: //p' "$1/apt/dists/stable/Release")" +%s; }

echo "== check-publish: signatures"
for d in "$dir" "$next"; do
    gpgv --keyring "$d/$keyring.gpg" "$d/SHA256SUMS.asc" "$d/SHA256SUMS" >"$work/gpgv.log" 2>&1 ||
        { cat "$work/gpgv.log"; fail "gpgv refuses $d/SHA256SUMS.asc"; }
    source_tarball=$d/$package-$([ "$d" = "$dir" ] && echo "$version" || echo "$next_version").tar.gz
    if [ -f "$source_tarball" ]; then
        gpgv --keyring "$d/$keyring.gpg" "$source_tarball.asc" "$source_tarball" >"$work/gpgv.log" 2>&1 ||
            { cat "$work/gpgv.log"; fail "gpgv refuses $source_tarball.asc"; }
    fi
    gpg --dearmor <"$d/$keyring.asc" | cmp -s - "$d/$keyring.gpg" || fail "$d: $keyring.asc and .gpg are not the same key"
    listing=$(gpg --show-keys --with-colons "$d/$keyring.gpg")
    ! grep -q '^sec' <<<"$listing" || fail "$d/$keyring.gpg holds a secret key"
    # SHA256SUMS: every top-level file but the signatures; no folder, no repository file.
    why=$(sums_cover "$d") || fail "$why"
    for file in "$keyring.gpg" "$keyring.asc" "$package.sources" "$package.repo"; do
        grep -q "  $file\$" "$d/SHA256SUMS" || fail "$d/SHA256SUMS does not list $file"
    done
    # Every date the release's, as its .deb's files carry it, never the clock's; a signature's,
    # the key's creation where that is later.
    sde=$(date -u -d "$(dpkg-deb --fsys-tarfile "$(deb_of "$d")" | tar -tv --full-time | awk '{ print $4 " " $5 }' | sort | tail -n 1)" +%s)
    dated=$(date_of "$d")
    [ "$dated" = "$sde" ] || fail "$d: apt's Release is dated $dated, not the release's $sde"
    dated=$(sed -n 's|.*<revision>\(.*\)</revision>.*|\1|p' "$d/rpm/repodata/repomd.xml")
    [ "$dated" = "$sde" ] || fail "$d: repomd.xml's revision is $dated, not the release's $sde"
    created=$(gpg --show-keys --with-colons "$d/$keyring.gpg" | awk -F: -v t="$sde" '($1 == "pub" || $1 == "sub") && $6 > t { t = $6 } END { print t }')
    dated=$(gpg --list-packets "$d/SHA256SUMS.asc" | sed -n 's/.*, created \([0-9]*\),.*/\1/p')
    [ "$dated" = "$created" ] || fail "$d: SHA256SUMS.asc is dated $dated, not $created"
    # The RPMs a user downloads are the repository's, signed by the release's key.
    mkdir -p "$work/rpmdb"
    rpm --dbpath "$work/rpmdb" --import "$d/$keyring.asc"
    for file in "$d"/*.rpm; do
        cmp -s "$file" "$d/rpm/$(basename "$file")" || fail "$(basename "$file") is not the one in rpm/"
        checked=$(rpm --dbpath "$work/rpmdb" -K "$file") || fail "rpm -K $file: $checked"
        grep -q ': digests signatures OK$' <<<"$checked" || fail "rpm -K $file: $checked"
    done
    rm -rf "$work/rpmdb"
done
# The README's lines that check a download, as a user types them in the folder.
lines=$(awk '/^### Check what you downloaded$/ { s = 1; next } s && /^#/ { exit } s && /^```sh$/ { b = 1; next }
    b && /^```$/ { exit } b { print }' "$src/README.md")
grep -q '^gpgv ' <<<"$lines" || fail "the README's Check what you downloaded has no gpgv line"
said=$(cd "$dir" && sh -ec "$lines" 2>&1) || { echo "$said"; fail "the README's lines that check a download, in $dir"; }
grep -q 'Good signature from' <<<"$said" || fail "the README's gpgv line said: $said"
echo "check-publish: the README's lines hold in $dir:"
printf '%s\n' "$said" | sed 's/^/  /'
# A changed byte, and another key's signature, refused.
sed '1s/^./X/' "$dir/SHA256SUMS" >"$work/SHA256SUMS"
said=$(gpgv --keyring "$dir/$keyring.gpg" "$dir/SHA256SUMS.asc" "$work/SHA256SUMS" 2>&1) && fail "gpgv took a changed SHA256SUMS"
grep -q 'BAD signature' <<<"$said" || fail "gpgv refused a changed SHA256SUMS, but said: $said"
echo "check-publish: gpgv refuses a changed SHA256SUMS: $(grep 'BAD signature' <<<"$said")"
gpg --homedir "$other" --batch --armor --detach-sign -o "$work/other.asc" "$dir/SHA256SUMS" 2>/dev/null
said=$(gpgv --keyring "$dir/$keyring.gpg" "$work/other.asc" "$dir/SHA256SUMS" 2>&1) && fail "gpgv took another key's signature"
grep -q 'No public key' <<<"$said" || fail "gpgv refused another key's signature, but said: $said"
echo "check-publish: gpgv refuses another key's signature: $(grep 'No public key' <<<"$said")"
[ "$(date_of "$next")" -gt "$(date_of "$dir")" ] || fail "NEXTDIR's Release is not dated after DIR's: apt would not take it"
lap
echo "check-publish: signatures proven ($took)"

echo "== check-publish: publish.sh refuses a key it cannot sign with, and leaves the folder as it was"
# A release folder of one package; a key home with a usable key, an expired one, one locked by
# a passphrase that nothing can ask for, and the release's public key alone.
mini=$work/mini/release
mkdir -p "$mini"
cp "$(deb_of "$dir")" "$mini/"
(cd "$mini" && sha256sum -- *.deb >SHA256SUMS)
keys=$work/gnupg-keys
usable=$(make_key "$keys")
echo "pinentry-program /bin/false" >"$keys/gpg-agent.conf"
fpr_of() { gpg --homedir "$keys" --with-colons --list-keys "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'; }
gpg --homedir "$keys" --batch --passphrase '' --faked-system-time "$(($(date +%s) - 3 * 86400))" \
    --quick-gen-key 'Expired <expired@example.org>' ed25519 sign 1d 2>/dev/null
gpg --homedir "$keys" --batch --passphrase 'never typed' --quick-gen-key 'Locked <locked@example.org>' ed25519 sign 1d 2>/dev/null
gpg --homedir "$keys" --batch --import "$dir/$keyring.gpg" 2>/dev/null
release_fpr=$(gpg --with-colons --show-keys "$dir/$keyring.gpg" | awk -F: '$1 == "fpr" { print $10; exit }')
# The folder, every file's bytes and time, and what lies beside it.
state() { (cd "$mini" && ls -A .. && find . -printf '%p %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(state)
# refused KEY EXPECTED: publish.sh with --key KEY fails, saying EXPECTED, and changes nothing.
refused() {
    local said
    said=$(GNUPGHOME=$keys SOURCE_DATE_EPOCH=1 timeout 60 bash "$src/release/publish.sh" "$mini" --key "$1" \
        --repo-url http://127.0.0.1:1 </dev/null 2>&1) && fail "publish.sh signed with --key $1"
    case $said in *"$2"*) ;; *) fail "publish.sh refused --key $1, but said: $said" ;; esac
    [ "$(state)" = "$before" ] || fail "publish.sh, refusing --key $1, changed the folder"
    echo "check-publish: --key $1: $said"
}
refused "${usable: -16}" "is not a full fingerprint"
refused "${usable:0:39}" "is not a full fingerprint"
refused "$(echo "$usable" | tr 0-9A-F 1-9A-F0)" "no key"
refused "$(fpr_of expired@example.org)" "has expired"
refused "$release_fpr" "has no secret part"
refused "$(fpr_of locked@example.org)" "cannot sign here"
# A failure after the first signature, too: an apt-ftparchive that fails.
mkdir "$work/broken"
printf '#!/bin/sh\necho "apt-ftparchive: broken here" >&2\nexit 1\n' >"$work/broken/apt-ftparchive"
chmod +x "$work/broken/apt-ftparchive"
said=$(PATH=$work/broken:$PATH GNUPGHOME=$keys SOURCE_DATE_EPOCH=1 bash "$src/release/publish.sh" "$mini" --key "$usable" \
    --repo-url http://127.0.0.1:1 2>&1) && fail "publish.sh went on past a failing apt-ftparchive"
[ "$(state)" = "$before" ] || fail "publish.sh, failing in apt-ftparchive, changed the folder"
echo "check-publish: a failing apt-ftparchive leaves the folder as it was: $(echo "$said" | tr '\n' ' ')"
GNUPGHOME=$keys SOURCE_DATE_EPOCH=1 bash "$src/release/publish.sh" "$mini" --key "$(echo "$usable" | tr A-F a-f)" \
    --repo-url http://127.0.0.1:1 >/dev/null || fail "publish.sh refused a usable key"
gpgv --keyring "$mini/$keyring.gpg" "$mini/SHA256SUMS.asc" "$mini/SHA256SUMS" 2>/dev/null || fail "the usable key's SHA256SUMS.asc"
# The keyring that apt's Signed-By, rpm and dnf then trust holds the signing key alone, of a home
# of several.
listing=$(gpg --homedir "$keys" --with-colons --list-keys)
[ "$(grep -c '^pub:' <<<"$listing")" -ge 4 ] || fail "$keys holds fewer keys than the four made there"
for file in "$mini/$keyring.gpg" "$mini/$keyring.asc"; do
    listing=$(gpg --show-keys --with-colons "$file")
    primaries=$(awk -F: '$1 == "pub" { pub = 1; next } pub && $1 == "fpr" { printf "%s ", $10; pub = 0 }' <<<"$listing")
    [ "$primaries" = "$usable " ] || fail "$(basename "$file") holds the primary keys $primaries, not the signing key $usable alone"
done
lap
echo "check-publish: and a usable key, written in lower case, signs, its keyring holding it alone ($took)"

# The web server, on the loopback only, serving the folder that a link at the URL's path names.
if [ -z "$path" ]; then
    docroot=$work/site/root link=$work/site/root
else
    docroot=$work/site link=$work/site$path
fi
mkdir -p "$(dirname "$link")"
serve() { ln -sfn "$1" "$link"; }
serve "$dir"
serve_loopback "$docroot" "$port" "$url/$package.sources" "$work/http.log"
# tampered NAME: a copy of NEXTDIR to tamper with, served.
tampered() {
    rm -rf "$work/tampered"
    cp -a "$next" "$work/tampered"
    serve "$work/tampered"
    echo "-- $1"
}

echo "== check-publish: apt on a fresh Debian 12"
if [ -n "$given_root" ]; then
    root=$given_root
    [ -x "$root/usr/bin/apt-get" ] || fail "$root is no Debian root"
    if ! mountpoint -q "$root/proc"; then
        mount -t proc proc "$root/proc"
        mounted_proc=true
    fi
else
    root=$(mktemp -d /tmp/check-publish-root.XXXXXX)
    made_root=true
    root_make "$root" bookworm || fail "a minimal Debian 12 in $root"
    lap
    echo "check-publish: a minimal Debian 12 ($took)"
fi
# apt as it is here (a proxy, if any), straight to the web server here.
{
    apt-config dump | grep -i '^Acquire::[a-z]*::Proxy' || true
    echo 'Acquire::http::Proxy::127.0.0.1 "DIRECT";'
} >"$root/etc/apt/apt.conf.d/90check-publish"
in_root() { root_run "$root" "$@"; }
# shellcheck disable=SC2016 # dpkg's format, not the shell's
installed() { in_root dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true; }
# programs WHERE RUN...: both programs' known answers, run by RUN.
programs() {
    local where=$1
    shift
    [ "$("$@" Digestline abc)" = "$abc_digest" ] || fail "$where: Digestline abc"
    [ "$("$@" Keyspool "$rfc6229_key" 16 4096)" = "$rfc6229_at_4096" ] || fail "$where: Keyspool, RFC 6229's 40-bit key at 4096"
}
# The repository as a user adds it: the release's keyring and .sources file.
mkdir -p "$root/etc/apt/keyrings"
install -m 644 "$dir/$keyring.gpg" "$root/etc/apt/keyrings/"
install -m 644 "$dir/$package.sources" "$root/etc/apt/sources.list.d/"
said=$(in_root sh -c "apt-get update && apt-get install -y $package" 2>&1) || { echo "$said" | tail -n 20; fail "apt-get install $package from $url/apt"; }
[ "$(installed)" = "$version" ] || fail "apt installed $package $(installed), not $version"
programs "apt's $package $version" in_root
lap
echo "check-publish: apt-get update && apt-get install $package: $version, both programs right ($took)"

# apt_refused TITLE EXPECTED COMMAND: the command, in the root, fails with apt's error EXPECTED (a grep -E pattern),
# and the package stays as it was.
apt_refused() {
    local said status=0
    said=$(in_root sh -c "$3" 2>&1) || status=$?
    [ "$status" != 0 ] || { echo "$said"; fail "apt took $1"; }
    grep -qE -- "$2" <<<"$said" || { echo "$said"; fail "apt refused $1 with status $status, but not with '$2'"; }
    [ "$(installed)" = "$version" ] || fail "after $1, $package is $(installed)"
    echo "check-publish: apt refuses $1 (status $status): $(grep -m1 -E -- "$2" <<<"$said" | sed 's/^ *//')"
}
# Each as a client that takes the repository anew: its lists from here gone first.
update="rm -f /var/lib/apt/lists/127.0.0.1[:_]*; apt-get update -o Dir::Etc::SourceList=sources.list.d/$package.sources -o Dir::Etc::SourceParts=-"
release=apt/dists/stable
tampered "a changed InRelease"
sed -i 's/^Label: /Label: x/' "$work/tampered/$release/InRelease"
apt_refused "a changed InRelease, to a client that had the repository" BADSIG \
    "apt-get update --error-on=any -o Dir::Etc::SourceList=sources.list.d/$package.sources -o Dir::Etc::SourceParts=-"
apt_refused "a changed InRelease" "is not signed" "$update"
tampered "a missing signature"
rm "$work/tampered/$release/InRelease" "$work/tampered/$release/Release.gpg"
apt_refused "a Release without a signature" "is not signed" "$update"
tampered "another key's signature"
gpg --homedir "$other" --batch --yes --clearsign -o "$work/tampered/$release/InRelease" "$work/tampered/$release/Release" 2>/dev/null
gpg --homedir "$other" --batch --yes --armor --detach-sign -o "$work/tampered/$release/Release.gpg" "$work/tampered/$release/Release" 2>/dev/null
apt_refused "another key's signature" NO_PUBKEY "$update"
tampered "a changed Packages"
index=$work/tampered/$release/main/binary-amd64/Packages
sed -i 's/^Version: .*/&.1/' "$index"
gzip -9n <"$index" >"$index.gz"
apt_refused "a changed Packages" "Hash Sum mismatch|File has unexpected size" "$update"
tampered "a changed .deb"
deb=$(echo "$work"/tampered/apt/pool/main/*/"$package"/*_amd64.deb)
printf x | dd of="$deb" bs=1 seek=$(($(stat -c %s "$deb") / 2)) conv=notrunc status=none
apt_refused "a changed .deb" "Hash Sum mismatch" "rm -f /var/cache/apt/archives/${package}_*; $update && apt-get upgrade -y"
lap
echo "check-publish: apt's refusals ($took)"

serve "$next"
said=$(in_root sh -c "apt-get update && apt-get upgrade -y" 2>&1) || { echo "$said" | tail -n 20; fail "apt-get upgrade to $next_version"; }
[ "$(installed)" = "$next_version" ] || fail "apt-get upgrade left $package $(installed), not $next_version"
programs "apt's $package $next_version" in_root
lap
echo "check-publish: apt-get update && apt-get upgrade: $version to $next_version ($took)"

echo "== check-publish: dnf into a scratch root"
droot=$work/dnf-root reposdir=$work/repos.d
mkdir -p "$droot" "$reposdir"
cp "$dir/$package.repo" "$reposdir/"
rpm_installed() { rpm --root "$droot" -q --qf '%{VERSION}' "$package" 2>/dev/null || true; }
# dnf_run ARGS: dnf on the scratch root with the release's .repo alone (a release version given,
# since the root has no system release to take it from, and the .repo uses none); then the agent
# of dnf's keyring stopped, and no package left in its cache.
dnf_run() {
    local status=0 home
    no_proxy=127.0.0.1 dnf -y --refresh --installroot="$droot" --setopt=reposdir="$reposdir" --releasever=12 "$@" || status=$?
    for home in "$droot"/var/cache/dnf/*/pubring; do
        [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all
    done
    rm -rf "$droot"/var/cache/dnf/*/packages
    return $status
}
serve "$dir"
said=$(dnf_run install "$package" 2>&1) || { echo "$said" | tail -n 20; fail "dnf install $package from $url/rpm"; }
[ "$(rpm_installed)" = "${version%%-*}" ] || fail "dnf installed $package $(rpm_installed), not $version"
# The scratch root's programs, static, run here.
in_droot() {
    local program=$1
    shift
    "$droot/usr/bin/$program" "$@"
}
programs "dnf's $package $version" in_droot
lap
echo "check-publish: dnf install $package: $version, the key imported from the .repo's gpgkey, both programs right ($took)"

# dnf_refused TITLE EXPECTED ARGS: dnf upgrade fails with EXPECTED, and the package stays.
dnf_refused() {
    local said status=0 title=$1 expected=$2
    shift 2
    said=$(dnf_run "$@" upgrade 2>&1) || status=$?
    [ "$status" != 0 ] || { echo "$said"; fail "dnf took $title"; }
    grep -q -- "$expected" <<<"$said" || { echo "$said"; fail "dnf refused $title with status $status, but not with '$expected'"; }
    [ "$(rpm_installed)" = "${version%%-*}" ] || fail "after $title, $package is $(rpm_installed)"
    echo "check-publish: dnf refuses $title (status $status): $(grep -m1 -- "$expected" <<<"$said" | sed 's/^ *//')"
}
# Without the repository's signature check, the packages' own must refuse what is left.
no_repo_check=--setopt=$package.repo_gpgcheck=0
index() {
    rm -rf "$work/tampered/rpm/repodata"
    createrepo_c --quiet --no-database "$work/tampered/rpm"
}
rpm_file=$(basename "$(echo "$next"/rpm/*.x86_64.rpm)")
tampered "a changed repomd.xml"
sed -i 's|<revision>|<revision>1|' "$work/tampered/rpm/repodata/repomd.xml"
dnf_refused "a changed repomd.xml" "Bad GPG signature"
tampered "another key's repository"
GNUPGHOME=$other rpmsign --addsign --define "_gpg_name $other_fpr" --define "__gpg /usr/bin/gpg" "$work"/tampered/rpm/*.rpm >/dev/null 2>&1
index
gpg --homedir "$other" --batch --armor --detach-sign -o "$work/tampered/rpm/repodata/repomd.xml.asc" "$work/tampered/rpm/repodata/repomd.xml" 2>/dev/null
dnf_refused "another key's repository" "Bad GPG signature"
dnf_refused "another key's RPM, the repository's signature unchecked" "not correct for this package" "$no_repo_check"
tampered "unsigned RPMs"
rpmsign --delsign "$work"/tampered/rpm/*.rpm >/dev/null 2>&1
index
dnf_refused "an unsigned repository" "GPG signature is not available"
dnf_refused "an unsigned RPM, the repository's signature unchecked" "is not signed" "$no_repo_check"
rpm --root "$droot" -U --define '_pkgverify_level signature' "$work/tampered/rpm/$rpm_file" >"$work/rpm.log" 2>&1 &&
    fail "rpm -U at _pkgverify_level signature took an unsigned RPM"
said=$(grep -m1 'does not verify: no signature' "$work/rpm.log") || { cat "$work/rpm.log"; fail "rpm -U refused an unsigned RPM, but not for its signature"; }
rpm --root "$droot" -U --test --define '_pkgverify_level signature' "$next/rpm/$rpm_file" >"$work/rpm.log" 2>&1 ||
    { cat "$work/rpm.log"; fail "rpm -U at _pkgverify_level signature refused the signed $rpm_file"; }
echo "check-publish: rpm -U --define '_pkgverify_level signature' refuses the unsigned RPM: ${said#"${said%%[![:space:]]*}"}"
tampered "a changed RPM"
file=$work/tampered/rpm/$rpm_file
printf x | dd of="$file" bs=1 seek=$(($(stat -c %s "$file") / 2)) conv=notrunc status=none
dnf_refused "a changed RPM" "checksum doesn't match"
index
dnf_refused "a changed RPM, indexed anew, the repository's signature unchecked" "GPG check FAILED" "$no_repo_check"
lap
echo "check-publish: dnf's refusals ($took)"

serve "$next"
said=$(dnf_run upgrade 2>&1) || { echo "$said" | tail -n 20; fail "dnf --refresh upgrade to $next_version"; }
[ "$(rpm_installed)" = "${next_version%%-*}" ] || fail "dnf upgrade left $package $(rpm_installed), not $next_version"
programs "dnf's $package $next_version" in_droot
lap
echo "check-publish: dnf --refresh upgrade: $version to $next_version ($took)"
echo "check-publish: $dir and $next proven, in $SECONDS s"
