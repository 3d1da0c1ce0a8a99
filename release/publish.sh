#!/usr/bin/env bash
# release/publish.sh DIR [--key FINGERPRINT] [--repo-url URL]
#
# Turns a release folder that release/release.sh made into one to publish. With --key, signed
# by that key of the caller's GNUPGHOME: the RPMs, the source tarball (FILE.asc beside it),
# SHA256SUMS.asc over SHA256SUMS, and the repositories' indexes; the public key beside them as digestline-keyspool-archive-keyring.gpg
# (binary, for gpgv and apt) and .asc (armoured, for rpm and dnf). With --repo-url, the URL the
# folder is served from: apt/ and rpm/, repositories a plain web server serves, and the
# digestline-keyspool.sources and .repo files that point apt and dnf there. SHA256SUMS is made
# anew over the top-level files, signatures and folders left out.
#
# It reads the package, version and architectures from the packages in DIR, and takes every
# date from SOURCE_DATE_EPOCH, which the caller exports: the same folder, key and URL give the
# same bytes, signatures included (EdDSA and RSA signatures are deterministic, and each is
# dated SOURCE_DATE_EPOCH, or the key's creation where that is later, since gpg refuses to sign
# before a key's birth). The work is done in a folder beside DIR, which replaces DIR only when
# all of it is done: DIR stays as it was when anything fails.
# Needs gpg, rpm (rpmsign), apt-utils (apt-ftparchive) and createrepo-c, for what is asked.
set -euo pipefail
export LC_ALL=C TZ=UTC

die() {
    echo "publish.sh: $*" >&2
    exit 1
}
usage() {
    echo "usage: release/publish.sh DIR [--key FINGERPRINT] [--repo-url URL]" >&2
    exit 2
}

dir="" key="" url=""
while [ $# -gt 0 ]; do
    case $1 in
    --key) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
    --repo-url) [ $# -ge 2 ] || usage; url=${2%/}; shift 2 ;;
    -*) usage ;;
    *) [ -z "$dir" ] || usage; dir=$1; shift ;;
    esac
