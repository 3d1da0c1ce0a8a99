#!/usr/bin/env bash
# release/publish.sh DIR [--key FINGERPRINT [--rehearsal]] [--repo-url URL]
# release/publish.sh --check [--key FINGERPRINT [--rehearsal]] [--repo-url URL]
#
# Turns a release folder that release/release.sh made into one to publish, from what its manifest
# (manifest.json, release/manifest.py) says each file is. With --key, signed by that key of the
# caller's GNUPGHOME, one of the project's release keys (KEYS): the RPMs, the source tarball
# (FILE.asc beside it), SHA256SUMS.asc over SHA256SUMS, and the repositories' indexes; the public
# key beside them as digestline-keyspool-archive-keyring.gpg (binary, for gpgv, sqv and apt) and
# .asc (armoured, for rpm and dnf). --rehearsal signs with a key that KEYS does not hold, as CI's
# throwaway one. With --repo-url (which needs --key: apt and dnf refuse a repository no key signs),
# the URL the folder is served from: apt/ and rpm/, repositories a plain web server serves, the
# digestline-keyspool.sources and .repo files that point apt and dnf there, and the packagers'
# recipes that name the files there (release/recipes.py), where the folder holds the source
# tarball. The manifest names every file added, and SHA256SUMS is made anew from it. --check
# checks the options alone, as release.sh does before it builds anything.
#
# It takes every date from SOURCE_DATE_EPOCH, which the caller exports (release.sh's, or the
# manifest's: python3 release/manifest.py build DIR source_date_epoch): the same folder, key and
# URL give the same bytes, signatures included (EdDSA and RSA signatures are deterministic, and
# each is dated SOURCE_DATE_EPOCH, or the key's creation where that is later, since gpg refuses to
# sign before a key's birth). The work is done in a folder beside DIR, which replaces DIR only
# when all of it is done: DIR stays as it was when anything fails. A wrong option is refused with
# status 2, before anything is read or written.
# Needs gpg, rpm (rpmsign), apt-utils (apt-ftparchive) and createrepo-c, for what is asked.
set -euo pipefail
export LC_ALL=C TZ=UTC
src=$(cd "$(dirname "$0")/.." && pwd)
manifest() { python3 "$src/release/manifest.py" "$@"; }

die() {
    echo "publish.sh: $*" >&2
    exit 1
}
refuse() {
    echo "publish.sh: $*" >&2
    exit 2
}
usage="usage: release/publish.sh DIR|--check [--key FINGERPRINT [--rehearsal]] [--repo-url URL]"

dir="" key="" url="" rehearsal=false check=false
while [ $# -gt 0 ]; do
    case $1 in
    --key) [ $# -ge 2 ] || refuse "$usage"; key=$2; shift 2 ;;
    --repo-url) [ $# -ge 2 ] || refuse "$usage"; url=${2%/}; shift 2 ;;
    --rehearsal) rehearsal=true; shift ;;
    --check) check=true; shift ;;
    -*) refuse "$usage" ;;
    *) [ -z "$dir" ] || refuse "$usage"; dir=$1; shift ;;
    esac
done
{ $check && [ -z "$dir" ]; } || { ! $check && [ -n "$dir" ]; } || refuse "$usage"
[ -z "$url" ] || [ -n "$key" ] ||
    refuse "--repo-url needs --key: apt and dnf refuse a repository that no key signs"
