# shellcheck shell=bash
# Sourced by each of CI's stages (.ci/stages/NAME) and by .ci/run: where they run, what they check
# with, and what they leave for the stages after them in build/. Defines, and does nothing else:
# a stage starts with ci_stage.

# fail, fact, the known answers, static_musl and the proofs' other fixtures.
# shellcheck source=proofs/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../proofs/lib.sh"
# same WHAT ACTUAL EXPECTED: fails unless equal. must COMMAND...: fails unless the command holds.
same() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }
must() { "$@" || fail "$*"; }
# needs PATH WHAT...: stops unless each PATH that a stage before left is there.
needs() {
    while [ $# -gt 1 ]; do
        [ -e "$1" ] || fail "no $1: run the stage '$2' first (.ci/run stage $2)"
        shift 2
    done
}

# The tree CI runs in.
ci_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# ci_stage: where a stage runs: the tree's root, with build/ there, and warnings as errors.
ci_stage() {
    cd "$ci_tree" || exit 1
    mkdir -p build
    export CXXFLAGS=-Werror
}
# Every suite's output, for the run's count of tests; a line for each suite, scenario and proof;
# each stage's time, and each suite's.
log=build/ci-tests.log
summary=build/ci-summary.txt
times=build/ci-times.txt

# undo_later COMMAND [ARGUMENT...]: what a stage started or mounted beyond its own folder, undone
# when it ends, whatever failed; the commands run in the reverse order.
undo=()
undo_later() {
    undo+=("$(printf '%q ' "$@")")
    trap undo_all EXIT
}
undo_all() {
    local i
    for ((i = ${#undo[@]} - 1; i >= 0; i--)); do
        eval "${undo[i]}" 2>/dev/null || true
    done
}

# A disk with room for 64 KiB, for the test of a write that the system takes in part (tmpfs, as
# root), while the stage runs. CI runs as root, where one can be mounted: the test must not skip.
small_disk() {
    export SMALL_DISK="$PWD/build/small-disk"
    mkdir -p "$SMALL_DISK"
    mountpoint -q "$SMALL_DISK" || {
        mount -t tmpfs -o size=64k tmpfs "$SMALL_DISK" ||
            fail "no small disk could be mounted: the test of a write taken in part would skip"
        undo_later umount "$SMALL_DISK"
    }
}

# native_skips: the tests that may skip where CI runs natively, sorted, a space after each: those
# that only Windows runs; the end-to-end test of the lazy CPU question where the CPU cannot make
# CPUID fault (Sha1Ask proves the rule everywhere). The comparison with /proc/cpuinfo where the
# kernel was booted with clearcpuid= is left out of what skipped, in suite.
native_skips() {
    local skips=(Digestline.ArgumentsInTheCodePage Digestline.ArgumentsInTheUtf8CodePage
        Keyspool.RefusesOnlyLoneSurrogatesInTheUtf8CodePage Keyspool.RefusesTextOutsideTheCodePage)
    grep -qw cpuid_fault /proc/cpuinfo || skips+=(Sha1DispatchDeathTest.OnlyLargeCallsAskTheCpu)
    printf '%s\n' "${skips[@]}" | sort | tr '\n' ' '
}

# suite PRESET TITLE: the preset's workflow; its CTest summary line, the SHA-1 path its CPU (or
# emulator) ran and its skips in the summary, and its time.
suite() {
    local preset=$1 title=$2 link start=$SECONDS
    echo "== $title =="
    small_disk
    : >"build/ci-suite-$preset.log"
    cmake --workflow --preset "$preset" | tee -a "$log" "build/ci-suite-$preset.log"
    # Every Linux build but those named links static musl, as its facts say and its programs show
    # (the Windows programs' imports are the zip stage's).
    local bin=build/$preset/bin
    link=$(fact "build/$preset" link)
    case $preset in
    sanitize | windows) ;;
    *)
        same "how the $preset programs link" "$link" musl-static
        must static_musl "$bin/Digestline" "$bin/Keyspool"
        ;;
    esac
    local line path skipped
    line=$(grep -o '[0-9]*% tests passed, [0-9]* tests failed out of [0-9]*' "build/ci-suite-$preset.log" | tail -n 1)
    path=$(ctest --test-dir "build/$preset" -R Dispatch -V | grep -o 'SHA-1 path in use: .*' || echo 'SHA-1 path: not reported')
    # A skip must not hide a fault where CI runs natively on x86-64.
    skipped=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/\1/p' "build/ci-suite-$preset.log" | sort)
    ! grep -q 'clearcpuid=' /proc/cmdline || skipped=$(grep -vx 'Sha1DispatchNative.ReadsTheFeaturesTheSystemReports' <<<"$skipped")
    skipped=$(echo "$skipped" | tr '\n' ' ')
    case $preset in release | sanitize)
        same "the tests that skip natively, in $title" "$skipped" "$(native_skips)" ;;
    esac
    printf '%-36s %s; %s; skipped: %s\n' "$title" "$line" "$path" "${skipped:-none}" >>"$summary"
    printf '%6d    suite %s\n' $((SECONDS - start)) "$preset" >>"$times"
}

# same_files WHAT A B: whether A and B, two files or two folders, hold the same bytes (folders:
# the same files, each by its path inside, each the same); where not, fails with the files that
# differ or that one side lacks, and diffoscope's text report of the first three that differ,
# each cut at 64 KiB.
same_files() {
    local what=$1 a=$2 b=$3 path only="" i
    local -a differ=() pairs=()
    if [ -f "$a" ] && [ -f "$b" ]; then
        ! cmp -s "$a" "$b" || return 0
        pairs=("$a" "$b")
    elif [ -d "$a" ] && [ -d "$b" ]; then
        only=$(comm -3 -z <(cd "$a" && find . ! -type d -print0 | LC_ALL=C sort -z) \
            <(cd "$b" && find . ! -type d -print0 | LC_ALL=C sort -z) | tr '\0' '\n')
        while IFS= read -r -d '' -u 3 path; do
            cmp -s "$a/$path" "$b/$path" || differ+=("${path#./}")
        done 3< <(comm -12 -z <(cd "$a" && find . ! -type d -print0 | LC_ALL=C sort -z) \
            <(cd "$b" && find . ! -type d -print0 | LC_ALL=C sort -z))
        { [ -z "$only" ] && [ ${#differ[@]} -eq 0 ]; } && return 0
        for path in "${differ[@]:0:3}"; do
            pairs+=("$a/$path" "$b/$path")
        done
    else
        fail "$what: $a and $b are not two files or two folders"
    fi
    echo "$what: $a and $b differ"
    [ -z "$only" ] || printf 'only in %s, or after a tab only in %s:\n%s\n' "$a" "$b" "$only"
    [ ${#differ[@]} -eq 0 ] || printf 'not the same: %s\n' "${differ[@]}"
    command -v diffoscope >/dev/null || fail "$what: no diffoscope to show how (run the stage packages first)"
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
        diffoscope --text - --text-color never --max-report-size 65536 --max-page-size 65536 \
            "${pairs[i]}" "${pairs[i + 1]}" </dev/null || true
    done
    fail "$what: $a and $b differ (diffoscope's report above)"
}

# The release's maintainer and address, as CI makes it.
maintainer="CI Packager <ci@example.org>"
url=https://example.org/digestline-keyspool
# CI's throwaway signing key, in a GnuPG home of CI's own (made by the stage release), whose
# agents end with each stage that uses it.
ci_gnupg=$ci_tree/build/ci-gnupg
# ci_key: its fingerprint, in $release_key.
ci_key() {
    needs "$ci_gnupg" release
    undo_later gpgconf --homedir "$ci_gnupg" --kill all
    release_key=$(gpg --homedir "$ci_gnupg" --list-secret-keys --with-colons | awk -F: '$1 == "fpr" { print $10; exit }')
    [ -n "$release_key" ] || fail "$ci_gnupg holds no secret key"
}
# CI's throwaway code-signing certificate for the Windows programs (made by the stage release with
# proofs/check-authenticode.sh cert): signing.p12, its password's file and certificate.pem.
ci_windows=$ci_tree/build/ci-windows
windows_options=(--windows-cert "$ci_windows/signing.p12" --windows-cert-pass "$ci_windows/password")
# The run's Debian roots, each a tarball made once (release/debian-root.sh) by the first stage
# that needs it and unpacked by each that uses it: the releases' build roots, the fresh systems'
# and every architecture's.
roots=$ci_tree/build/roots

# Windows under wine, in a prefix of the build's own: made first, as the emulator makes it on its
# first use (a server started before the prefix exists stalls the programs that follow), then a
# persistent server, with no descriptor of ours, stopped when the stage ends, whatever failed.
wineprefix=$ci_tree/build/windows/wineprefix
run_windows() { sh cmake/toolchains/wine.sh "$wineprefix" "$@"; }
wine_up() {
    sh cmake/toolchains/wine.sh "$wineprefix"
    WINEPREFIX="$wineprefix" WINEDEBUG=-all wineserver -p </dev/null >/dev/null 2>&1
    undo_later env WINEPREFIX="$wineprefix" wineserver -k
}

# The cross presets of CMakePresets.json and the files it includes: name, the release target
# it builds ("-" for none) and display name, a line each.
cross_presets() {
    python3 -c '
import json, os
presets = {}
def load(path):
    with open(path) as f:
        document = json.load(f)
    for name in document.get("include", []):
        load(os.path.join(os.path.dirname(path), name))
    for preset in document.get("configurePresets", []):
        presets[preset["name"]] = preset
load("CMakePresets.json")
def chain(preset):
    yield preset
    parents = preset.get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        yield from chain(presets[parent])
for name, preset in presets.items():
    presets_up = list(chain(preset))
    if preset.get("hidden") or "cross" not in [p["name"] for p in presets_up]:
        continue
    target = next((p["cacheVariables"]["RELEASE_TARGET"] for p in presets_up if "RELEASE_TARGET" in p.get("cacheVariables", {})), "-")
    print(name, target, preset["displayName"], sep="\t")'
}

# ci_publish_options [URL]: in $publish_options, the options that sign with CI's key and publish
# the repositories for URL, or for the address the stage release published them for.
ci_publish_options() {
    local repo_url=${1:-}
    ci_key
    if [ -z "$repo_url" ]; then
        needs build/release-files/digestline-keyspool.sources release
        repo_url=$(sed -n 's|^URIs: \(.*\)/apt$|\1|p' build/release-files/digestline-keyspool.sources)
    fi
    # CI's key is none of the project's: its releases are rehearsals.
    publish_options=(--key "$release_key" --rehearsal --repo-url "$repo_url")
}
# ci_release: release.sh as CI calls it, signed and published as above, its Windows programs
# signed with CI's certificate, building riscv64 in a root from the run's tarball.
ci_release() {
    needs "$ci_windows/signing.p12" release
    env GNUPGHOME="$ci_gnupg" bash release/release.sh --maintainer "$maintainer" --url "$url" "${publish_options[@]}" \
        "${windows_options[@]}" --roots "$roots"
}
