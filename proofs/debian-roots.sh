#!/usr/bin/env bash
# proofs/debian-roots.sh DIR [ARCH...]: installs each .deb of DIR (every architecture of
# release/targets.tsv unless named) as its user would, in a fresh minimal Debian root of the
# package's own architecture, of the release that targets.tsv names for it (Debian 12, or 13 for
# riscv64, which Debian 12 has not), the architectures side by side. Each root is unpacked from
# the tarball RELEASE-apt-ARCH.tar of build/roots, which mmdebstrap makes there where it is
# missing (release/debian-root.sh), from the archive that apt here uses: Debian's essential
# packages and apt, the least in which apt installs a package, made natively (amd64, i386) or, for
# another architecture, with its packages' scripts under qemu through binfmt_misc; there
# apt-get installs ./FILE and
# man-db, both programs give their known answers, man shows the page, apt-get removes the package,
# and the programs and pages must be gone; and where DIR has an RPM for the architecture, its name
# must be the machine's, as uname -m says there. Where DIR is published for a server on the
# loopback (its digestline-keyspool.sources names http://127.0.0.1:PORT/apt), the script serves
# DIR there while it runs, and each root then installs the package again from that apt
# repository, with the release's own .sources file and keyring, as a user who keeps current does.
# Needs root and mmdebstrap.
#
# qemu-user-static's programs are taken from its package with apt-get download into build/, not
# installed: Debian's qemu-user-binfmt entries point at a dynamic qemu, which fails inside a root,
# and installing qemu-user-static would remove qemu-user-binfmt. binfmt_misc is machine-wide: the
# entries registered here have names of their own (digestline-keyspool-qemu-NAME), none is
# registered where an entry for the same magic exists, and they are removed again when the script
# ends, whatever happens. An entry is taken for one of the same files where its mask is ours and
# its magic is ours under that mask: bytes outside the mask may differ.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=proofs/lib.sh
. "$src/proofs/lib.sh"
# shellcheck source=release/debian-root.sh
. "$src/release/debian-root.sh"
dir=$(realpath "$1")
shift
arches=("$@")
[ ${#arches[@]} -gt 0 ] || mapfile -t arches < <(python3 "$src/release/targets.py" arch)
work=$src/build/debian-roots
tarballs=$src/build/roots
manifest() { python3 "$src/release/manifest.py" "$@"; }
# field ARCH NAME: the table's NAME of the target ARCH.
field() { python3 "$src/release/targets.py" --where arch="$1" "$2"; }
binfmt=/proc/sys/fs/binfmt_misc

[ "$(id -u)" = 0 ] || fail "debian-roots.sh needs root (mmdebstrap, chroot, binfmt_misc)"

registered=()
roots=()
mounted_binfmt=false
server=""
cleanup() {
    local entry root
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    for entry in "${registered[@]}"; do
        echo -1 >"$binfmt/$entry" 2>/dev/null || true
    done
    ! $mounted_binfmt || umount "$binfmt" 2>/dev/null || true
    for root in "${roots[@]}"; do
        root_remove "$root"
    done
}
trap cleanup EXIT
# An earlier run's roots, if it was stopped, go as any root goes: never through what is mounted.
work_anew "$work"

# qemu's name for the architecture, from the table's first runner of it; empty where this machine
# runs its programs itself.
qemu_of() {
    local runners
    runners=$(field "$1" runners)
    case "|$runners|" in
    *"|native|"*) echo "" ;;
    *) runners=${runners%%[ |]*} && echo "${runners#qemu-}" ;;
    esac
}