! $rehearsal || [ -n "$key" ] || refuse "--rehearsal is of a signing key: give --key"
if [ -n "$url" ]; then
    [[ $url =~ ^https?://[^[:space:]]+$ ]] || refuse "--repo-url '$url' is not an http:// or https:// URL"
fi
if [ -n "$key" ]; then
    fpr=$(tr -d ' ' <<<"$key" | tr a-f A-F)
    [[ $fpr =~ ^([0-9A-F]{40}|[0-9A-F]{64})$ ]] ||
        refuse "--key '$key' is not a full fingerprint (40 hexadecimal digits; a key ID may name another key): gpg --list-keys --with-colons shows it on the fpr line"
    # The project's keys, primary and subkeys: a release signed by another is no release of its.
    if ! $rehearsal; then
        project=$(gpg --batch --with-colons --show-keys "$src/KEYS" 2>/dev/null | awk -F: '$1 == "fpr" { print $10 }') || true
        grep -qx "$fpr" <<<"$project" ||
            refuse "key $fpr is none of the project's release keys in KEYS (a rehearsal with another key says --rehearsal)"
    fi
fi
! $check || exit 0
[ -d "$dir" ] || die "no folder $dir"
dir=$(realpath "$dir")
[[ ${SOURCE_DATE_EPOCH:-} =~ ^[0-9]+$ ]] ||
    die "SOURCE_DATE_EPOCH, the release's date in seconds, must be exported: python3 release/manifest.py build $dir source_date_epoch gives it"
need() {
    command -v "$1" >/dev/null || die "$1 is missing (apt-get install $2)"
}
[ -z "$key" ] || need gpg gpg

# What the release holds, from its manifest, which must hold for the folder.
why=$(manifest check "$dir" 2>&1) || die "$dir: ${why#manifest.py: }"
package=$(manifest build "$dir" package)
version=$(manifest build "$dir" version)
homepage=$(manifest build "$dir" homepage)
mapfile -t debs < <(manifest files "$dir" --kind deb name)
mapfile -t arches < <(manifest files "$dir" --kind deb architecture | sort -u)
mapfile -t rpms < <(manifest files "$dir" --kind rpm name)
source_tarball=$(manifest files "$dir" --kind source name)
[ ${#debs[@]} -gt 0 ] || die "$dir holds no .deb: not a release folder"
keyring=$package-archive-keyring
for made in apt rpm SHA256SUMS.asc "$keyring.gpg" "$keyring.asc" "$package.sources" "$package.repo"; do
    [ ! -e "$dir/$made" ] || die "$dir already holds $made: publish a folder as release.sh made it"
done
[ ${#rpms[@]} -eq 0 ] || need rpm rpm
if [ -n "$url" ]; then
    need apt-ftparchive apt-utils
    [ ${#rpms[@]} -eq 0 ] || need createrepo_c createrepo-c
fi
[ -z "$key" ] || [ ${#rpms[@]} -eq 0 ] || need rpmsign rpm

# The key, checked before anything is signed: a full fingerprint, here, neither expired nor
# revoked, able to sign, and its secret part usable, proven by a signature made here.
signer="" sigtime=""
if [ -n "$key" ]; then
    home=${GNUPGHOME:-~/.gnupg}
    listing=$(gpg --batch --with-colons --fixed-list-mode --list-keys -- "$fpr" 2>/dev/null) ||
        die "no key $fpr in $home"
    # The pub or sub line that the fingerprint names, and the primary key's.
    named=$(echo "$listing" | awk -F: -v fpr="$fpr" '$1 == "pub" || $1 == "sub" { line = $0 } $1 == "fpr" && $10 == fpr { print line; exit }')
    primary=$(grep -m1 '^pub:' <<<"$listing")
    [ -n "$named" ] || die "no key $fpr in $home (that fingerprint is a user ID's or another key's)"
    for line in "$primary" "$named"; do
        IFS=: read -r _ validity _ _ _ _ expires _ <<<"$line"
        case $validity in
        e) die "key $fpr has expired: on $(date -u -d "@$expires" +%Y-%m-%d)" ;;
        r) die "key $fpr is revoked" ;;
        i) die "key $fpr is invalid (no valid self-signature)" ;;
        esac
    done
    if [ "${named%%:*}" = pub ]; then
        signer=$fpr
        [[ $(echo "$named" | cut -d: -f12) == *S* ]] || die "key $fpr has no key that may sign (capabilities: $(echo "$named" | cut -d: -f12))"
    else
        signer="$fpr!" # that subkey, not the one gpg would choose
        [[ $(echo "$named" | cut -d: -f12) == *s* ]] || die "subkey $fpr may not sign"
    fi
    gpg --batch --with-colons --list-secret-keys -- "$fpr" >/dev/null 2>&1 ||
        die "key $fpr has no secret part in $home: only its public key is here"
    created=$(echo "$listing" | awk -F: '$1 == "pub" || $1 == "sub" { if ($6 > t) t = $6 } END { print t }')
    sigtime=$((created > SOURCE_DATE_EPOCH ? created : SOURCE_DATE_EPOCH))
    # To standard output: gpg removes a file it fails to write, /dev/null too.
    said=$(echo "checking the key" | gpg --batch --no-tty --faked-system-time "$sigtime!" --local-user "$signer" \
        --detach-sign -o - 2>&1 >/dev/null) ||
        die "the secret part of key $fpr cannot sign here: $(grep -v "faked system time" <<<"$said" | tail -n 1)"
fi

parent=$(dirname "$dir")
work=$(mktemp -d "$parent/.publish-XXXXXX")
new=$work/new
cleanup() {
    # DIR moved aside but not replaced: put it back.
    if [ -d "$work/old" ] && [ ! -e "$dir" ]; then mv "$work/old" "$dir"; fi
    rm -rf "$work"
}
trap cleanup EXIT
cp -a "$dir" "$new"
log=$work/log

# sign FILE OUT [gpg options]: a signature by the key, dated as above.
sign() {
    local file=$1 out=$2
    shift 2
    gpg --batch --no-tty --yes --faked-system-time "$sigtime!" --local-user "$signer" "$@" -o "$out" "$file" >"$log" 2>&1 ||
        { cat "$log" >&2; die "signing $file"; }
}

if [ -n "$key" ]; then
    for rpm in "${rpms[@]}"; do
        # rpm names gpg2, which Debian lacks; the extra argument dates the signature.
        rpmsign --addsign --define "_gpg_name $signer" --define "__gpg /usr/bin/gpg" \
            --define "_gpg_sign_cmd_extra_args --batch --no-tty --faked-system-time $sigtime!" \
            "$new/$rpm" >"$log" 2>&1 || { cat "$log" >&2; die "rpmsign $rpm"; }
    done
    # A signed RPM's hash, and its SBOM's, anew: nothing inside it changed.
    [ ${#rpms[@]} -eq 0 ] || manifest rehash "$new" "${rpms[@]}"
    # The source tarball, which a distribution checks before it builds from it.
    if [ -n "$source_tarball" ]; then
        sign "$new/$source_tarball" "$new/$source_tarball.asc" --armor --detach-sign
        manifest add "$new" signature --of "$source_tarball" "$source_tarball.asc"
    fi
    gpg --batch --export --export-options export-minimal -- "$fpr" >"$new/$keyring.gpg"
    gpg --batch --export --export-options export-minimal --armor -- "$fpr" >"$new/$keyring.asc"
    manifest add "$new" keyring "$keyring.gpg" "$keyring.asc"
fi
# createrepo_c reads the RPMs' times into its index: the release's, not the build's or rpmsign's.
[ ${#rpms[@]} -eq 0 ] || (cd "$new" && touch -d "@$SOURCE_DATE_EPOCH" "${rpms[@]}")

if [ -n "$url" ]; then
    # apt: a pool and, for each architecture, its Packages; Release over them, made aside
    # since apt-ftparchive would list a half-written Release in itself. Its Date, which apt
    # takes to be newer than the last it saw before it takes a refreshed repository, is the
    # release's.
    apt=$new/apt
    pool=pool/main/${package:0:1}/$package
    mkdir -p "$apt/$pool"
    (cd "$new" && cp -p "${debs[@]}" "$apt/$pool/")
    ftp=(-o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false)
    for arch in "${arches[@]}"; do
        index=$apt/dists/stable/main/binary-$arch
        mkdir -p "$index"
        (cd "$apt" && apt-ftparchive "${ftp[@]}" --arch "$arch" packages "$pool") >"$index/Packages" ||
            die "apt-ftparchive packages, for $arch"
        grep -q "^Architecture: $arch\$" "$index/Packages" || die "apt-ftparchive indexed no $arch package"
        gzip -9n <"$index/Packages" >"$index/Packages.gz"
    done
    (cd "$apt" && apt-ftparchive "${ftp[@]}" \
        -o APT::FTPArchive::Release::Origin="$package" -o APT::FTPArchive::Release::Label="$package" \
        -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
        -o APT::FTPArchive::Release::Version="$version" -o APT::FTPArchive::Release::Components=main \
        -o APT::FTPArchive::Release::Architectures="${arches[*]}" \
        -o APT::FTPArchive::Release::Date="$(date -u -R -d "@$SOURCE_DATE_EPOCH")" \
        release dists/stable) >"$work/Release" || die "apt-ftparchive release"
    mv "$work/Release" "$apt/dists/stable/Release"
    {
        echo "Types: deb"
        echo "URIs: $url/apt"
        echo "Suites: stable"
        echo "Components: main"
        echo "Signed-By: /etc/apt/keyrings/$keyring.gpg"
    } >"$new/$package.sources"
    manifest add "$new" apt-repository apt
    manifest add "$new" apt-sources "$package.sources"

    if [ ${#rpms[@]} -gt 0 ]; then
        # dnf: the RPMs and their repodata, without the sqlite databases (not reproducible),
        # with every time in it the release's. A repository that fails its checks is an error
        # to dnf, not skipped in silence.
        mkdir "$new/rpm"
        (cd "$new" && cp -p "${rpms[@]}" rpm/)
        createrepo_c --quiet --no-database --revision "$SOURCE_DATE_EPOCH" --set-timestamp-to-revision \
            --workers 1 "$new/rpm" >"$log" 2>&1 || { cat "$log" >&2; die "createrepo_c"; }
        {
            echo "[$package]"
            echo "name=$package"
            echo "baseurl=$url/rpm"
            echo "enabled=1"
            echo "gpgcheck=1"
            echo "repo_gpgcheck=1"
            echo "skip_if_unavailable=False"
            # dnf's default keeps its lists for two days: a new release is seen within one.
            echo "metadata_expire=1d"
            echo "gpgkey=$url/$keyring.asc"
        } >"$new/$package.repo"
        manifest add "$new" dnf-repository rpm
        manifest add "$new" dnf-repo "$package.repo"
    fi
    sign "$apt/dists/stable/Release" "$apt/dists/stable/InRelease" --clearsign
    sign "$apt/dists/stable/Release" "$apt/dists/stable/Release.gpg" --armor --detach-sign
    [ ${#rpms[@]} -eq 0 ] || sign "$new/rpm/repodata/repomd.xml" "$new/rpm/repodata/repomd.xml.asc" --armor --detach-sign

    # The packagers' recipes, which name the files at URL and check the source tarball's signature
    # with the project's keys (the signing key alone, in a rehearsal): only beside a source tarball.
    if [ -n "$source_tarball" ]; then
        keys=$src/KEYS
        if $rehearsal; then
            keys=$work/rehearsal-keys.asc
            cp "$new/$keyring.asc" "$keys"
        fi
        made=$(python3 "$src/release/recipes.py" "$new" --homepage "$homepage" --download-url "$url" --keys "$keys") ||
            die "recipes.py: the packagers' recipes"
        mapfile -t recipes <<<"$made"
        manifest add "$new" recipe "${recipes[@]##*/}"
    fi
fi

# SHA256SUMS from the manifest, by its rule, and then its signature, which the manifest names first.
[ -z "$key" ] || manifest add "$new" signature --of SHA256SUMS SHA256SUMS.asc
manifest sums "$new"
[ -z "$key" ] || sign "$new/SHA256SUMS" "$new/SHA256SUMS.asc" --armor --detach-sign
why=$(manifest check "$new" 2>&1) || die "the published folder: ${why#manifest.py: }"

mv "$dir" "$work/old"
mv "$new" "$dir"
echo "publish.sh: $dir: $package $version$([ -z "$key" ] || echo ", signed by $fpr")$([ -z "$url" ] || echo ", repositories for $url")$($rehearsal && echo ", a rehearsal")"
