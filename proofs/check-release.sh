#!/usr/bin/env bash
# proofs/check-release.sh DIR: proves every file that release/release.sh made in DIR as its user
# would take it, each known by the folder's manifest (manifest.json), and fails at the first that
# does not hold, or where a tool it needs is missing:
# - the manifest against the folder, and SHA256SUMS, with sha256sum -c, over exactly the files its
#   rule names (release/manifest.py check);
# - each .deb: its Architecture, its changelog's version, and Static-Built-Using against the
#   Debian sources that the manifest says its programs link; its programs of that architecture
#   (ELF machine, an ARM program's Tag_CPU_arch and float ABI), static against musl, giving known
#   answers under qemu at the architecture's baseline CPU and at every other CPU the table names;
#   lintian without an error or a warning;
# - each .rpm: its ARCH, build host, changelog, licences, what it declares bundled, the .deb's
#   programs, no system folder or lintian override owned, rpmlint with proofs/rpmlint.toml, and
#   installed into a scratch root (rpm --root), run there and removed;
# - each tarball: its entries in order, the .deb's programs, installed into a new home and removed
#   again with the commands of its own read-me, as written, with GNU's tools and with busybox's
#   alone, its pages read by man through the MANPATH it gives;
# - the zip: its files, its texts ASCII or UTF-8 with the BOM, its programs' version resources and
#   read-me (proofs/check-windows-zip.sh), and its programs run under wine.
# It first shows that its own check of a package fails where it should: ARMv7 programs, built
# here with Debian's armhf compiler, in the armhf package, which lintian passes and which die with
# SIGILL on the ARMv6 of a Raspberry Pi 1 or Zero.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=proofs/lib.sh
. "$src/proofs/lib.sh"
[ $# -eq 1 ] || fail "usage: proofs/check-release.sh DIR"
dir=$(realpath "$1")
work=$src/build/check-release
missing=""
for tool in lintian rpm rpmlint dpkg-deb dpkg-query readelf qemu-arm qemu-aarch64 qemu-i386 qemu-ppc64le qemu-s390x \
    qemu-mips64el qemu-riscv64 qemu-x86_64 wine unzip busybox man sha256sum; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
[ -z "$missing" ] || fail "check-release.sh needs:$missing"
rm -rf "$work"
mkdir -p "$work"
manifest() { python3 "$src/release/manifest.py" "$@"; }
targets() { python3 "$src/release/targets.py" "$@"; }
why=$(manifest check "$dir" 2>&1) || fail "$why"
version=$(manifest build "$dir" version)

# programs WHAT MACHINE FLOAT BASELINE RUNNERS DIR: whether DIR's Digestline and Keyspool are
# static musl programs of that machine, float ABI and (on ARM) the architecture that the
# baseline's first word names, that give known answers under each of RUNNERS ("|" between them,
# "native" for none); says why not. Tag_CPU_arch is the most that any linked object asks for;
# Tag_THUMB_ISA_use is not looked at, since musl's atomics, chosen at run time, set it.
programs() {
    local what=$1 machine=$2 float=$3 baseline=$4 runners=$5 bin=$6 program got want runner list
    for program in "$bin/Digestline" "$bin/Keyspool"; do
        got=$(readelf -hW "$program" | sed -n 's/^ *Machine: *//p')
        [ "$got" = "$machine" ] || { echo "$what: $(basename "$program") is for $got, not $machine"; return 1; }
        if [ "$machine" = ARM ]; then
            want=${baseline%%[ ,]*}
            got=$(readelf -AW "$program" | sed -n 's/^ *Tag_CPU_arch: *//p')
            [ "$got" = "${want#ARM}" ] ||
                { echo "$what: $(basename "$program") is for ARM $got (Tag_CPU_arch), not ${want#ARM}"; return 1; }
        fi
        got=$(readelf -hW "$program")
        if [ "$float" != - ] && ! grep -q "Flags:.*, $float ABI" <<<"$got"; then
            echo "$what: $(basename "$program") is not of the $float ABI: $(grep Flags: <<<"$got")"
            return 1
        fi
    done
    static_musl "$bin/Digestline" "$bin/Keyspool" || return 1
    IFS='|' read -ra list <<<"$runners"
    for runner in "${list[@]}"; do
        [ "$runner" != native ] || runner=""
        known_answers "$what" "$runner" "$bin" || return 1
    done
}

# linked NAME: "SOURCE (= VERSION)" of each Debian source package that the manifest says the
# programs of its file NAME link, one a line, sorted.
linked() {
    manifest linked "$dir" "$1" | awk -F'\t' '{ print $1 " (= " $2 ")" }' | sort -u
}

# deb FILE NAME ARCH MACHINE FLOAT BASELINE RUNNERS: whether the package FILE holds what the
# fields say, and links what the manifest says of NAME's programs; says why not.
deb() {
    local file=$1 name=$2 arch=$3 machine=$4 float=$5 baseline=$6 runners=$7 unpacked expected got
    unpacked=$work/unpacked-$(basename "$file" .deb)
    got=$(dpkg-deb -f "$file" Architecture)
    [ "$got" = "$arch" ] || { echo "$(basename "$file"): Architecture $got, not $arch"; return 1; }
    expected=$(linked "$name")
    got=$(dpkg-deb -f "$file" Static-Built-Using | sed 's/), /)\n/g' | sort)
    [ "$got" = "$expected" ] || { echo "$(basename "$file"): Static-Built-Using is '$got', the manifest names '$expected'"; return 1; }
    rm -rf "$unpacked"
    dpkg-deb -x "$file" "$unpacked"
    got=$(gzip -dc "$unpacked/usr/share/doc/digestline-keyspool/changelog.gz" | head -n 1)
    [ "$got" = "digestline-keyspool ($version) unstable; urgency=medium" ] || { echo "$(basename "$file"): its changelog begins '$got'"; return 1; }
    programs "$(basename "$file")" "$machine" "$float" "$baseline" "$runners" "$unpacked/usr/bin"
}

# The check of a package, checked: ARMv7 programs, as Debian's armhf compiler builds them, in the
# armhf package must fail it, on their baseline, and die on an ARMv6 whatever the check.
IFS=$'\t' read -r machine float runners baseline <<<"$(targets --where arch=armhf machine float runners baseline)"
qemu=${runners%%|*}
armhf=$(manifest files "$dir" --kind deb --target armhf name)
armv7=$work/armv7
{ cmake -S "$src" -B "$armv7" --preset armhf-armv7 -DBUILD_TESTING=OFF && cmake --build "$armv7" --target Digestline Keyspool; } \
    >"$work/armv7.log" 2>&1 || { tail -n 40 "$work/armv7.log"; fail "the ARMv7 programs did not build (log: $work/armv7.log)"; }
wrong=$work/wrong
dpkg-deb -R "$dir/$armhf" "$wrong"
cp "$armv7/bin/Digestline" "$armv7/bin/Keyspool" "$wrong/usr/bin/"
dpkg-deb --root-owner-group -b "$wrong" "$work/wrong_armhf.deb" >/dev/null
said=$(deb "$work/wrong_armhf.deb" "$armhf" armhf "$machine" "$float" "$baseline" "$runners") &&
    fail "ARMv7 programs in the armhf package passed the package check"
case $said in *"(Tag_CPU_arch), not "*) ;; *) fail "ARMv7 programs in the armhf package failed the check for another reason: $said" ;; esac
echo "check-release: ARMv7 programs in the armhf package fail the check: $said"
status=0
($qemu "$armv7/bin/Digestline" abc; exit $?) >/dev/null 2>&1 || status=$? # a subshell that waits: its note of the signal goes too
[ "$status" = 132 ] || fail "the ARMv7 Digestline under $qemu exited with $status, not 132 (SIGILL)"
echo "check-release: and the ARMv7 Digestline dies with SIGILL under $qemu"

