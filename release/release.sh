#!/usr/bin/env bash
# release/release.sh --maintainer "Name <address>" --url URL [--out DIR] [--key FINGERPRINT]
#                      [--repo-url URL] [--build-root DIR] [--windows-cert FILE.p12 [--windows-cert-pass FILE]]
#
# Makes every file of a release into DIR: for each Linux target of release/targets.tsv, from one
# build of the package preset (Debian's build flags for that architecture, static against musl), a
# tarball of the stripped programs, the .deb and, for Fedora's and RHEL's architectures, the .rpm;
# the Windows zip; the source tarball, from a git clone; beside each of these its SBOM; the
# changelog; and SHA256SUMS over them all; then, with --key or --repo-url, release/publish.sh
# signs them with that key of GNUPGHOME and adds the apt and dnf repositories to be served from
# that URL. DIR is build/release-files unless
# given, which this script replaces; a DIR given must be new or empty, and receives the files only
# once all are made. Every file repeats bit for bit from any clone or source export, folder, time
# zone and umask: every file carries the date of CHANGELOG.md's newest entry (or SOURCE_DATE_EPOCH,
# where set), and every archive has fixed modes, owners and order. Needs the packages that CI
# installs (.ci/stages/packages); work goes to build/release-work.
#
# A target of a Debian release other than 12, this machine's (targets.tsv's last field: riscv64,
# of Debian 13), is built in an amd64 root of that release, by plain chroot: a copy of the source
# at /src/digestline-keyspool there, built with the root's cmake, cross compiler and musl, and
# the results copied back to build/release-work/ARCH, with the root's path in the file root
# there (check-release.sh and sbom.py ask that root's dpkg what the link maps name) and the
# versions of the root's packages that bore on the build in build-packages.txt, which the release
# carries as digestline-keyspool-VERSION-ARCH-build-packages.txt. That needs root and
# debootstrap. The root is --build-root's DIR, made there unless it is one already, so that two
# releases share it (and so repeat bit for bit), and left for the caller to remove with rm -rf
# (its /proc is mounted only while release.sh runs); without it, build/release-work/root-RELEASE,
# which stays for check-release.sh until the next release replaces the work folder.
#
# With --windows-cert, the zip's two programs are Authenticode-signed first (release/sign-windows.sh)
# with that PKCS#12 file's code-signing key, whose password is --windows-cert-pass's file.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=release/lib.sh
. "$src/release/lib.sh"
# shellcheck source=release/debian-root.sh
. "$src/release/debian-root.sh"
usage="usage: release/release.sh --maintainer \"Name <address>\" --url URL [--out DIR] [--key FINGERPRINT] [--repo-url URL] [--build-root DIR] [--windows-cert FILE.p12 [--windows-cert-pass FILE]]"
refuse() {
    echo "release.sh: $*; nothing was written" >&2
    exit 2
}

out="" maintainer="" url="" publish=() build_root="" windows_cert="" windows_pass=""
while [ $# -gt 0 ]; do
    case $1 in
    --maintainer | --url | --out | --key | --repo-url | --build-root | --windows-cert | --windows-cert-pass)
        [ $# -ge 2 ] || refuse "$1 needs a value ($usage)" ;;&
    --maintainer) maintainer=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build-root) build_root=$2; shift 2 ;;
    --windows-cert) windows_cert=$2; shift 2 ;;
    --windows-cert-pass) windows_pass=$2; shift 2 ;;
    --key | --repo-url) publish+=("$1" "$2"); shift 2 ;;
    *) refuse "$1 is no option ($usage)" ;;
    esac
