#!/usr/bin/env bash
# proofs/fresh.sh [RELEASE [--source TARBALL] [PACKAGE...]]: the README on a fresh machine. Unpacks
# a minimal Debian RELEASE (bookworm, Debian 12, unless named; mmdebstrap --variant=minbase, from
# the archive that apt here uses, as build/roots/RELEASE-minbase-amd64.tar, made there where it is
# missing), copies the tree into it (git's files, or with --source the release's
# source tarball, unpacked as its user unpacks it, without git), and runs there, as a user would,
# the README's own blocks: the packages and the build-and-run command, and the test command; then
# installs each PACKAGE (a .deb) with apt-get, runs both programs and man, and removes it again;
# on bookworm also the Windows section's packages and commands, with armhf a foreign architecture
# there first (whose wine32 apt must not take), and then checks the Windows zip. A block it runs
# must be there and not empty. Needs root, mmdebstrap and unzip; called by CI (.ci/stages/fresh).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=proofs/lib.sh
. proofs/lib.sh
# shellcheck source=release/debian-root.sh
. release/debian-root.sh

# The first ```sh block under the README's heading HEADING, typed as root (without sudo).
readme_block() {
    awk -v heading="## $1" '
        $0 == heading { section = 1; next }
        section && /^## / { exit }
        section && /^```sh$/ { block = 1; next }
        block && /^```$/ { exit }
        block { print }' README.md | sed 's/^sudo //'
}