(cd "$dir" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c SHA256SUMS in $dir"
cmp -s "$dir/CHANGELOG.md" "$src/CHANGELOG.md" || fail "the release's CHANGELOG.md is not the tree's"
echo "check-release: the manifest names every file, and SHA256SUMS holds for every file it lists"

# rpmlint checks a signed RPM against rpm's keys: those of an rpm database of its own, which holds
# the release's key where release/publish.sh signed the folder.
rpm_home=$work/rpm-home
mkdir -p "$rpm_home"
echo "%_dbpath $rpm_home/rpmdb" >"$rpm_home/.rpmmacros"
if [ -f "$dir/digestline-keyspool-archive-keyring.asc" ]; then
    HOME=$rpm_home rpm --import "$dir/digestline-keyspool-archive-keyring.asc"
fi

# busybox's applets alone, in a folder of their own, for the tarball's commands as a system
# without GNU's tools (Alpine's, say) runs them.
busybox_bin=$work/busybox-bin
mkdir -p "$busybox_bin"
for applet in sh tar gzip mkdir cp rm rmdir cat; do
    ln -s "$(command -v busybox)" "$busybox_bin/$applet"
done

# tarball NAME FILE USERLAND PATH NATIVE: installs, uses and removes NAME's programs with the
# commands of its read-me, in a new home, with the tools on PATH (GNU's or busybox's); runs them
# where they are NATIVE (true) here; says why not.
tarball() {
    local name=$1 file=$2 userland=$3 tools=$4 native=$5 home readme install environment remove got left
    home=$work/home-$name-$userland
    mkdir -p "$home/downloads"
    cp "$file" "$home/downloads/"
    readme=$(tar -xzOf "$file" "$name/README")
    install=$(grep '^  tar -xzf ' <<<"$readme" | sed 's/^  //')
    environment=$(grep '^  export PATH=' <<<"$readme" | sed 's/^  //')
    remove=$(grep '^  (cd ~/.local ' <<<"$readme" | sed 's/^  //')
    { [ -n "$install" ] && [ -n "$environment" ] && [ -n "$remove" ]; } || { echo "$name's read-me lacks the install, PATH or removal command"; return 1; }
    (cd "$home/downloads" && env -i HOME="$home" PATH="$tools" sh -ec "$install") || { echo "$name, $userland: $install"; return 1; }
    got=$(env -i HOME="$home" PATH="$tools" sh -ec "$environment; cd; command -v Digestline") || { echo "$name, $userland: no Digestline on the read-me's PATH"; return 1; }
    [ "$got" = "$home/.local/bin/Digestline" ] || { echo "$name, $userland: Digestline on the read-me's PATH is $got"; return 1; }
    if $native; then
        got=$(env -i HOME="$home" PATH="$tools" sh -ec "$environment; cd; Digestline abc") || { echo "$name, $userland: Digestline abc failed"; return 1; }
        [ "$got" = "$abc_digest" ] || { echo "$name, $userland: Digestline abc gave $got"; return 1; }
    fi
    if [ "$userland" = GNU ]; then
        got=$(env -i HOME="$home" PATH="$tools" sh -ec "$environment; man -w Digestline; man -w ls") ||
            { echo "$name: man finds no Digestline page, or loses the system's, through the read-me's MANPATH"; return 1; }
        [ "$(echo "$got" | head -n 1)" = "$home/.local/share/man/man1/Digestline.1" ] || { echo "$name: man found $got"; return 1; }
    fi
    (cd "$home/downloads" && env -i HOME="$home" PATH="$tools" sh -ec "$remove") || { echo "$name, $userland: $remove"; return 1; }
    left=$(find "$home/.local" -mindepth 1)
    [ -z "$left" ] || { echo "$name, $userland: the read-me's removal left $left"; return 1; }
}

# The table on a descriptor of its own: the commands in the loop read no line of it.
while IFS=$'\t' read -r -u 3 arch rpm_arch machine float runners baseline; do
    name=$(manifest files "$dir" --kind deb --target "$arch" name)
    [ -n "$name" ] || fail "the manifest names no .deb for $arch"
    file=$dir/$name
    said=$(deb "$file" "$name" "$arch" "$machine" "$float" "$baseline" "$runners") || fail "$said"
    lintian --fail-on error,warning "$file" >"$work/lintian-$arch.log" 2>&1 || { cat "$work/lintian-$arch.log"; fail "lintian on $file"; }
    programs_of_deb=$work/unpacked-$(basename "$file" .deb)/usr/bin

    # The tarball: in the order of its names, whatever order the folder it was made from lists
    # them in; the .deb's programs; its read-me's commands, run as a user would.
    name=$(manifest files "$dir" --kind tarball --target "$arch" name)
    name=${name%.tar.gz}
    tar -tzf "$dir/$name.tar.gz" | LC_ALL=C sort -c || fail "$name.tar.gz's entries are not in the order of their names"
    tar -xzf "$dir/$name.tar.gz" -C "$work"
    for program in Digestline Keyspool; do
        cmp -s "$work/$name/bin/$program" "$programs_of_deb/$program" || fail "$name's $program is not the .deb's"
    done
    native=false
    case "|$runners|" in *"|native|"*) native=true ;; esac
    said=$(tarball "$name" "$dir/$name.tar.gz" GNU /usr/bin:/bin $native) || fail "$said"
    said=$(tarball "$name" "$dir/$name.tar.gz" busybox "$busybox_bin" $native) || fail "$said"

    if [ "$rpm_arch" != - ]; then
        file=$dir/$(manifest files "$dir" --kind rpm --target "$arch" name)
        got=$(rpm -qp --nosignature --qf '%{ARCH} %{BUILDHOST}' "$file")
        [ "$got" = "$rpm_arch reproducible" ] || fail "$(basename "$file"): ARCH and build host '$got', not '$rpm_arch reproducible'"
        got=$(rpm -qp --nosignature --qf '[%{PREFIXES} ]' "$file")
        [ -z "$got" ] || fail "$(basename "$file") is relocatable, at $got"
        got=$(rpm -qp --nosignature --changelog "$file" | head -n 1)
        case $got in "* "*" - $version-1") ;; *) fail "$(basename "$file")'s changelog begins '$got'" ;; esac
        got=$(rpm -qpL "$file" | tr '\n' ' ')
        [ "$got" = "/usr/share/licenses/digestline-keyspool/LICENSE /usr/share/licenses/digestline-keyspool/THIRD-PARTY-NOTICES " ] ||
            fail "$(basename "$file") marks as %license '$got'"
        # What it declares bundled: the upstream versions of the musl and libgcc the manifest names.
        linked=$(manifest linked "$dir" "$(basename "$file")")
        musl=$(awk -F'\t' '$1 == "musl" { print $3 }' <<<"$linked")
        gcc=$(awk -F'\t' '$1 ~ /^gcc-[0-9]+/ { print $3 }' <<<"$linked")
        got=$(rpm -qp --nosignature --provides "$file" | grep '^bundled(' | sort | tr '\n' ' ')
        [ "$got" = "bundled(libgcc) = $gcc bundled(musl) = $musl " ] || fail "$(basename "$file") provides '$got'"
        # Its own files and folders alone: no system folder, no lintian override, no Debian file.
        owned=$(rpm -qp --nosignature --qf '[%{FILENAMES}\n]' "$file")
        for path in /usr /usr/bin /usr/share /usr/share/man /usr/share/man/man1 /usr/share/doc /usr/share/licenses \
            /usr/share/lintian /usr/share/lintian/overrides /usr/share/lintian/overrides/digestline-keyspool \
            /usr/share/doc/digestline-keyspool/copyright /usr/share/doc/digestline-keyspool/changelog.gz; do
            ! grep -qx "$path" <<<"$owned" || fail "$(basename "$file") owns $path"
        done
        { HOME=$rpm_home rpmlint -c "$src/proofs/rpmlint.toml" "$file" >"$work/rpmlint-$arch.log" 2>&1 &&
            grep -q ' 0 errors, 0 warnings' "$work/rpmlint-$arch.log"; } || { cat "$work/rpmlint-$arch.log"; fail "rpmlint on $file"; }
        # Installed into a scratch root as its user would install it; a foreign one needs
        # --ignorearch, which the ARCH check above makes up for.
        root=$work/rpm-root-$arch
        mkdir -p "$root"
        rpm --root "$root" --initdb
        rpm --root "$root" -i --ignorearch "$file" || fail "rpm -i $file"
        for program in Digestline Keyspool; do
            cmp -s "$root/usr/bin/$program" "$programs_of_deb/$program" || fail "$(basename "$file")'s $program is not the .deb's"
        done
        said=$(programs "$(basename "$file")" "$machine" "$float" "$baseline" "${runners%%|*}" "$root/usr/bin") || fail "$said"
        rpm --root "$root" -e digestline-keyspool || fail "rpm -e digestline-keyspool"
        { [ ! -e "$root/usr/bin/Digestline" ] && [ ! -e "$root/usr/share/man/man1/Digestline.1.gz" ]; } ||
            fail "rpm -e left the programs or pages in $root"
    fi
    echo "check-release: $arch: .deb, tarball$([ "$rpm_arch" = - ] || echo ", .rpm") proven under ${runners//|/, }"
