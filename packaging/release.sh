#!/usr/bin/env bash
# packaging/release.sh --maintainer "Name <address>" --url URL [--out DIR] [--key FINGERPRINT]
#                      [--repo-url URL]
#
# Makes every file of a release into DIR: for each Linux target of packaging/targets.tsv, from one
# build of the package preset (Debian's build flags for that architecture, static against musl), a
# tarball of the stripped programs, the .deb and, for Fedora's and RHEL's architectures, the .rpm;
# the Windows zip; the source tarball, from a git clone; beside each of these its SBOM; the
# changelog; and SHA256SUMS over them all; then, with --key or --repo-url, packaging/publish.sh
# signs them with that key of GNUPGHOME and adds the apt and dnf repositories to be served from
# that URL. DIR is build/release-files unless
# given, which this script replaces; a DIR given must be new or empty, and receives the files only
# once all are made. Every file repeats bit for bit from any clone or source export, folder, time
# zone and umask: every file carries the date of CHANGELOG.md's newest entry (or SOURCE_DATE_EPOCH,
# where set), and every archive has fixed modes, owners and order. Needs the packages that .ci/run
# installs; work goes to build/release-work.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/packaging/lib.sh"
usage="usage: packaging/release.sh --maintainer \"Name <address>\" --url URL [--out DIR] [--key FINGERPRINT] [--repo-url URL]"
refuse() {
    echo "release.sh: $*; nothing was written" >&2
    exit 2
}

out="" maintainer="" url="" publish=()
while [ $# -gt 0 ]; do
    case $1 in
    --maintainer | --url | --out | --key | --repo-url) [ $# -ge 2 ] || refuse "$1 needs a value ($usage)" ;;&
    --maintainer) maintainer=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --key | --repo-url) publish+=("$1" "$2"); shift 2 ;;
    *) refuse "$1 is no option ($usage)" ;;
    esac
