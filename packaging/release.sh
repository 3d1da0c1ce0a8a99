#!/usr/bin/env bash
# packaging/release.sh --maintainer "Name <address>" --url URL [--out DIR]
#
# Makes every file of a release into DIR (build/release-files unless given): for each Linux target
# of packaging/targets.tsv, from one build of the package preset (Debian's build flags for that
# architecture, static against musl), a tarball of the stripped programs, the .deb and, for
# Fedora's and RHEL's architectures, the .rpm; the Windows zip; and SHA256SUMS over them all.
# Every file repeats bit for bit from any clone, folder and time zone: SOURCE_DATE_EPOCH is the
# last commit's (the changelog's date outside a git clone), and every archive has fixed times,
# owners and order. Needs the packages that .ci/run installs; work goes to build/release-work.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$src/build/release-files
maintainer="" url=""
while [ $# -gt 0 ]; do
    case $1 in
    --maintainer) maintainer=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: packaging/release.sh --maintainer \"Name <address>\" --url URL [--out DIR]" >&2; exit 2 ;;
    esac
done
[ -n "$maintainer" ] && [ -n "$url" ] || { echo "release.sh: --maintainer and --url are needed" >&2; exit 2; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || true)
    if [ -z "$SOURCE_DATE_EPOCH" ]; then
        SOURCE_DATE_EPOCH=$(date -u -d "$(sed -n 's/^ -- .*  \([A-Z][a-z][a-z], \)/\1/p' "$src/packaging/changelog.in")" +%s)
    fi
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
version=$(sed -n 's/^project(DigestlineKeyspool VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
work=$src/build/release-work
rm -rf "$work" "$out"
mkdir -p "$work" "$out"

# step TITLE COMMAND...: runs the command with its output in the work folder's log, which is
# shown when it fails.
step() {
    local title=$1 log
    shift
    log="$work/$(echo "$title" | tr -c 'A-Za-z0-9\n' -).log"
    echo "release: $title"
    "$@" >"$log" 2>&1 || { tail -n 40 "$log"; echo "release: FAILED: $title (log: $log)" >&2; exit 1; }
}

# archive FOLDER ENTRY: FOLDER/ENTRY, as the reproducible tarball ENTRY.tar.gz in the output.
archive() {
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=u+w,go-w,a+rX \
        --format=gnu -C "$1" -cf - "$2" | gzip -9n >"$out/$2.tar.gz"
}

while IFS=$'\t' read -r arch triple toolchain target rpm_arch machine float qemu baseline; do
    case $arch in '#'* | '') continue ;; esac
    build=$work/$arch
    options=()
    [ "$toolchain" = - ] || options=(--toolchain "$src/cmake/toolchains/$toolchain")
    step "$arch: configure" cmake -S "$src" -B "$build" --preset package "${options[@]}" \
        -DPACKAGE_MAINTAINER="$maintainer" -DPACKAGE_URL="$url"
    grep -q -- "-- Linux programs: static, against musl" "$work/$arch--configure.log" ||
        { echo "release: the $arch programs are not static against musl" >&2; exit 1; }
    step "$arch: build" cmake --build "$build"
    step "$arch: deb" sh -c "cd '$build' && cpack -G DEB"
    deb=$(echo "$build"/digestline-keyspool_*_"$arch".deb)
    cp "$deb" "$out/"
    if [ "$rpm_arch" != - ]; then
        # rpmbuild takes no path with a space: the RPM is made in a temporary folder.
        rpms=$(mktemp -d /tmp/digestline-keyspool-rpm.XXXXXX)
        step "$arch: rpm" sh -c "cd '$build' && cpack -G RPM -B '$rpms'"
        cp "$rpms"/digestline-keyspool-*."$rpm_arch".rpm "$out/"
        rm -rf "$rpms"
    fi
    # The tarball: the programs the .deb carries, the pages, the licences and a read-me.
    name=digestline-keyspool-$version-$target
    stage=$work/$arch-tarball/$name
    mkdir -p "$stage/bin" "$stage/share/man/man1" "$stage/share/doc/digestline-keyspool"
    dpkg-deb -x "$deb" "$work/$arch-deb"
    cp "$work/$arch-deb/usr/bin/Digestline" "$work/$arch-deb/usr/bin/Keyspool" "$stage/bin/"
    cp "$build/man/Digestline.1" "$build/man/Keyspool.1" "$stage/share/man/man1/"
    cp "$src/LICENSE" "$build/THIRD-PARTY-NOTICES" "$stage/share/doc/digestline-keyspool/"
    sed -e "s|@VERSION@|$version|g" -e "s|@TARGET@|$target|g" -e "s|@ARCH@|$arch|g" -e "s|@BASELINE@|$baseline|g" \
        -e "s|@FILE@|$name.tar.gz|g" "$src/packaging/README-tarball.txt" >"$stage/README"
    archive "$work/$arch-tarball" "$name"
done <"$src/packaging/targets.tsv"

# The Windows zip: the programs and texts that the zip's install holds, with fixed times, in
# sorted order, without the extra fields that carry owners and local times.
windows=$work/windows
step "windows: configure" cmake -S "$src" -B "$windows" --preset windows -DBUILD_TESTING=OFF
step "windows: build" cmake --build "$windows"
zipname=digestline-keyspool-$version-windows-x86_64
step "windows: install" cmake --install "$windows" --prefix "$work/windows-zip/$zipname"
find "$work/windows-zip" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$work/windows-zip" && find "$zipname" -type f | sort | zip -X -D -q -@ "$out/$zipname.zip")

(cd "$out" && sha256sum -- * >SHA256SUMS)
echo "release: $(ls "$out" | wc -l) files in $out"
