#!/usr/bin/env bash
# packaging/check-release.sh DIR: proves every file that packaging/release.sh made in DIR as its
# user would take it, and fails at the first that does not hold:
# - SHA256SUMS, with sha256sum -c, over exactly the files there (published or not: the
#   repositories' folders and SHA256SUMS.asc aside);
# - each .deb: its Architecture and Static-Built-Using; its programs of that architecture (ELF
#   machine, an ARM program's float ABI), static against musl, and giving known answers under
#   qemu at the architecture's baseline CPU; lintian without an error or a warning;
# - each .rpm: its ARCH, the .deb's programs, no system folder or lintian override owned, rpmlint
#   with packaging/rpmlint.toml, and installed into a scratch root (rpm --root), run there and
#   removed;
# - each tarball: the .deb's programs, installed into a scratch ~/.local and removed again with
#   the commands of its own read-me, its pages read by man;
# - the zip: its files, and its programs run under wine where wine is here.
# It first shows that its own check of a package fails where it should: armhf programs in an
# armel package, which lintian passes and which die with SIGILL on an ARMv5TE.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath "$1")
work=$src/build/check-release
rm -rf "$work"
mkdir -p "$work"
abc=a9993e364706816aba3e25717850c26c9cd0d89d
rfc6229=ff25b58995996707e51fbdf08b34d875
key=$(printf '\1\2\3\4\5')
version=$(sed -n 's/^project(DigestlineKeyspool VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# programs WHAT MACHINE FLOAT QEMU DIR: whether DIR's Digestline and Keyspool are static musl
# programs of that machine and float ABI that give known answers under QEMU; says why not.
programs() {
    local what=$1 machine=$2 float=$3 qemu=$4 bin=$5 program got
    for program in "$bin/Digestline" "$bin/Keyspool"; do
        got=$(readelf -hW "$program" | sed -n 's/^ *Machine: *//p')
        [ "$got" = "$machine" ] || { echo "$what: $(basename "$program") is for $got, not $machine"; return 1; }
        if [ "$float" != - ] && ! readelf -hW "$program" | grep -q "Flags:.*, $float ABI"; then
            echo "$what: $(basename "$program") is not of the $float ABI: $(readelf -hW "$program" | grep Flags:)"
            return 1
        fi
        if readelf -lW "$program" | grep -q INTERP || readelf -VW "$program" | grep -q GLIBC ||
            readelf -nW "$program" | grep -q NT_GNU_ABI_TAG; then
            echo "$what: $(basename "$program") is not a static musl program"
            return 1
        fi
    done
    got=$($qemu "$bin/Digestline" abc 2>&1) || { echo "$what: Digestline under $qemu failed ($?): $got"; return 1; }
    [ "$got" = "$abc" ] || { echo "$what: Digestline abc under $qemu gave $got"; return 1; }
    got=$($qemu "$bin/Keyspool" "$key" 16 4096 2>&1) || { echo "$what: Keyspool under $qemu failed ($?): $got"; return 1; }
    [ "$got" = "$rfc6229" ] || { echo "$what: Keyspool under $qemu gave $got"; return 1; }
}

# deb FILE ARCH TRIPLE MACHINE FLOAT QEMU: whether the package holds what its fields say; says why not.
deb() {
    local file=$1 arch=$2 triple=$3 machine=$4 float=$5 qemu=$6 unpacked libgcc musl got
    unpacked=$work/unpacked-$(basename "$file" .deb)
    got=$(dpkg-deb -f "$file" Architecture)
    [ "$got" = "$arch" ] || { echo "$(basename "$file"): Architecture $got, not $arch"; return 1; }
    libgcc=$(dpkg-query -S "$(realpath "$("$triple-gcc" -print-libgcc-file-name)")" | cut -d: -f1)
    libgcc=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$libgcc")
    musl=$(dpkg-query -W -f='${source:Version}' "musl-dev:$arch")
    got=$(dpkg-deb -f "$file" Static-Built-Using)
    [ "$got" = "musl (= $musl), $libgcc" ] || { echo "$(basename "$file"): Static-Built-Using is '$got'"; return 1; }
    rm -rf "$unpacked"
    dpkg-deb -x "$file" "$unpacked"
    programs "$(basename "$file")" "$machine" "$float" "$qemu" "$unpacked/usr/bin"
}

# The check of a package, checked: armhf programs in an armel package must fail it, on their
# float ABI, and die on an ARMv5TE whatever the check.
row() { awk -F'\t' -v arch="$1" '$1 == arch' "$src/packaging/targets.tsv"; }
IFS=$'\t' read -r _ triple _ _ _ machine float qemu _ <<<"$(row armel)"
wrong=$work/wrong
dpkg-deb -R "$dir/digestline-keyspool_${version}_armel.deb" "$wrong"
dpkg-deb -x "$dir/digestline-keyspool_${version}_armhf.deb" "$work/armhf-programs"
cp "$work/armhf-programs/usr/bin/Digestline" "$work/armhf-programs/usr/bin/Keyspool" "$wrong/usr/bin/"
dpkg-deb --root-owner-group -b "$wrong" "$work/wrong_armel.deb" >/dev/null
said=$(deb "$work/wrong_armel.deb" armel "$triple" "$machine" "$float" "$qemu") &&
    fail "armhf programs in an armel package passed the package check"
case $said in *"not of the soft-float ABI"*) ;; *) fail "armhf programs in an armel package failed the check for another reason: $said" ;; esac
echo "check-release: armhf programs in an armel package fail the check: $said"
status=0
$qemu "$work/armhf-programs/usr/bin/Digestline" abc >/dev/null 2>&1 || status=$?
[ "$status" = 132 ] || fail "the armhf Digestline under $qemu exited with $status, not 132 (SIGILL)"
echo "check-release: and the armhf Digestline dies with SIGILL under $qemu"