# hex_of BYTES: bytes as binfmt.d writes them (\xNN), in hex as the kernel shows them.
hex_of() { printf '%b' "$1" | od -An -tx1 -v | tr -d ' \n'; }
# masked HEX MASK: the bytes of HEX and-ed with those of MASK, in hex.
masked() {
    local hex=$1 mask=$2 i
    for ((i = 0; i < ${#hex}; i += 2)); do
        printf '%02x' $((0x${hex:i:2} & 0x${mask:i:2}))
    done
}

if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" || fail "binfmt_misc cannot be mounted here"
    mounted_binfmt=true
fi
(cd "$work" && apt-get download -q qemu-user-static >/dev/null 2>&1) || fail "apt-get download qemu-user-static"
dpkg-deb -x "$work"/qemu-user-static_*.deb "$work/qemu"
for arch in "${arches[@]}"; do
    qemu=$(qemu_of "$arch")
    name=digestline-keyspool-qemu-$qemu
    if [ -z "$qemu" ] || [ -e "$binfmt/$name" ]; then
        continue
    fi
    # The entry of qemu-user-static's own configuration, with its magic and mask, for the static
    # program itself, opened now (F), so that it runs inside the roots.
    IFS=: read -r _ _ type offset magic mask _ _ <"$work/qemu/usr/lib/binfmt.d/qemu-$qemu.conf"
    mask_hex=$(hex_of "$mask")
    ours=$(masked "$(hex_of "$magic")" "$mask_hex")
    for entry in "$binfmt"/*; do
        case $(basename "$entry") in register | status) continue ;; esac
        theirs=$(sed -n 's/^magic //p' "$entry")
        if [ "$(sed -n 's/^mask //p' "$entry")" = "$mask_hex" ] && [ "$(masked "$theirs" "$mask_hex")" = "$ours" ]; then
            fail "binfmt_misc already has $(basename "$entry") for $qemu's magic: remove it, or run where it is not"
        fi
    done
    echo ":$name:$type:$offset:$magic:$mask:$work/qemu/usr/bin/qemu-$qemu-static:F" >"$binfmt/register"
    registered+=("$name")
done


# One root: made, the package installed, used and removed; its log in the work folder.
one() {
    local arch=$1
    local root=$work/root-$arch deb rpm_arch release
    deb=$dir/$(manifest files "$dir" --kind deb --target "$arch" name)
    [ -f "$deb" ] || { echo "the manifest of $dir names no .deb for $arch"; return 1; }
    rpm_arch=$(field "$arch" rpm)
    release=$(field "$arch" debian)
    # Each step stops the root's proof where it fails: this runs where errexit does not hold.
    root_tarball "$tarballs/$release-apt-$arch.tar" "$release" apt "$arch" || return 1
    root_unpack "$tarballs/$release-apt-$arch.tar" "$root" || return 1
    cp "$deb" "$root/tmp/package.deb" || return 1
    chmod 644 "$root/tmp/package.deb" || return 1 # apt reads it as its own user
    printf %s "$long_argument" >"$root/tmp/long" || return 1
    if [ "$rpm_arch" != - ]; then
        [ "$(chroot "$root" uname -m)" = "$rpm_arch" ] || { echo "the RPM's architecture $rpm_arch is not uname -m's $(chroot "$root" uname -m)"; return 1; }
    fi
    # shellcheck disable=SC2016 # the $ are the root's shell's
    root_run "$root" abc="$abc_digest" key="$rfc6229_key" at4096="$rfc6229_at_4096" long="$long_digest" /bin/sh -ec '
        cd /tmp
        apt-get update -q
        apt-get install -y -q man-db ./package.deb
        got=$(Digestline abc)
        [ "$got" = "$abc" ] || { echo "Digestline abc gave $got"; exit 1; }
        got=$(Digestline "$(cat long)")
        [ "$got" = "$long" ] || { echo "Digestline on 131071 bytes gave $got"; exit 1; }
        got=$(Keyspool "$key" 16 4096)
        [ "$got" = "$at4096" ] || { echo "Keyspool gave $got"; exit 1; }
        page=$(man Digestline 2>/dev/null) || page=""
        case $page in "DIGESTLINE(1)"*) ;; *) echo "man Digestline shows no page"; exit 1 ;; esac
        apt-get remove -y -q digestline-keyspool
        for file in /usr/bin/Digestline /usr/bin/Keyspool /usr/share/man/man1/Digestline.1.gz; do
            [ ! -e "$file" ] || { echo "$file is still there"; exit 1; }
        done
        echo "installed, used and removed"' || return 1
    [ -n "$repository" ] || return 0
    mkdir -p "$root/etc/apt/keyrings" || return 1
    cp "$keyring" "$root/etc/apt/keyrings/" || return 1
    cp "$sources" "$root/etc/apt/sources.list.d/" || return 1
    # shellcheck disable=SC2016 # the $ are the root's shell's
    root_run "$root" abc="$abc_digest" /bin/sh -ec '
        apt-get update -q --error-on=any
        apt-get install -y -q digestline-keyspool
        got=$(Digestline abc)
        [ "$got" = "$abc" ] || { echo "Digestline abc, from the repository, gave $got"; exit 1; }
        apt-get remove -y -q digestline-keyspool
        echo "installed from the apt repository, used and removed"'
}

# The release's apt repository, where it is published for the loopback.
sources=$dir/digestline-keyspool.sources
keyring=$dir/digestline-keyspool-archive-keyring.gpg
repository=""
if [ -f "$sources" ] && [ -f "$keyring" ]; then
    repository=$(sed -n 's|^URIs: \(http://127\.0\.0\.1:[0-9]*\)/apt$|\1|p' "$sources")
fi
if [ -n "$repository" ]; then
    serve_loopback "$dir" "${repository##*:}" "$repository/apt/dists/stable/InRelease" "$work/http.log"
fi

pids=()
for arch in "${arches[@]}"; do
    roots+=("$work/root-$arch")
    (
        start=$(date +%s)
        if one "$arch" >"$work/$arch.log" 2>&1; then
            echo "debian-roots: $arch: installed, used and removed$([ -z "$repository" ] || echo ", and from its apt repository,") in $(($(date +%s) - start)) s"
        else
            tail -n 20 "$work/$arch.log"
            echo "debian-roots: $arch: FAILED (log: $work/$arch.log)"
            exit 1
        fi
    ) &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
[ "$failed" = 0 ] || fail "a package did not install, run or remove in its Debian root"
echo "debian-roots: ${arches[*]}: every package installed, used and removed in a root of its architecture"
