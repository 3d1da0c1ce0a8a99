# shellcheck shell=bash
# Sourced: the one way the release and the proofs make, use and remove a Debian root. A root is
# made once, by mmdebstrap, as a tarball of one Debian release, variant and architecture (and the
# packages it was made with), from the archive that apt here uses; each use unpacks it anew.
# Needs root and mmdebstrap (and, for a foreign architecture, a binfmt_misc entry
# with the F flag that the caller registers: mmdebstrap's own qemu check is skipped, since such an
# entry need not bear the name it looks for).
#
#   root_tarball FILE RELEASE VARIANT ARCH [PACKAGE...]
#                                  FILE made, unless it is there: a root of RELEASE (bookworm,
#                                  trixie), variant VARIANT (apt, minbase, buildd, ...), for ARCH, with
#                                  the packages named (NAME:ARCH for another architecture's);
#                                  mmdebstrap's log in FILE.log, kept where it fails
#   build_root_file FOLDER RELEASE ARCH
#                                  the tarball in FOLDER of an amd64 root of RELEASE that builds,
#                                  packages and tests ARCH: RELEASE-build-ARCH.tar
#   build_root_tarball FOLDER RELEASE ARCH TRIPLE
#                                  that tarball, made unless it is there, with what the build needs:
#                                  cmake, ninja, dpkg-dev, file, gzip, qemu-user (configure runs
#                                  a probe, the suite its tests), TRIPLE's g++, ARCH's musl-dev and
#                                  GoogleTest's sources
#   root_unpack FILE DIR           DIR made a root from the tarball FILE, with /proc mounted and
#                                  the network as here (its apt lists are empty: apt-get update
#                                  before apt installs)
#   root_run DIR COMMAND...        the command run in DIR, in a clean environment
#   root_remove DIR                what is mounted in DIR unmounted, and DIR removed, unless
#                                  something is still mounted in it
#   work_anew DIR                  DIR made anew and empty, the roots (DIR/root-*) that a stopped
#                                  run left in it removed first as root_remove removes one
#   mounts_under DIR               the mount points inside DIR, deepest first, each ended by a NUL
#
# Defines, and does nothing else.

root_tarball() {
    local file=$1 release=$2 variant=$3 arch=$4 mirror package proxy
    shift 4
    [ ! -f "$file" ] || return 0
    local -a options=(--variant="$variant" --arch="$arch" --format=tar --skip=check/qemu
        # /usr merged by symlinks, as debootstrap merges it, rather than by usrmerge's conversion
        # (perl, and for a foreign root under qemu: a fifth of its time).
        --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr
        # apt tries a download that the archive refused for a moment again (roots are made side by side).
        --aptopt='Acquire::Retries "3"')
    local -a architectures=("$arch") proxies
    for package in "$@"; do
        [[ $package != *:* ]] || architectures+=("${package#*:}")
    done
    mapfile -t architectures < <(printf '%s\n' "${architectures[@]}" | awk '!seen[$0]++')
    options+=(--architectures="$(IFS=,; echo "${architectures[*]}")")
    [ $# -eq 0 ] || options+=(--include="$(IFS=,; echo "$*")")
    # apt as it is here: a proxy, if any, which the root keeps.
    mapfile -t proxies < <(apt-config dump | grep -i '^Acquire::[a-z]*::Proxy ' || true)
    for proxy in "${proxies[@]}"; do
        options+=(--aptopt="$proxy")
    done
    mirror=$(apt-cache policy | awk '$3 ~ /^[a-z]+\/main$/ { print $2; exit }')
    [ -n "$mirror" ] || { echo "apt here has no Debian archive to make a root from" >&2; return 1; }
    mkdir -p "$(dirname "$file")"
    if ! mmdebstrap "${options[@]}" "$release" "$file.part" "$mirror" >"$file.log" 2>&1; then
        tail -n 20 "$file.log" >&2
        echo "mmdebstrap $release $variant $arch into $file failed (log: $file.log)" >&2
        rm -f "$file.part"
        return 1
    fi
    mv "$file.part" "$file"
    rm -f "$file.log"
}

build_root_file() {
    printf '%s\n' "$1/$2-build-$3.tar"
}

build_root_tarball() {
    root_tarball "$(build_root_file "$1" "$2" "$3")" "$2" minbase amd64 cmake ninja-build dpkg-dev file gzip qemu-user \
        "g++-$4" "musl-dev:$3" googletest
}

root_unpack() {
    local file=$1 dir=$2
    mkdir -p "$dir"
    chmod 755 "$dir" # apt fetches as its own user
    tar --numeric-owner -xpf "$file" -C "$dir" || return 1
    mount -t proc proc "$dir/proc" || return 1
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
}

root_run() {
    local dir=$1
    shift
    chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
        DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}

work_anew() {
    local root
    for root in "$1"/root-*; do
        [ ! -d "$root" ] || root_remove "$root"
    done
    rm -rf --one-file-system "$1"
    mkdir -p "$1"
}

root_remove() {
    local mount mounts
    # Whatever is mounted inside, deepest first: /proc, and what a proof mounted there.
    mapfile -d '' -t mounts < <(mounts_under "$1")
    for mount in "${mounts[@]}"; do
        umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    done
    mapfile -d '' -t mounts < <(mounts_under "$1")
    [ ${#mounts[@]} -gt 0 ] || rm -rf --one-file-system "$1"
}

# The kernel's own list, not findmnt's or mount's text: a mount point is matched by its exact path,
# whatever characters the path holds (mountinfo writes a space, a tab, a line break and a
# backslash as octal escapes, which are decoded here).
mounts_under() {
    local dir mount
    dir=$(realpath -m -- "$1")
    while read -r -u 3 _ _ _ _ mount _; do
        printf -v mount %b "$mount"
        if [[ $mount == "$dir"/* ]]; then
            printf '%s\0' "$mount"
        fi
    done 3</proc/self/mountinfo | sort -rz
}