done
[ -n "$dir" ] || usage
[ -d "$dir" ] || die "no folder $dir"
dir=$(realpath "$dir")
[[ ${SOURCE_DATE_EPOCH:-} =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH, the release's date in seconds, must be exported"
if [ -n "$url" ]; then
    [[ $url =~ ^https?://[^[:space:]]+$ ]] || die "--repo-url '$url' is not an http:// or https:// URL"
fi
need() {
    command -v "$1" >/dev/null || die "$1 is missing (apt-get install $2)"
}
need dpkg-deb dpkg
[ -z "$key" ] || need gpg gpg

# What the release holds, from its packages.
shopt -s nullglob
debs=("$dir"/*.deb)
rpms=("$dir"/*.rpm)
shopt -u nullglob
[ ${#debs[@]} -gt 0 ] || die "$dir holds no .deb: not a release folder"
# shellcheck disable=SC2016 # dpkg's format, not the shell's
package=$(dpkg-deb -W --showformat='${Package}' "${debs[0]}")
# shellcheck disable=SC2016 # dpkg's format, not the shell's
version=$(dpkg-deb -W --showformat='${Version}' "${debs[0]}")
arches=()
for deb in "${debs[@]}"; do
    # shellcheck disable=SC2016 # dpkg's format, not the shell's
    read -r name ver arch < <(dpkg-deb -W --showformat='${Package} ${Version} ${Architecture}\n' "$deb")
    [ "$name $ver" = "$package $version" ] || die "$(basename "$deb") is $name $ver, not $package $version"
    [ "$arch" = all ] || arches+=("$arch")
done
mapfile -t arches < <(printf '%s\n' "${arches[@]}" | sort -u)
[ ${#rpms[@]} -eq 0 ] || need rpm rpm
for rpm in "${rpms[@]}"; do
    name=$(rpm -qp --qf '%{NAME} %{VERSION}' "$rpm" 2>/dev/null)
    [ "$name" = "$package ${version%%-*}" ] || die "$(basename "$rpm") is $name, not $package ${version%%-*}"
done
keyring=$package-archive-keyring
for made in apt rpm SHA256SUMS.asc "$keyring.gpg" "$keyring.asc" "$package.sources" "$package.repo"; do
    [ ! -e "$dir/$made" ] || die "$dir already holds $made: publish a folder as release.sh made it"
done
[ -f "$dir/SHA256SUMS" ] || die "$dir has no SHA256SUMS"
(cd "$dir" && sha256sum -c --quiet --strict SHA256SUMS) || die "$dir/SHA256SUMS does not hold"
if [ -n "$url" ]; then
    need apt-ftparchive apt-utils
    [ ${#rpms[@]} -eq 0 ] || need createrepo_c createrepo-c
fi
[ -z "$key" ] || [ ${#rpms[@]} -eq 0 ] || need rpmsign rpm

# The key, checked before anything is signed: a full fingerprint, here, neither expired nor
# revoked, able to sign, and its secret part usable, proven by a signature made here.
signer="" sigtime=""
if [ -n "$key" ]; then
    fpr=$(echo "$key" | tr -d ' ' | tr a-f A-F)
    [[ $fpr =~ ^([0-9A-F]{40}|[0-9A-F]{64})$ ]] ||
        die "--key '$key' is not a full fingerprint (40 hexadecimal digits; a key ID may name another key): gpg --list-keys --with-colons shows it on the fpr line"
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
rm "$new/SHA256SUMS"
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
            "$new/$(basename "$rpm")" >"$log" 2>&1 || { cat "$log" >&2; die "rpmsign $(basename "$rpm")"; }
        # Its SBOM, where release.sh made one, names the signed file.
        [ ! -f "$new/$(basename "$rpm").cdx.json" ] || python3 "$(dirname "$0")/sbom.py" --rehash "$new/$(basename "$rpm")"
    done
    # The source tarball, which a distribution checks before it builds from it.
    source_tarball=$new/$package-${version%%-*}.tar.gz
    [ ! -f "$source_tarball" ] || sign "$source_tarball" "$source_tarball.asc" --armor --detach-sign
    gpg --batch --export --export-options export-minimal -- "$fpr" >"$new/$keyring.gpg"
    gpg --batch --export --export-options export-minimal --armor -- "$fpr" >"$new/$keyring.asc"
fi
# createrepo_c reads the RPMs' times into its index: the release's, not the build's or rpmsign's.
[ ${#rpms[@]} -eq 0 ] || touch -d "@$SOURCE_DATE_EPOCH" "$new"/*.rpm

if [ -n "$url" ]; then
    # apt: a pool and, for each architecture, its Packages; Release over them, made aside
    # since apt-ftparchive would list a half-written Release in itself. Its Date, which apt
    # takes to be newer than the last it saw before it takes a refreshed repository, is the
    # release's.
    apt=$new/apt
    pool=pool/main/${package:0:1}/$package
    mkdir -p "$apt/$pool"
    cp -p "$new"/*.deb "$apt/$pool/"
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
        [ -z "$key" ] || echo "Signed-By: /etc/apt/keyrings/$keyring.gpg"
    } >"$new/$package.sources"

    if [ ${#rpms[@]} -gt 0 ]; then
        # dnf: the RPMs and their repodata, without the sqlite databases (not reproducible),
        # with every time in it the release's. A repository that fails its checks is an error
        # to dnf, not skipped in silence.
        mkdir "$new/rpm"
        cp -p "$new"/*.rpm "$new/rpm/"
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
            [ -z "$key" ] || echo "gpgkey=$url/$keyring.asc"
        } >"$new/$package.repo"
    fi
    if [ -n "$key" ]; then
        sign "$apt/dists/stable/Release" "$apt/dists/stable/InRelease" --clearsign
        sign "$apt/dists/stable/Release" "$apt/dists/stable/Release.gpg" --armor --detach-sign
        [ ${#rpms[@]} -eq 0 ] || sign "$new/rpm/repodata/repomd.xml" "$new/rpm/repodata/repomd.xml.asc" --armor --detach-sign
    fi
fi

# SHA256SUMS: every top-level file but a signature; the repositories carry their own indexes.
(
    cd "$new"
    while read -r -u 3 file; do
        head -n 1 "$file" | grep -xE -- '-----BEGIN PGP (SIGNATURE|SIGNED MESSAGE)-----' >/dev/null || sha256sum -- "$file"
    done 3< <(find . -maxdepth 1 -type f ! -name '.*' -printf '%P\n' | sort)
) >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$new/SHA256SUMS"
[ -z "$key" ] || sign "$new/SHA256SUMS" "$new/SHA256SUMS.asc" --armor --detach-sign

mv "$dir" "$work/old"
mv "$new" "$dir"
echo "publish.sh: $dir: $package $version$([ -z "$key" ] || echo ", signed by $fpr")$([ -z "$url" ] || echo ", repositories for $url")"
