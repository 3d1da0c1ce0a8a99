#!/usr/bin/env bash
# proofs/check-publish.sh: proves what release/publish.sh makes, as a user takes it.
#
#   check-publish.sh key GNUPGHOME
#       makes a throwaway signing key there (ed25519, for a day) and prints its fingerprint;
#       the caller ends its agent afterwards (gpgconf --homedir GNUPGHOME --kill all).
#   check-publish.sh DIR NEXTDIR
#       proves two published releases, DIR and a later NEXTDIR, signed by one key and published
#       with --repo-url http://127.0.0.1:PORT (served here, on the loopback only, while it runs),
#       each file known by the folder's manifest:
#       - each folder holds its manifest's files and SHA256SUMS the manifest's rule; gpgv takes
#         SHA256SUMS.asc and the source tarball's .asc; the keyring is the signing key alone;
#         every date is the release's; the RPMs are the repository's, signed;
#       - publish.sh refuses, with status 2 where an option is wrong and the folder unchanged
#         each time: a key that KEYS does not hold (unless --rehearsal), --repo-url without --key,
#         a key ID, a missing, an expired, a public-only and a locked key, and a failure midway;
#         it signs with a key that a clone's KEYS holds, and from a home of several keys
#         publishes a keyring (.gpg and .asc) of the signing key alone;
#       - the README's lines that check a download, as written: gpgv's on a fresh Debian 12,
#         sqv's on a fresh Debian 13, rpm's here (Debian's rpm), each taking the release and
#         refusing a changed SHA256SUMS;
#       - on a fresh Debian 12 and 13, the README's lines that add the apt repository, as
#         written but for the address, install the package and run both programs; on Debian 12
#         apt upgrades to NEXTDIR's and refuses, with an error and a failing status, a changed
#         InRelease, a missing signature, another key's signature, a changed Packages and a
#         changed .deb; the README's lines that leave remove package, repository and key, and apt
#         updates clean after them;
#       - dnf, with the README's lines (their paths, dnf and rpm made a scratch root's), installs
#         from rpm/, keeps its lists for a day, upgrades to NEXTDIR's, and refuses a changed
#         repomd.xml, another key, an unsigned RPM and a changed RPM, and rpm refuses an unsigned
#         RPM at signature level; the README's lines that leave remove package, repository and key.
# The fresh roots are unpacked from build/roots' tarballs (release/debian-root.sh), made there
# where missing. Needs root, gpg, gpgv, apt-utils, createrepo-c, rpm, dnf, mmdebstrap and
# python3.
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC
src=$(cd "$(dirname "$0")/.." && pwd)
# fail and the known answers; the one way to make, use and remove a Debian root.
# shellcheck source=proofs/lib.sh
. "$src/proofs/lib.sh"
# shellcheck source=release/debian-root.sh
. "$src/release/debian-root.sh"

# make_key GNUPGHOME: CI's throwaway key, whose fingerprint it prints; its user ID names the
# project, as a release key's does (the README's line that removes the key from rpm finds it so).
make_key() {
    mkdir -p "$1"
    chmod 700 "$1"
    gpg --homedir "$1" --batch --passphrase '' --quick-gen-key 'Digestline and Keyspool rehearsal <ci@example.org>' ed25519 sign 1d 2>/dev/null
    gpg --homedir "$1" --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}

