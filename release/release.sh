#!/usr/bin/env bash
# release/release.sh --maintainer "Name <address>" --url URL [--out DIR] [--key FINGERPRINT
#                      [--rehearsal]] [--repo-url URL] [--roots DIR]
#                      [--windows-cert FILE.p12 [--windows-cert-pass FILE]]
#
# Makes every file of a release into DIR: for each Linux target of release/targets.tsv, from one
# build of the package preset (Debian's build flags for that architecture, static against musl), a
# tarball of the stripped programs, the .deb and, for Fedora's and RHEL's architectures, the .rpm;
# the Windows zip, its programs Authenticode-signed first with --windows-cert's code-signing key
# (release/sign-windows.sh; its password the one line of --windows-cert-pass's file); the source
# tarball, from a git clone; the changelog; then the manifest
# (release/manifest.py), which says what each file is and writes beside each download its SBOM,
# and SHA256SUMS; then, with --key, release/publish.sh signs them with that key of GNUPGHOME, one
# of the project's (KEYS) unless --rehearsal, and with --repo-url adds the apt and dnf
# repositories and the packagers' recipes, for that URL. DIR is build/release-files unless given,
# which this script replaces; a DIR given must be new or empty, and receives the files only once
# all are made. Every argument is checked, and a git clone's tracked files against HEAD (which the
# source tarball holds), before anything is written. Every file repeats bit for bit from any clone
# or source export, folder, time zone and umask: every file carries the date of CHANGELOG.md's
# newest entry (or SOURCE_DATE_EPOCH, where set), and every archive has fixed modes, owners and
# order. Needs the packages that CI installs (.ci/stages/packages); work goes to
# build/release-work.
#
# A target of a Debian release other than 12, this machine's (the table's debian: riscv64, of
# Debian 13), is built in an amd64 root of that release, by plain chroot: a copy of the source at
# /src/digestline-keyspool there, built with the root's cmake, cross compiler and musl, and the
# results copied back to build/release-work/ARCH, with the root's path in the file root there
# (the manifest asks that root's dpkg what the link maps name) and the versions of the root's
# packages that bore on the build in build-packages.txt, which the release carries as
# digestline-keyspool-VERSION-ARCH-build-packages.txt. That needs root and mmdebstrap. The root
# is unpacked from the tarball RELEASE-build-ARCH.tar of --roots DIR, made there by mmdebstrap
# where it is missing: two releases given one DIR build with the same packages, and so repeat bit
# for bit. Without --roots, the tarball is made anew in the work folder. The root is removed when
# the release ends.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=release/lib.sh
. "$src/release/lib.sh"
# shellcheck source=release/debian-root.sh
. "$src/release/debian-root.sh"
usage="usage: release/release.sh --maintainer \"Name <address>\" --url URL [--out DIR] [--key FINGERPRINT [--rehearsal]] [--repo-url URL] [--roots DIR] [--windows-cert FILE.p12 [--windows-cert-pass FILE]]"
refuse() {
    echo "release.sh: $*; nothing was written" >&2
    exit 2
}

out="" maintainer="" url="" publish=() roots="" windows_cert="" windows_pass=""
while [ $# -gt 0 ]; do
    case $1 in
    --maintainer | --url | --out | --key | --repo-url | --roots | --windows-cert | --windows-cert-pass)
        [ $# -ge 2 ] || refuse "$1 needs a value ($usage)" ;;&
    --maintainer) maintainer=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --roots) roots=$2; shift 2 ;;
    --windows-cert) windows_cert=$2; shift 2 ;;
    --windows-cert-pass) windows_pass=$2; shift 2 ;;
    --key | --repo-url) publish+=("$1" "$2"); shift 2 ;;
    --rehearsal) publish+=("$1"); shift ;;
    *) refuse "$1 is no option ($usage)" ;;
    esac