(cd "$dir" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c SHA256SUMS in $dir"
listed=$(cut -c67- "$dir/SHA256SUMS" | sort | tr '\n' ' ')
# Its top-level files but itself and its signature: a published folder's repositories are not listed.
present=$(cd "$dir" && find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n' | sort | tr '\n' ' ')
[ "$listed" = "$present" ] || fail "SHA256SUMS lists '$listed', the folder holds '$present'"
echo "check-release: SHA256SUMS holds for every file"

# rpmlint checks a signed RPM against rpm's keys: those of an rpm database of its own, which holds
# the release's key where packaging/publish.sh signed the folder.
rpm_home=$work/rpm-home
mkdir -p "$rpm_home"
echo "%_dbpath $rpm_home/rpmdb" >"$rpm_home/.rpmmacros"
if [ -f "$dir/digestline-keyspool-archive-keyring.asc" ]; then
    HOME=$rpm_home rpm --import "$dir/digestline-keyspool-archive-keyring.asc"
fi

while IFS=$'\t' read -r arch triple _ target rpm_arch machine float qemu _; do
    case $arch in '#'* | '') continue ;; esac
    file=$dir/digestline-keyspool_${version}_$arch.deb
    said=$(deb "$file" "$arch" "$triple" "$machine" "$float" "$qemu") || fail "$said"
    lintian --fail-on error,warning "$file" >"$work/lintian-$arch.log" 2>&1 || { cat "$work/lintian-$arch.log"; fail "lintian on $file"; }
    programs_of_deb=$work/unpacked-$(basename "$file" .deb)/usr/bin

    # The tarball, as its read-me says to install and remove it, in a home of its own.
    name=digestline-keyspool-$version-$target
    home=$work/home-$arch
    mkdir -p "$home/.local"
    readme=$(tar -xzOf "$dir/$name.tar.gz" "$name/README")
    install=$(echo "$readme" | grep '^  tar -xzf ' | sed 's/^  //')
    remove=$(echo "$readme" | grep '^  tar -tzf ' | sed 's/^  //')
    [ -n "$install" ] && [ -n "$remove" ] || fail "$name's read-me gives no install or no removal command"
    (cd "$dir" && HOME=$home sh -c "$install") || fail "$name: $install"
    for program in Digestline Keyspool; do
        cmp -s "$home/.local/bin/$program" "$programs_of_deb/$program" || fail "$name's $program is not the .deb's"
    done
    said=$(programs "$name" "$machine" "$float" "$qemu" "$home/.local/bin") || fail "$said"
    MANPATH=$home/.local/share/man man Digestline 2>/dev/null | head -n 1 | grep -q '^DIGESTLINE(1)' ||
        fail "$name: man finds no Digestline page in ~/.local/share/man"
    (cd "$dir" && HOME=$home sh -c "$remove") || fail "$name: $remove"
    left=$(find "$home/.local" -type f)
    [ -z "$left" ] || fail "$name: the read-me's removal left $left"

    if [ "$rpm_arch" != - ]; then
        file=$dir/digestline-keyspool-$version-1.$rpm_arch.rpm
        got=$(rpm -qp --qf '%{ARCH}' "$file")
        [ "$got" = "$rpm_arch" ] || fail "$(basename "$file"): ARCH $got, not $rpm_arch"
        # Its own files and folders alone: no system folder, no lintian override.
        owned=$(rpm -qp --qf '[%{FILENAMES}\n]' "$file")
        for path in /usr /usr/bin /usr/share /usr/share/man /usr/share/man/man1 /usr/share/doc /usr/share/lintian \
            /usr/share/lintian/overrides /usr/share/lintian/overrides/digestline-keyspool; do
            ! echo "$owned" | grep -qx "$path" || fail "$(basename "$file") owns $path"
        done
        HOME=$rpm_home rpmlint -c "$src/packaging/rpmlint.toml" "$file" >"$work/rpmlint-$arch.log" 2>&1 &&
            grep -q ' 0 errors, 0 warnings' "$work/rpmlint-$arch.log" || { cat "$work/rpmlint-$arch.log"; fail "rpmlint on $file"; }
        # Installed into a scratch root as its user would install it; a foreign one needs
        # --ignorearch, which the ARCH check above makes up for.
        root=$work/rpm-root-$arch
        mkdir -p "$root"
        rpm --root "$root" --initdb
        rpm --root "$root" -i --ignorearch "$file" || fail "rpm -i $file"
        for program in Digestline Keyspool; do
            cmp -s "$root/usr/bin/$program" "$programs_of_deb/$program" || fail "$(basename "$file")'s $program is not the .deb's"
        done
        said=$(programs "$(basename "$file")" "$machine" "$float" "$qemu" "$root/usr/bin") || fail "$said"
        rpm --root "$root" -e digestline-keyspool || fail "rpm -e digestline-keyspool"
        [ ! -e "$root/usr/bin/Digestline" ] && [ ! -e "$root/usr/share/man/man1/Digestline.1.gz" ] ||
            fail "rpm -e left the programs or pages in $root"
    fi
    echo "check-release: $arch: .deb, tarball$([ "$rpm_arch" = - ] || echo ", .rpm") proven under $qemu"
done <"$src/packaging/targets.tsv"

zip=$dir/digestline-keyspool-$version-windows-x86_64.zip
files=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
[ "$files" = "Digestline.exe Digestline.txt Keyspool.exe Keyspool.txt LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt " ] ||
    fail "the zip holds $files"
if command -v wine >/dev/null; then
    unzip -q "$zip" -d "$work/zip"
    exe=$work/zip/digestline-keyspool-$version-windows-x86_64
    got=$(sh "$src/cmake/toolchains/wine.sh" "$work/wineprefix" "$exe/Digestline.exe" abc | tr -d '\r')
    [ "$got" = "$abc" ] || fail "the zip's Digestline.exe abc gave $got"
    got=$(sh "$src/cmake/toolchains/wine.sh" "$work/wineprefix" "$exe/Keyspool.exe" "$key" 16 4096 | tr -d '\r')
    [ "$got" = "$rfc6229" ] || fail "the zip's Keyspool.exe gave $got"
    WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null || true
    echo "check-release: the zip's programs run under wine"
fi
echo "check-release: every file in $dir holds"