done 3< <(targets arch rpm machine float runners baseline)

zip=$dir/$(manifest files "$dir" --kind zip name)
files=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
[ "$files" = "$zip_files " ] ||
    fail "the zip holds $files"
unzip -q "$zip" -d "$work/zip"
exe=$work/zip/$(basename "$zip" .zip)
# Its texts ASCII or UTF-8 with the BOM, its programs' version resources of this version.
bash "$src/proofs/check-windows-zip.sh" "$exe" "$version" | sed 's/^/check-release: /'
said=$(windows_answers "the zip" "$work/wineprefix" "$exe") || fail "$said"
echo "check-release: the zip's programs run under wine"
# Beside each download and the source tarball its SBOM, which proofs/check-sbom.py proves: valid
# CycloneDX 1.5, its references resolving, of the file's and its programs' hashes.
mapfile -t sboms < <(manifest files "$dir" --kind sbom name)
for kind in deb rpm tarball zip source; do
    while read -r -u 3 file sbom; do
        { [ "$sbom" = "$file.cdx.json" ] && [ -f "$dir/$sbom" ]; } || fail "$file has no SBOM beside it"
    done 3< <(manifest files "$dir" --kind "$kind" name sbom)
done
# Debian's python3, whose python3-jsonschema the check takes: another python3 on PATH may lack it.
/usr/bin/python3 "$src/proofs/check-sbom.py" "${sboms[@]/#/$dir/}" | sed 's/^check-sbom: /check-release: SBOM /'
echo "check-release: every file in $dir holds"