done
# Every argument is checked before anything is written: the fields as the packages take them.
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || refuse "--maintainer is as: Name <address> (got \"$maintainer\")"
[[ $url =~ ^https?://[^\ ]+$ ]] || refuse "--url is the project's home page, as https://... (got \"$url\")"
[ -z "${SOURCE_DATE_EPOCH:-}" ] || [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
    refuse "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a count of seconds since 1970"
if [ -n "$build_root" ]; then
    [ ! -e "$build_root" ] || [ -f "$build_root/etc/os-release" ] || { [ -d "$build_root" ] && [ -z "$(ls -A "$build_root")" ]; } ||
        refuse "--build-root $build_root is neither new, empty nor a Debian root"
    [[ $build_root = /* ]] || build_root=$PWD/$build_root
fi
[ -n "$windows_cert" ] || [ -z "$windows_pass" ] || refuse "--windows-cert-pass needs --windows-cert"
[ -z "$windows_cert" ] || why=$(bash "$src/release/sign-windows.sh" check "$windows_cert" "$windows_pass") || refuse "$why"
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
# A root that a killed release left goes as any root goes: never through what is mounted.
work_anew "$work"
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

# The roots of other Debian releases that this release mounted /proc in, unmounted at its end,
# and the RPM's temporary folder removed, whatever failed.
mounted=() rpms=""
trap 'for root in "${mounted[@]}"; do umount "$root/proc" || true; done; [ -z "$rpms" ] || rm -rf "$rpms"' EXIT

# ready_root RELEASE ARCH TRIPLE: the root of that Debian release to build ARCH in, with the
# packages that the build needs, in $root: --build-root's, or the work folder's; made where it
# is new, its packages installed where it lacks any (a root that has them all is used as it is,
# without apt-get update, so that two releases build with the same packages).
ready_root() {
    local release=$1 arch=$2 triple=$3 package missing=()
    local packages=(cmake ninja-build dpkg-dev file gzip qemu-user "g++-$triple" "musl-dev:$arch")
    root=${build_root:-$work/root-$release}
    [ "$(id -u)" = 0 ] || fail "the $arch build runs in a Debian $release root: release.sh needs root (chroot, debootstrap)"
    if [ ! -e "$root/etc/os-release" ]; then
        step "$release root: debootstrap" root_make "$root" "$release"
    else
        grep -qx "VERSION_CODENAME=$release" "$root/etc/os-release" || fail "$root is no Debian $release root"
        # A killed release's mount, too, is undone at the end.
        mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
    fi
    mounted+=("$root")
    for package in "${packages[@]}"; do
        # shellcheck disable=SC2016 # dpkg's format, not the shell's
        [[ $(root_run "$root" dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == *"install ok installed"* ]] || missing+=("$package")
    done
    # shellcheck disable=SC2016 # the $1 and $@ are the root's sh's
    [ ${#missing[@]} -eq 0 ] || step "$release root: packages" root_run "$root" sh -ec '
        dpkg --add-architecture "$1"
        shift
        apt-get update -q
        apt-get install -y -q --no-install-recommends "$@"
        apt-get clean' sh "$arch" "${missing[@]}"
}

# root_build RELEASE ARCH TRIPLE TOOLCHAIN BUILD: ARCH configured, built and packaged in the root
# of that release, from a copy of the source at a fixed path there, with the builder's flags;
# then into BUILD what the rest of the release reads: the .deb, link maps, facts, pages and
# notices, the root's path and the versions of its packages that bore on the build.
root_build() {
    local release=$1 arch=$2 triple=$3 toolchain=$4 build=$5 copy=/src/digestline-keyspool name
    local inside=$copy/build/release-work/$arch environment=(TZ=UTC LC_ALL=C.UTF-8)
    ready_root "$release" "$arch" "$triple"
    rm -rf --one-file-system "${root:?}$copy"
    mkdir -p "$root$copy"
    tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$root$copy" -xf -
    for name in $(compgen -e); do
        case $name in SOURCE_DATE_EPOCH | CPPFLAGS | CXXFLAGS | LDFLAGS | DEB_*) environment+=("$name=${!name}") ;; esac
    done
    step "$arch: configure in the $release root" root_run "$root" "${environment[@]}" cmake -S "$copy" -B "$inside" \
        --preset package --toolchain "$copy/cmake/toolchains/$toolchain" -DPACKAGE_MAINTAINER="$maintainer" -DPACKAGE_URL="$url"
    step "$arch: build in the $release root" root_run "$root" "${environment[@]}" cmake --build "$inside"
    step "$arch: deb in the $release root" root_run "$root" "${environment[@]}" env -C "$inside" cpack -G DEB
    mkdir -p "$build"
    cp -R "$root$inside"/*.deb "$root$inside"/*.map "$root$inside"/facts.txt "$root$inside"/man \
        "$root$inside"/THIRD-PARTY-NOTICES "$build/"
    echo "$root" >"$build/root"
    # The compiler, binutils, libgcc, musl and the build's tools, as dpkg names them.
    # shellcheck disable=SC2016 # dpkg's format, not the shell's
    root_run "$root" dpkg-query -W -f='${binary:Package} ${Version}\n' | LC_ALL=C sort |
        grep -E "^(cmake|ninja-build|dpkg-dev|file|gzip|(cpp|gcc|g\+\+)-[0-9]+-$triple|binutils-$triple|libgcc-[0-9]+-dev-$arch-cross|musl(-dev)?:$arch) " \
        >"$build/build-packages.txt"
}

# The table on a descriptor of its own: the commands in the loop read no line of it.
while IFS=$'\t' read -r -u 3 arch triple toolchain target rpm_arch _ _ _ baseline debian; do
    case $arch in '#'* | '') continue ;; esac
    build=$work/$arch
    if [ "$debian" = bookworm ]; then
        options=()
        [ "$toolchain" = - ] || options=(--toolchain "$src/cmake/toolchains/$toolchain")
        step "$arch: configure" cmake -S "$src" -B "$build" --preset package "${options[@]}" \
            -DPACKAGE_MAINTAINER="$maintainer" -DPACKAGE_URL="$url"
    else
        root_build "$debian" "$arch" "$triple" "$toolchain" "$build"
    fi
    [ "$(fact "$build" link)" = musl-static ] || fail "the $arch programs link $(fact "$build" link), not static against musl"
    # The release's facts, which every build gives alike; every file carries its date.
    version=$(fact "$build" version)
    SOURCE_DATE_EPOCH=$(fact "$build" source_date_epoch)
    export SOURCE_DATE_EPOCH
    if [ "$debian" = bookworm ]; then
        step "$arch: build" cmake --build "$build"
        step "$arch: deb" env -C "$build" cpack -G DEB
    else
        cp "$build/build-packages.txt" "$files/digestline-keyspool-$version-$arch-build-packages.txt"
    fi
    deb=$(echo "$build"/digestline-keyspool_*_"$arch".deb)
    cp "$deb" "$files/"
    if [ "$rpm_arch" != - ]; then
        # rpmbuild takes no path with a space: the RPM is made in a temporary folder.
        rpms=$(mktemp -d /tmp/digestline-keyspool-rpm.XXXXXX)
        step "$arch: rpm" env -C "$build" cpack -G RPM -B "$rpms"
        cp "$rpms"/digestline-keyspool-*."$rpm_arch".rpm "$files/"
        rm -rf "$rpms"
        rpms=""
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
        -e "s|@FILE@|$name.tar.gz|g" -e "s|@NAME@|$name|g" "$src/release/packages/README-tarball.txt" >"$stage/README"
    archive "$work/$arch-tarball" "$name"
done 3<"$src/release/targets.tsv"

# The Windows zip: the programs and texts that the zip's install holds, with fixed times and
# modes, in sorted order, without the extra fields that carry owners and local times.
windows=$work/windows
step "windows: configure" cmake -S "$src" -B "$windows" --preset windows -DBUILD_TESTING=OFF
step "windows: build" cmake --build "$windows"
zipname=digestline-keyspool-$version-windows-x86_64
step "windows: install" cmake --install "$windows" --prefix "$work/windows-zip/$zipname"
[ -z "$windows_cert" ] || step "windows: sign" bash "$src/release/sign-windows.sh" sign "$windows_cert" "$windows_pass" "$url" \
    "$work/windows-zip/$zipname"/*.exe
find "$work/windows-zip" -type f -exec chmod u=rwX,go=rX {} + -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$work/windows-zip" && find "$zipname" -type f | sort | zip -X -D -q -@ "$files/$zipname.zip")

# The source tarball, made only where the tree is a git clone (an export cannot remake it): HEAD as
# git archive writes it, with the settings that change its bytes fixed, and compressed apart (git's
# own gzip differs from gzip's); then beside each download its SBOM (release/sbom.py).
if [ -e "$src/.git" ]; then
    git -C "$src" -c tar.umask=0002 -c core.autocrlf=false -c core.eol=lf archive --format=tar \
        --prefix="digestline-keyspool-$version/" HEAD | gzip -9n >"$files/digestline-keyspool-$version.tar.gz"
fi
step "sboms" python3 "$src/release/sbom.py" "$work" "$files" "$version" "$url"

cp "$src/CHANGELOG.md" "$files/"
(cd "$files" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum --) >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$files/"
[ ${#publish[@]} -eq 0 ] || step "publish" bash "$src/release/publish.sh" "$files" "${publish[@]}"
mv "$files"/* "$out/"
echo "release: $(find "$out" -mindepth 1 -maxdepth 1 -printf x | wc -c) files in $out"