done
# Every argument is checked before anything is written: the fields as the packages take them.
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || refuse "--maintainer is as: Name <address> (got \"$maintainer\")"
[[ $url =~ ^https?://[^\ ]+$ ]] || refuse "--url is the project's home page, as https://... (got \"$url\")"
[ -z "${SOURCE_DATE_EPOCH:-}" ] || [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
    refuse "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a count of seconds since 1970"
if [ -z "$out" ]; then
    out=$src/build/release-files
    rm -rf "$out"
elif [ -e "$out" ] && { [ ! -d "$out" ] || [ -n "$(ls -A "$out")" ]; }; then
    refuse "--out $out is not a new or empty folder"
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

export TZ=UTC LC_ALL=C.UTF-8
work=$src/build/release-work
files=$work/files
rm -rf "$work"
mkdir -p "$files"

# step TITLE COMMAND...: runs the command with its output in the work folder's log, which is
# shown when it fails.
step() {
    local title=$1 log
    shift
    log="$work/$(echo "$title" | tr -c 'A-Za-z0-9\n' -).log"
    echo "release: $title"
    "$@" >"$log" 2>&1 || { tail -n 40 "$log"; echo "release: FAILED: $title (log: $log)" >&2; exit 1; }
}

# archive FOLDER ENTRY: FOLDER/ENTRY, as the reproducible tarball ENTRY.tar.gz.
archive() {
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=u+w,go-w,a+rX \
        --format=gnu -C "$1" -cf - "$2" | gzip -9n >"$files/$2.tar.gz"
}

while IFS=$'\t' read -r arch _ toolchain target rpm_arch _ _ _ baseline; do
    case $arch in '#'* | '') continue ;; esac
    build=$work/$arch
    options=()
    [ "$toolchain" = - ] || options=(--toolchain "$src/cmake/toolchains/$toolchain")
    step "$arch: configure" cmake -S "$src" -B "$build" --preset package "${options[@]}" \
        -DPACKAGE_MAINTAINER="$maintainer" -DPACKAGE_URL="$url"
    [ "$(fact "$build" link)" = musl-static ] || fail "the $arch programs link $(fact "$build" link), not static against musl"
    # The release's facts, from its first build; every file carries its date.
    version=$(fact "$build" version)
    export SOURCE_DATE_EPOCH=$(fact "$build" source_date_epoch)
    step "$arch: build" cmake --build "$build"
    step "$arch: deb" sh -c "cd '$build' && cpack -G DEB"
    deb=$(echo "$build"/digestline-keyspool_*_"$arch".deb)
    cp "$deb" "$files/"
    if [ "$rpm_arch" != - ]; then
        # rpmbuild takes no path with a space: the RPM is made in a temporary folder.
        rpms=$(mktemp -d /tmp/digestline-keyspool-rpm.XXXXXX)
        step "$arch: rpm" sh -c "cd '$build' && cpack -G RPM -B '$rpms'"
        cp "$rpms"/digestline-keyspool-*."$rpm_arch".rpm "$files/"
        rm -rf "$rpms"
    fi
    # The tarball: the programs the .deb carries, the pages, the licences, the changelog and a
    # read-me.
    name=digestline-keyspool-$version-$target
    stage=$work/$arch-tarball/$name
    mkdir -p "$stage/bin" "$stage/share/man/man1" "$stage/share/doc/digestline-keyspool"
    dpkg-deb -x "$deb" "$work/$arch-deb"
    cp "$work/$arch-deb/usr/bin/Digestline" "$work/$arch-deb/usr/bin/Keyspool" "$stage/bin/"
    cp "$build/man/Digestline.1" "$build/man/Keyspool.1" "$stage/share/man/man1/"
    cp "$src/LICENSE" "$src/CHANGELOG.md" "$build/THIRD-PARTY-NOTICES" "$stage/share/doc/digestline-keyspool/"
    sed -e "s|@VERSION@|$version|g" -e "s|@TARGET@|$target|g" -e "s|@ARCH@|$arch|g" -e "s|@BASELINE@|$baseline|g" \
        -e "s|@FILE@|$name.tar.gz|g" -e "s|@NAME@|$name|g" "$src/packaging/README-tarball.txt" >"$stage/README"
    archive "$work/$arch-tarball" "$name"
done <"$src/packaging/targets.tsv"

# The Windows zip: the programs and texts that the zip's install holds, with fixed times and
# modes, in sorted order, without the extra fields that carry owners and local times.
windows=$work/windows
step "windows: configure" cmake -S "$src" -B "$windows" --preset windows -DBUILD_TESTING=OFF
step "windows: build" cmake --build "$windows"
zipname=digestline-keyspool-$version-windows-x86_64
step "windows: install" cmake --install "$windows" --prefix "$work/windows-zip/$zipname"
find "$work/windows-zip" -type f -exec chmod u=rwX,go=rX {} + -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$work/windows-zip" && find "$zipname" -type f | sort | zip -X -D -q -@ "$files/$zipname.zip")

# The source tarball, made only where the tree is a git clone (an export cannot remake it): HEAD as
# git archive writes it, with the settings that change its bytes fixed, and compressed apart (git's
# own gzip differs from gzip's); then beside each download its SBOM (packaging/sbom.py).
if [ -e "$src/.git" ]; then
    git -C "$src" -c tar.umask=0002 -c core.autocrlf=false -c core.eol=lf archive --format=tar \
        --prefix="digestline-keyspool-$version/" HEAD | gzip -9n >"$files/digestline-keyspool-$version.tar.gz"
fi
step "sboms" python3 "$src/packaging/sbom.py" "$work" "$files" "$version" "$url"

cp "$src/CHANGELOG.md" "$files/"
(cd "$files" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum -- >SHA256SUMS)
[ ${#publish[@]} -eq 0 ] || step "publish" bash "$src/packaging/publish.sh" "$files" "${publish[@]}"
mv "$files"/* "$out/"
echo "release: $(ls "$out" | wc -l) files in $out"