case ${1:-} in
key) [ $# -eq 2 ] || fail "usage: check-publish.sh key GNUPGHOME"; make_key "$2"; exit 0 ;;
esac
[ $# -eq 2 ] || fail "usage: check-publish.sh DIR NEXTDIR"
dir=$(realpath "$1")
next=$(realpath "$2")
for tool in gpg gpgv apt-ftparchive createrepo_c rpm rpmsign dnf mmdebstrap python3; do
    command -v "$tool" >/dev/null || fail "check-publish needs $tool"
done
lap

# The releases, from their manifests.
manifest() { python3 "$src/release/manifest.py" "$@"; }
# named DIR KIND [TARGET]: the name of DIR's one file of that kind (and target).
named() {
    local found
    found=$(manifest files "$1" --kind "$2" ${3:+--target "$3"} name)
    { [ -n "$found" ] && [ "$(wc -l <<<"$found")" = 1 ]; } || fail "$1's manifest names not one $2${3:+ for $3}: '$found'"
    printf '%s\n' "$found"
}
for d in "$dir" "$next"; do
    why=$(manifest check "$d" 2>&1) || fail "$why"
done
package=$(manifest build "$dir" package)
version=$(manifest build "$dir" version)
next_version=$(manifest build "$next" version)
dpkg --compare-versions "$next_version" gt "$version" || fail "NEXTDIR's $next_version is not later than DIR's $version"
deb=$(named "$dir" deb amd64)
keyring=$package-archive-keyring
for d in "$dir" "$next"; do
    for kind in keyring apt-sources dnf-repo apt-repository dnf-repository; do
        [ -n "$(manifest files "$d" --kind "$kind" name)" ] ||
            fail "$d's manifest names no $kind: publish it with publish.sh --key FPR --repo-url http://127.0.0.1:PORT"
    done
    [ "$(manifest files "$d" --kind keyring name | sort | tr '\n' ' ')" = "$keyring.asc $keyring.gpg " ] ||
        fail "$d's keyrings are not $keyring.asc and .gpg"
    { [ "$(named "$d" apt-sources)" = "$package.sources" ] && [ "$(named "$d" dnf-repo)" = "$package.repo" ]; } ||
        fail "$d's apt and dnf files are not $package.sources and .repo"
done
url=$(sed -n 's/^URIs: //p' "$dir/$package.sources")
url=${url%/apt}
[[ $url =~ ^http://127\.0\.0\.1:([0-9]+)(/.*)?$ ]] || fail "$dir is published for $url, not for http://127.0.0.1:PORT"
port=${BASH_REMATCH[1]} path=${BASH_REMATCH[2]:-}
[ "$(sed -n 's/^URIs: //p' "$next/$package.sources")" = "$url/apt" ] || fail "$next is not published for $url"

work=$(mktemp -d /tmp/check-publish.XXXXXX)
chmod 755 "$work"
server="" roots=()
cleanup() {
    local home root
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    for home in "$work"/gnupg-* "$work"/dnf-root/var/cache/dnf/*/pubring; do
        [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all 2>/dev/null || true
    done
    for root in "${roots[@]}"; do
        root_remove "$root"
    done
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
# The README's lines: readme_block HEADING PATTERN, the first ```sh block under the heading
# "### HEADING" that holds a line matching PATTERN (grep -E), typed as root (without sudo).
readme_block() {
    local block
    block=$(awk -v heading="### $1" -v pattern="$2" '
        $0 == heading { section = 1; next }
        section && /^##/ { exit }
        section && /^```sh$/ { block = 1; text = ""; found = 0; next }
        block && /^```$/ { block = 0; if (found) { printf "%s", text; exit } next }
        block { text = text $0 "\n"; if ($0 ~ pattern) found = 1 }' "$src/README.md" | sed 's/^sudo //; s/ && sudo / \&\& /g')
    [ -n "$block" ] || fail "the README's $1 has no sh block with $2"
    printf '%s\n' "$block"
}
# The repository's address, for the README's URL= line.
at_url() { sed "s|^URL=.*|URL=$url|"; }

echo "== check-publish: signatures"
for d in "$dir" "$next"; do
    gpgv --keyring "$d/$keyring.gpg" "$d/SHA256SUMS.asc" "$d/SHA256SUMS" >"$work/gpgv.log" 2>&1 ||
        { cat "$work/gpgv.log"; fail "gpgv refuses $d/SHA256SUMS.asc"; }
    source_tarball=$(manifest files "$d" --kind source name)
    if [ -n "$source_tarball" ]; then
        [ "$(manifest files "$d" --kind source signature)" = "$source_tarball.asc" ] || fail "$d's manifest names no signature of $source_tarball"
        gpgv --keyring "$d/$keyring.gpg" "$d/$source_tarball.asc" "$d/$source_tarball" >"$work/gpgv.log" 2>&1 ||
            { cat "$work/gpgv.log"; fail "gpgv refuses $source_tarball.asc"; }
    fi
    gpg --dearmor <"$d/$keyring.asc" | cmp -s - "$d/$keyring.gpg" || fail "$d: $keyring.asc and .gpg are not the same key"
    listing=$(gpg --show-keys --with-colons "$d/$keyring.gpg")
    ! grep -q '^sec' <<<"$listing" || fail "$d/$keyring.gpg holds a secret key"
    # Every date the release's, as its .deb's files carry it, never the clock's; a signature's,
    # the key's creation where that is later.
    sde=$(date -u -d "$(dpkg-deb --fsys-tarfile "$d/$(named "$d" deb amd64)" | tar -tv --full-time | awk '{ print $4 " " $5 }' | sort | tail -n 1)" +%s)
    [ "$(manifest build "$d" source_date_epoch)" = "$sde" ] || fail "$d: the manifest's date is not the release's $sde"
    dated=$(date_of "$d")
    [ "$dated" = "$sde" ] || fail "$d: apt's Release is dated $dated, not the release's $sde"
    dated=$(sed -n 's|.*<revision>\(.*\)</revision>.*|\1|p' "$d/rpm/repodata/repomd.xml")
    [ "$dated" = "$sde" ] || fail "$d: repomd.xml's revision is $dated, not the release's $sde"
    created=$(awk -F: -v t="$sde" '($1 == "pub" || $1 == "sub") && $6 > t { t = $6 } END { print t }' <<<"$listing")
    dated=$(gpg --list-packets "$d/SHA256SUMS.asc" | sed -n 's/.*, created \([0-9]*\),.*/\1/p')
    [ "$dated" = "$created" ] || fail "$d: SHA256SUMS.asc is dated $dated, not $created"
    # The RPMs a user downloads are the repository's, signed by the release's key.
    mkdir -p "$work/rpmdb"
    rpm --dbpath "$work/rpmdb" --import "$d/$keyring.asc"
    while read -r -u 3 file; do
        cmp -s "$d/$file" "$d/rpm/$file" || fail "$file is not the one in rpm/"
        checked=$(rpm --dbpath "$work/rpmdb" -K "$d/$file") || fail "rpm -K $file: $checked"
        grep -q ': digests signatures OK$' <<<"$checked" || fail "rpm -K $file: $checked"
    done 3< <(manifest files "$d" --kind rpm name)
    rm -rf "$work/rpmdb"
done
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

echo "== check-publish: publish.sh refuses a key it may not or cannot sign with, and leaves the folder as it was"
# A release folder of one package, as release.sh makes one; a key home with a usable key, an
# expired one, one locked by a passphrase that nothing can ask for, and the release's public key
# alone.
mini=$work/mini/release
mkdir -p "$mini"
manifest subset "$dir" "$mini" "$deb"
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
# refused STATUS EXPECTED OPTION...: publish.sh with the options fails with that status, saying
# EXPECTED, and changes nothing.
refused() {
    local status=0 want=$1 expected=$2 said
    shift 2
    said=$(GNUPGHOME=$keys SOURCE_DATE_EPOCH=1 timeout 60 bash "$src/release/publish.sh" "$mini" "$@" </dev/null 2>&1) ||
        status=$?
    [ "$status" = "$want" ] || fail "publish.sh $*: status $status, not $want: $said"
    case $said in *"$expected"*) ;; *) fail "publish.sh refused $*, but said: $said" ;; esac
    [ "$(state)" = "$before" ] || fail "publish.sh, refusing $*, changed the folder"
    echo "check-publish: $* (status $status): $said"
}
loopback=http://127.0.0.1:1
refused 2 "none of the project's release keys in KEYS" --key "$usable" --repo-url "$loopback"
refused 2 "--repo-url needs --key" --repo-url "$loopback"
refused 2 "--rehearsal is of a signing key" --rehearsal
refused 2 "is not a full fingerprint" --key "${usable: -16}" --rehearsal --repo-url "$loopback"
refused 2 "is not a full fingerprint" --key "${usable:0:39}" --rehearsal --repo-url "$loopback"
refused 1 "no key" --key "$(tr 0-9A-F 1-9A-F0 <<<"$usable")" --rehearsal --repo-url "$loopback"
refused 1 "has expired" --key "$(fpr_of expired@example.org)" --rehearsal --repo-url "$loopback"
refused 1 "has no secret part" --key "$release_fpr" --rehearsal --repo-url "$loopback"
refused 1 "cannot sign here" --key "$(fpr_of locked@example.org)" --rehearsal --repo-url "$loopback"
# A failure after the first signature, too: an apt-ftparchive that fails.
mkdir "$work/broken"
printf '#!/bin/sh\necho "apt-ftparchive: broken here" >&2\nexit 1\n' >"$work/broken/apt-ftparchive"
chmod +x "$work/broken/apt-ftparchive"
said=$(PATH=$work/broken:$PATH GNUPGHOME=$keys SOURCE_DATE_EPOCH=1 bash "$src/release/publish.sh" "$mini" --key "$usable" \
    --rehearsal --repo-url "$loopback" 2>&1) && fail "publish.sh went on past a failing apt-ftparchive"
[ "$(state)" = "$before" ] || fail "publish.sh, failing in apt-ftparchive, changed the folder"
echo "check-publish: a failing apt-ftparchive leaves the folder as it was: $(tr '\n' ' ' <<<"$said")"
# The ordinary way: a key of KEYS, in a copy of the tree whose KEYS holds it.
clone=$work/clone
mkdir -p "$clone"
tar -C "$src" -cf - KEYS release | tar -C "$clone" -xf -
gpg --homedir "$keys" --armor --export "$usable" >>"$clone/KEYS"
cp -a "$mini" "$work/mini/ordinary"
GNUPGHOME=$keys SOURCE_DATE_EPOCH=1 bash "$clone/release/publish.sh" "$work/mini/ordinary" --key "$usable" \
    --repo-url "$loopback" >/dev/null || fail "publish.sh refused a key that KEYS holds"
echo "check-publish: a key that KEYS holds signs without --rehearsal"
GNUPGHOME=$keys SOURCE_DATE_EPOCH=1 bash "$src/release/publish.sh" "$mini" --key "$(tr A-F a-f <<<"$usable")" \
    --rehearsal --repo-url "$loopback" >/dev/null || fail "publish.sh refused a usable key"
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
echo "check-publish: and a usable key, written in lower case, signs a rehearsal, its keyring holding it alone ($took)"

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

echo "== check-publish: fresh Debian 12 and 13"
tarballs=$src/build/roots
for release in bookworm trixie; do
    root_tarball "$tarballs/$release-minbase-amd64.tar" "$release" minbase amd64 || fail "a minimal Debian $release"
    roots+=("$work/root-$release")
    root_unpack "$tarballs/$release-minbase-amd64.tar" "$work/root-$release" || fail "unpacking a minimal Debian $release"
    # apt as it is here (a proxy, if any), straight to the web server here.
    echo 'Acquire::http::Proxy::127.0.0.1 "DIRECT";' >"$work/root-$release/etc/apt/apt.conf.d/90check-publish"
done
lap
echo "check-publish: a minimal Debian 12 and 13, unpacked ($took)"
# in_root RELEASE COMMAND...: the command in the fresh root of that release.
in_root() {
    local root=$work/root-$1
    shift
    root_run "$root" "$@"
}
# shellcheck disable=SC2016 # dpkg's format, not the shell's
installed() { in_root "$1" dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true; }
# programs WHERE RUN...: both programs' known answers, run by RUN.
programs() {
    local where=$1
    shift
    [ "$("$@" Digestline abc)" = "$abc_digest" ] || fail "$where: Digestline abc"
    [ "$("$@" Keyspool "$rfc6229_key" 16 4096)" = "$rfc6229_at_4096" ] || fail "$where: Keyspool, RFC 6229's 40-bit key at 4096"
}

# The README's lines that check a download, as a user types them in the folder of the files they
# took: gpgv's on Debian 12, sqv's on Debian 13, each taking the release and refusing a changed
# SHA256SUMS; rpm's here, Debian's rpm standing in for Fedora's.
heading="Check what you downloaded"
for check in "bookworm gpgv Good signature from" "trixie sqv $(gpg --show-keys --with-colons "$dir/$keyring.gpg" | awk -F: '$1 == "fpr" { print $10; exit }')"; do
    read -r release tool expected <<<"$check"
    lines=$(readme_block "$heading" "^$tool ")
    download=$work/root-$release/root/download
    mkdir -p "$download"
    cp "$dir/SHA256SUMS" "$dir/SHA256SUMS.asc" "$dir/$keyring.gpg" "$dir/$deb" "$download/"
    said=$(in_root "$release" sh -ec "cd /root/download; $lines" 2>&1) || { echo "$said"; fail "the README's $tool lines on a fresh Debian $release"; }
    grep -qF "$expected" <<<"$said" || fail "the README's $tool lines said: $said"
    grep -qx "$deb: OK" <<<"$said" || fail "the README's $tool lines did not check $deb: $said"
    echo "check-publish: the README's $tool lines hold on a fresh Debian $release:"
    printf '%s\n' "$said" | sed 's/^/  /'
    sed -i '1s/^./X/' "$download/SHA256SUMS"
    said=$(in_root "$release" sh -ec "cd /root/download; $lines" 2>&1) && fail "the README's $tool lines took a changed SHA256SUMS: $said"
    echo "check-publish: and refuse a changed SHA256SUMS: $(grep -m1 -iE 'bad signature|manipulated' <<<"$said" || tail -n 1 <<<"$said")"
done
lines=$(readme_block "$heading" "^rpm -K ")
rpm_file=$(named "$dir" rpm amd64)
mkdir -p "$work/rpm-check"
cp "$dir/$keyring.asc" "$dir/$rpm_file" "$work/rpm-check/"
# rpm with a database of its own, here, for the host's.
rpm_here="rpm() { command rpm --dbpath '$work/rpm-check/db' \"\$@\"; }"
[[ $lines == *"$rpm_file"* ]] || fail "the README's rpm lines check no $rpm_file: $lines"
said=$(cd "$work/rpm-check" && sh -ec "$rpm_here; $lines" 2>&1) || { echo "$said"; fail "the README's rpm lines"; }
grep -q ': digests signatures OK$' <<<"$said" || fail "the README's rpm lines said: $said"
echo "check-publish: the README's rpm lines hold: $said"
printf x | dd of="$work/rpm-check/$rpm_file" bs=1 seek=$(($(stat -c %s "$work/rpm-check/$rpm_file") / 2)) conv=notrunc status=none
said=$(cd "$work/rpm-check" && sh -ec "$rpm_here; $lines" 2>&1) && fail "the README's rpm lines took a changed RPM: $said"
echo "check-publish: and refuse a changed RPM: $said"
lap
echo "check-publish: the README's lines that check a download ($took)"

echo "== check-publish: apt, as the README adds the repository"
# The README's lines, as a user pastes them but for the address, on a fresh Debian 12 and 13.
add=$(readme_block "From the apt or dnf repository" "apt-get install -y $package" | at_url)
leave=$(readme_block "From the apt or dnf repository" "apt-get remove" | at_url)
for release in bookworm trixie; do
    said=$(in_root "$release" sh -ec "$add" 2>&1) || { tail -n 20 <<<"$said"; fail "the README's apt lines on Debian $release"; }
    [ "$(installed "$release")" = "$version" ] || fail "apt installed $package $(installed "$release"), not $version, on Debian $release"
    programs "apt's $package $version on Debian $release" in_root "$release"
    echo "check-publish: the README's apt lines install $package $version on a fresh Debian $release"
done
lap
echo "check-publish: apt installs from the repository ($took)"

# apt_refused TITLE EXPECTED COMMAND: the command, in the root, fails with apt's error EXPECTED (a grep -E pattern),
# and the package stays as it was.
apt_refused() {
    local said status=0
    said=$(in_root bookworm sh -c "$3" 2>&1) || status=$?
    [ "$status" != 0 ] || { echo "$said"; fail "apt took $1"; }
    grep -qE -- "$2" <<<"$said" || { echo "$said"; fail "apt refused $1 with status $status, but not with '$2'"; }
    [ "$(installed bookworm)" = "$version" ] || fail "after $1, $package is $(installed bookworm)"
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
said=$(in_root bookworm sh -c "apt-get update && apt-get upgrade -y" 2>&1) || { tail -n 20 <<<"$said"; fail "apt-get upgrade to $next_version"; }
[ "$(installed bookworm)" = "$next_version" ] || fail "apt-get upgrade left $package $(installed bookworm), not $next_version"
programs "apt's $package $next_version" in_root bookworm
lap
echo "check-publish: apt-get update && apt-get upgrade: $version to $next_version ($took)"
# The README's lines that leave: nothing of the package, the repository or its key stays, and
# apt updates clean.
for release in bookworm trixie; do
    said=$(in_root "$release" sh -ec "$leave" 2>&1) || { tail -n 20 <<<"$said"; fail "the README's lines that leave, on Debian $release"; }
    left=$(find "$work/root-$release/var/lib/apt/lists" -name '127.0.0.1*')
    for file in usr/bin/Digestline usr/bin/Keyspool "etc/apt/keyrings/$keyring.gpg" "etc/apt/sources.list.d/$package.sources"; do
        [ ! -e "$work/root-$release/$file" ] || left+=" $file"
    done
    [ -z "$left" ] || fail "the README's lines that leave left, on Debian $release: $left"
    said=$(in_root "$release" apt-get update --error-on=any 2>&1) || { tail -n 20 <<<"$said"; fail "apt-get update after leaving, on Debian $release"; }
    ! grep -q 127.0.0.1 <<<"$said" || fail "apt still asks the repository after leaving, on Debian $release: $said"
    echo "check-publish: the README's lines that leave remove package, repository and key on Debian $release; apt updates clean"
done
lap
echo "check-publish: leaving apt's repository ($took)"

echo "== check-publish: dnf into a scratch root, as the README adds the repository"
droot=$work/dnf-root
mkdir -p "$droot/etc/yum.repos.d"
rpm_installed() { rpm --root "$droot" -q --qf '%{VERSION}' "$package" 2>/dev/null || true; }
# dnf_run ARGS: dnf on the scratch root with its .repo files alone (a release version given,
# since the root has no system release to take it from, and the .repo uses none); then the agent
# of dnf's keyring stopped, and no package left in its cache.
dnf_run() {
    local status=0 home
    no_proxy=127.0.0.1 dnf -y --refresh --installroot="$droot" --setopt=reposdir="$droot/etc/yum.repos.d" --releasever=12 "$@" ||
        status=$?
    for home in "$droot"/var/cache/dnf/*/pubring; do
        [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all
    done
    rm -rf "$droot"/var/cache/dnf/*/packages
    return $status
}
# as_readme LINES: the README's dnf lines, but for the address, run on the scratch root: its
# folders, and dnf and rpm on it.
as_readme() {
    local lines
    lines=$(at_url <<<"$1" | sed -e "s|/etc/yum.repos.d|$droot/etc/yum.repos.d|g" -e 's|^dnf |dnf_run |' \
        -e "s|\\brpm -|rpm --root '$droot' -|g") || return 1
    (
        set -e
        export no_proxy=127.0.0.1
        eval "$lines"
    )
}
serve "$dir"
add=$(readme_block "From the apt or dnf repository" "dnf install")
said=$(as_readme "$add" 2>&1) || { tail -n 20 <<<"$said"; fail "the README's dnf lines: dnf install $package from $url/rpm"; }
[ "$(rpm_installed)" = "${version%%-*}" ] || { tail -n 20 <<<"$said"; fail "dnf installed $package $(rpm_installed), not $version"; }
# The scratch root's programs, static, run here.
in_droot() {
    local program=$1
    shift
    "$droot/usr/bin/$program" "$@"
}
programs "dnf's $package $version" in_droot
# dnf takes a new release within a day by itself: the .repo's metadata_expire, as dnf reads it.
said=$(dnf_run -v repolist 2>&1)
grep -Eq '^Repo-expire *: 86,?400 second' <<<"$said" || fail "dnf keeps the repository's lists otherwise than a day: $(grep -i expire <<<"$said")"
lap
echo "check-publish: the README's dnf lines install $package $version, the key imported from the .repo's gpgkey, both programs right; its lists expire in a day ($took)"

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
rpm_file=$(named "$next" rpm amd64)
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
said=$(dnf_run upgrade 2>&1) || { tail -n 20 <<<"$said"; fail "dnf upgrade --refresh to $next_version"; }
[ "$(rpm_installed)" = "${next_version%%-*}" ] || fail "dnf upgrade left $package $(rpm_installed), not $next_version"
programs "dnf's $package $next_version" in_droot
lap
echo "check-publish: dnf upgrade --refresh: $version to $next_version ($took)"
leave=$(readme_block "From the apt or dnf repository" "dnf remove")
said=$(as_readme "$leave" 2>&1) || { tail -n 20 <<<"$said"; fail "the README's lines that leave dnf's repository"; }
left=$(rpm --root "$droot" -qa | tr '\n' ' ')
{ [ -z "$left" ] && [ ! -e "$droot/etc/yum.repos.d/$package.repo" ]; } ||
    fail "the README's lines that leave dnf's repository left '$left' in rpm's database, or the .repo"
echo "check-publish: the README's lines that leave remove the package, the .repo and the key"
echo "check-publish: $dir and $next proven, in $SECONDS s"