done
# Every argument is checked before anything is written: the fields as the packages take them, and
# the signing options as publish.sh takes them.
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || refuse "--maintainer is as: Name <address> (got \"$maintainer\")"
[[ $url =~ ^https?://[^\ ]+$ ]] || refuse "--url is the project's home page, as https://... (got \"$url\")"
[ -z "${SOURCE_DATE_EPOCH:-}" ] || [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
    refuse "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a count of seconds since 1970"
if [ ${#publish[@]} -gt 0 ]; then
    said=$(bash "$src/release/publish.sh" --check "${publish[@]}" 2>&1) || refuse "${said#publish.sh: }"
fi
[ -n "$windows_cert" ] || [ -z "$windows_pass" ] || refuse "--windows-cert-pass needs --windows-cert"
[ -z "$windows_cert" ] || why=$(bash "$src/release/sign-windows.sh" check "$windows_cert" "$windows_pass") || refuse "$why"
if [ -n "$roots" ]; then
    [ ! -e "$roots" ] || [ -d "$roots" ] || refuse "--roots $roots is no folder"
    roots=$(realpath -m -- "$roots")
fi
# The packages come from the work tree, the source tarball from HEAD: they must be the same. A
# source export has no HEAD, and is taken as it is.
if [ -e "$src/.git" ]; then
    git -C "$src" update-index -q --refresh >/dev/null 2>&1 || true
    git -C "$src" diff-index --quiet HEAD -- ||
        refuse "the tracked files differ from HEAD, which the source tarball would hold (git -C '$src' status shows which): commit them, or set them aside"
fi
mapfile -t rooted < <(python3 "$src/release/targets.py" arch debian | awk -F'\t' '$2 != "bookworm" { print $1 }')
if [ ${#rooted[@]} -gt 0 ]; then
    [ "$(id -u)" = 0 ] || refuse "the ${rooted[*]} build runs in a Debian root of its release: release.sh needs root (chroot, mmdebstrap)"
    command -v mmdebstrap >/dev/null || refuse "the ${rooted[*]} build runs in a Debian root that mmdebstrap makes: apt-get install mmdebstrap"
fi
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
roots=${roots:-$work/roots}
# The commit the source is, where there is one: HEAD in a clone (which also makes the source
# tarball: the file clone says so); in an export, what git archive wrote into release/commit
# (export-subst in .gitattributes).
if [ -e "$src/.git" ]; then
    git -C "$src" rev-parse HEAD >"$work/commit"
    : >"$work/clone"
elif ! grep -q 'Format:' "$src/release/commit"; then
    cp "$src/release/commit" "$work/commit"
fi

# step TITLE COMMAND...: runs the command with its output in the work folder's log, which is
# shown when it fails.
step() {
    local title=$1 log
    shift
    log="$work/$(tr -c 'A-Za-z0-9\n' - <<<"$title").log"
    echo "release: $title"
    "$@" >"$log" 2>&1 || { tail -n 40 "$log"; echo "release: FAILED: $title (log: $log)" >&2; exit 1; }
}

# archive FOLDER ENTRY: FOLDER/ENTRY, as the reproducible tarball ENTRY.tar.gz.
archive() {
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=u+w,go-w,a+rX \
        --format=gnu -C "$1" -cf - "$2" | gzip -9n >"$files/$2.tar.gz"
}

# The roots of other Debian releases that this release unpacked, removed at its end, and the RPM's
# temporary folder, whatever failed.
unpacked=() rpms=""
cleanup() {
    local root
    for root in "${unpacked[@]}"; do
        root_remove "$root"
    done
    [ -z "$rpms" ] || rm -rf "$rpms"
}
trap cleanup EXIT

# root_build RELEASE ARCH TRIPLE BUILD: ARCH configured, built and packaged in an amd64 root of
# that Debian release, from a copy of the source at a fixed path there, with the builder's flags;
# then into BUILD what the rest of the release reads: the .deb, link maps, facts, pages and
# notices, the root's path and the versions of its packages that bore on the build.
root_build() {
    local release=$1 arch=$2 triple=$3 build=$4 copy=/src/digestline-keyspool name root
    local inside=$copy/build/release-work/$arch environment=(TZ=UTC LC_ALL=C.UTF-8)
    step "$arch: the Debian $release root" build_root_tarball "$roots" "$release" "$arch" "$triple"
    root=$work/root-$release-$arch
    unpacked+=("$root")
    step "$arch: the Debian $release root, unpacked" root_unpack "$(build_root_file "$roots" "$release" "$arch")" "$root"
    mkdir -p "$root$copy"
    tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$root$copy" -xf -
    for name in $(compgen -e); do
        case $name in SOURCE_DATE_EPOCH | CPPFLAGS | CXXFLAGS | LDFLAGS | DEB_*) environment+=("$name=${!name}") ;; esac
    done
    step "$arch: configure in the $release root" root_run "$root" "${environment[@]}" cmake -S "$copy" -B "$inside" \
        --preset package --toolchain "$copy/cmake/toolchains/release-target.cmake" -DRELEASE_TARGET="$arch" \
        -DPACKAGE_MAINTAINER="$maintainer" -DPACKAGE_URL="$url"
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
while IFS=$'\t' read -r -u 3 arch triple kind debian target rpm_arch baseline; do
    build=$work/$arch
    if [ "$debian" != bookworm ]; then
        root_build "$debian" "$arch" "$triple" "$build"
    else
        options=()
        [ "$kind" = host ] || options=(--toolchain "$src/cmake/toolchains/release-target.cmake" -DRELEASE_TARGET="$arch")
        step "$arch: configure" cmake -S "$src" -B "$build" --preset package "${options[@]}" \
            -DPACKAGE_MAINTAINER="$maintainer" -DPACKAGE_URL="$url"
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
done 3< <(python3 "$src/release/targets.py" arch triple build debian tarball rpm baseline)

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
# own gzip differs from gzip's).
if [ -e "$src/.git" ]; then
    git -C "$src" -c tar.umask=0002 -c core.autocrlf=false -c core.eol=lf archive --format=tar \
        --prefix="digestline-keyspool-$version/" HEAD | gzip -9n >"$files/digestline-keyspool-$version.tar.gz"
fi
cp "$src/CHANGELOG.md" "$files/"
# The manifest says what each file is, the SBOMs beside the downloads, and SHA256SUMS.
step "manifest, SBOMs and SHA256SUMS" python3 "$src/release/manifest.py" make "$work" "$files" "$url"
[ ${#publish[@]} -eq 0 ] || step "publish" bash "$src/release/publish.sh" "$files" "${publish[@]}"
mv "$files"/* "$out/"
echo "release: $(find "$out" -mindepth 1 -maxdepth 1 -printf x | wc -c) files in $out"
