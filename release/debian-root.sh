# shellcheck shell=bash
# Sourced: the one way the proofs make, use and remove a minimal Debian root (debootstrap
# --variant=minbase), from the archive that apt here uses, which serves every release. Needs root
# and debootstrap.
#
#   root_make DIR RELEASE [ARCH]   DIR made a root of RELEASE (bookworm, trixie) for ARCH, this
#                                  machine's unless named (a foreign one's second stage runs under
#                                  qemu through binfmt_misc, which the caller registers), with
#                                  /proc mounted and apt as it is here (a proxy, if any);
#                                  debootstrap's log in DIR.log, kept where it fails
#   root_run DIR COMMAND...        the command run in DIR, in a clean environment
#   root_remove DIR                what is mounted in DIR unmounted, and DIR removed, unless
#                                  something is still mounted in it
#   work_anew DIR                  DIR made anew and empty, the roots (DIR/root-*) that a stopped
#                                  run left in it removed first as root_remove removes one
#   mounts_under DIR               the mount points inside DIR, deepest first, each ended by a NUL
#
# Defines, and does nothing else.

root_make() {
    local dir=$1 release=$2 arch=${3:-} mirror attempt
    mirror=$(apt-cache policy | awk '$3 ~ /^[a-z]+\/main$/ { print $2; exit }')
    [ -n "$mirror" ] || { echo "apt here has no Debian archive to make a root from" >&2; return 1; }
    # A download that the archive refused for a moment (roots are made side by side) is tried
    # again, from nothing, twice; any other failure stops at once.
    for attempt in 1 2 3; do
        mkdir -p "$dir"
        chmod 755 "$dir" # apt fetches as its own user
        if [ -n "$arch" ] && [ "$arch" != "$(dpkg --print-architecture)" ]; then
            debootstrap --foreign --variant=minbase --arch="$arch" "$release" "$dir" "$mirror" >"$dir.log" 2>&1 &&
                chroot "$dir" /debootstrap/debootstrap --second-stage >>"$dir.log" 2>&1
        else
            debootstrap --variant=minbase "$release" "$dir" "$mirror" >"$dir.log" 2>&1
        fi && break
        if [ "$attempt" -lt 3 ] && grep -qE "Couldn't download|Failed getting release file" "$dir.log"; then
            echo "debootstrap $release ${arch:-}: $(grep -m 1 -E "Couldn't download|Failed getting release file" "$dir.log"); again" >&2
            root_remove "$dir"
            sleep 5
            continue
        fi
        tail -n 20 "$dir.log" >&2
        echo "debootstrap $release ${arch:-} into $dir failed (log: $dir.log)" >&2
        return 1
    done
    rm -f "$dir.log"
    mount -t proc proc "$dir/proc"
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
    apt-config dump | grep -i '^Acquire::[a-z]*::Proxy' >"$dir/etc/apt/apt.conf.d/90proxy" || true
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
    # Whatever is mounted inside, deepest first: /proc, and what a failed debootstrap leaves (/sys).
    mapfile -d '' -t mounts < <(mounts_under "$1")
    for mount in "${mounts[@]}"; do
        umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    done
    mapfile -d '' -t mounts < <(mounts_under "$1")
    [ ${#mounts[@]} -gt 0 ] || rm -rf --one-file-system "$1" "$1.log"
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