release=${1:-bookworm}
shift || true
source=""
if [ "${1:-}" = --source ]; then
    { [ $# -ge 2 ] && [ -f "$2" ]; } || fail "--source needs the source tarball, a file"
    source=$2
    shift 2
fi
root=$(mktemp -d /tmp/fresh-debian.XXXXXX)
trap 'root_remove "$root"' EXIT
echo "minimal Debian $release in $root"
tarball=build/roots/$release-minbase-amd64.tar
root_tarball "$tarball" "$release" minbase amd64 || fail "mmdebstrap $release"
root_unpack "$tarball" "$root" || fail "unpacking $tarball into $root"
# apt answering yes, so that the README's lines run as typed.
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90fresh"
if [ -n "$source" ]; then
    # One folder, named as the tarball, which becomes the tree.
    top=$(tar -tzf "$source" | cut -d/ -f1 | sort -u)
    [ "$top" = "$(basename "$source" .tar.gz)" ] || fail "$source holds '$top', not one folder of its own name"
    tar -xzf "$source" -C "$root/root"
    mv "$root/root/$top" "$root/root/src"
else
    mkdir "$root/root/src"
    git ls-files -z | tar --null -T - -c | tar -x -C "$root/root/src"
fi

# in_fresh TITLE COMMANDS: runs the commands in the tree there, with a shell's -e.
in_fresh() {
    echo "-- fresh Debian: $1"
    printf '%s\n' "$2" | sed 's/^/   $ /'
    root_run "$root" /bin/sh -ec "cd /root/src; $2"
}

root_run "$root" apt-get update -q >/dev/null
# The README's block under HEADING, which must be there and hold a command.
block() {
    local text
    text=$(readme_block "$1")
    [ -n "$(echo "$text" | tr -d '[:space:]')" ] || fail "the README's $1 section has no sh block, or an empty one"
    printf '%s\n' "$text"
}
# The README's "When something goes wrong": each message it quotes (```text blocks) must be what
# the build says, here where a newcomer meets them: with a compiler and CMake, before GoogleTest and
# musl are installed, and with a flag that needs glibc.
if [ "$release" = bookworm ]; then
    said=$(in_fresh "the build's messages before the README's packages" 'apt-get install -q cmake ninja-build g++ >/dev/null 2>&1
cmake -S . -B /tmp/no-gtest 2>&1 || true
cmake -S . -B /tmp/no-musl -DBUILD_TESTING=OFF 2>&1
CXXFLAGS=-fsanitize=address cmake -S . -B /tmp/asan -DBUILD_TESTING=OFF 2>&1
rm -rf /tmp/no-gtest /tmp/no-musl /tmp/asan' 2>&1 | tr -s '[:space:]' ' ')
    quotes=$(awk '/^## When something goes wrong$/ { s = 1; next } s && /^## / { exit }
        s && /^```text$/ { b = 1; next } b && /^```$/ { b = 0; print ""; next } b { printf "%s ", $0 }' README.md)
    [ "$(grep -c . <<<"$quotes")" -eq 3 ] || fail "the README's When something goes wrong quotes $(grep -c . <<<"$quotes") messages, not 3"
    while read -r -u 3 quote; do
        case $said in *"$quote"*) echo "the build says, as the README quotes: $quote" ;;
        *) echo "$said" | fold -w 160; fail "the build does not say what the README quotes: $quote" ;;
        esac
    done 3<<<"$quotes"
fi
build=$(block "Build and run")
out=$(in_fresh "packages, build and run" "$build" 2>&1) || { echo "$out" | tail -n 30; fail "the README's build-and-run block"; }
[ "$(echo "$out" | tail -n 1)" = "$abc_digest" ] ||
    fail "the README's build-and-run block printed '$(echo "$out" | tail -n 1)', not the digest of abc"
tests=$(block "Test")
out=$(in_fresh "test suite" "$tests" 2>&1) || { echo "$out" | tail -n 40; fail "the README's test block"; }
grep -E 'tests passed|skipped:|examples:' <<<"$out" || true
# Each package as a user installs it: apt-get install with the path, then the programs, the page
# (man-db, which a minimal Debian lacks), and apt-get remove.
for package in "$@"; do
    cp "$package" "$root/tmp/package.deb"
    chmod 644 "$root/tmp/package.deb" # apt reads it as its own user
    # shellcheck disable=SC2016 # the $ are the fresh root's shell's
    out=$(in_fresh "install, use and remove $package" 'apt-get install -q man-db /tmp/package.deb >/dev/null 2>&1
Digestline abc
Keyspool "$(printf "\1\2\3\4\5")" 16 4096
man Digestline 2>/dev/null | head -n 1
apt-get remove -q digestline-keyspool >/dev/null 2>&1
if [ -e /usr/bin/Digestline ] || [ -e /usr/bin/Keyspool ]; then echo "still installed"; exit 1; fi' 2>&1) || { echo "$out" | tail -n 20; fail "installing, using or removing $package"; }
    echo "$out"
    grep -qx "$abc_digest" <<<"$out" || fail "Digestline from $package"
    grep -qx "$rfc6229_at_4096" <<<"$out" || fail "Keyspool from $package"
    grep -q '^DIGESTLINE(1) ' <<<"$out" || fail "man Digestline from $package"
done

if [ "$release" != bookworm ]; then
    echo "fresh Debian $release: the README's commands ran as written"
    exit 0
fi
windows=$(block "Windows")
root_run "$root" sh -ec 'dpkg --add-architecture armhf && apt-get update -q' >/dev/null
out=$(in_fresh "Windows packages, build and run, armhf a foreign architecture" "$windows" 2>&1) ||
    { echo "$out" | tail -n 40; fail "the README's Windows block"; }
grep -E 'tests passed' <<<"$out" || true
# The digest alone on a line: wine's own words, on standard error, may come after it.
grep -qx "$abc_digest" <<<"${out//$'\r'/}" ||
    { echo "$out" | tail -n 20; fail "the README's Windows block, wine as typed, printed no digest of abc"; }
! root_run "$root" dpkg-query -W wine32:armhf >/dev/null 2>&1 || fail "the README's Windows block installed wine32:armhf"
echo "the README's Windows block: wine Digestline.exe abc as typed, with armhf a foreign architecture"

# The zip: what it holds, none of it empty.
zip=$(echo "$root"/root/src/build/windows/digestline-keyspool-*-windows-x86_64.zip)
[ -f "$zip" ] || fail "the README's Windows block made no zip"
unzip -Z -l "$zip" | awk '$1 ~ /^-/ { print $4, $NF }' | sed 's| [^ ]*/| |' | sort -k2 | tee build/fresh-zip.txt
empty=$(awk '$1 == 0 { print $2 }' build/fresh-zip.txt)
[ -z "$empty" ] || fail "the zip holds empty files: $empty"
echo "fresh Debian: the README's commands ran as written"
