#!/usr/bin/env bash
# proofs/check-recipes.sh DIR --buildd TARBALL: proves the packagers' recipes of a release folder
# under the distributions' own tools, each from the signed source tarball or the zip, as a
# packager starts. DIR holds the source tarball and its .asc, the keyring
# (digestline-keyspool-archive-keyring.asc, whose keys the recipes must name), the Windows zip,
# the amd64 .deb and x86_64 .rpm with their apt/ and rpm/ repositories, CHANGELOG.md, SHA256SUMS
# and what release/recipes.py filled in for https://127.0.0.1:PORT, which is served here, on the
# loopback only, with a throwaway certificate, while this runs. TARBALL is a clean Debian 12
# buildd root (mmdebstrap --variant=buildd bookworm TARBALL).
#   - Debian: packaging/debian-source.sh makes the source package (and refuses a changed
#     tarball); uscan finds and checks the tarball by the watch file; sbuild builds it in
#     TARBALL (unshare); lintian passes it but for initial-upload-closes-no-bugs; autopkgtest runs
#     the documented examples against the installed programs, and fails for a broken Keyspool;
#     reprotest builds it twice under every variation that runs here, and the two are the same;
#   - Arch: makepkg builds the PKGBUILD as nobody, its tests run, and .SRCINFO is what makepkg
#     prints; another key's signature is refused;
#   - Fedora: rpmbuild fetches the recipe's sources and builds it (with proofs/rpm-fallback.macros
#     for what Debian's rpm lacks), rpmlint passes it; another key's signature is refused;
#   - Windows: winget's and Scoop's manifests against their schemas, their keys against the
#     schemas' own, the zip's hash and the files they name in it;
#   - the distributions' builds beside the project's own packages on one system: apt and dnf take
#     the distribution's for the same version, which sorts above the project's, and the project's
#     where the user pins its repository.
# Every recipe names the version of CHANGELOG.md's newest entry. It leaves nothing in /etc/subuid
# or /etc/subgid, mounted or running. Needs root, and the packages of .ci/stages/packages.
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC
# Each recipe builds with its distribution's flags alone: a caller's (CI's CXXFLAGS=-Werror) would
# replace debhelper's and makepkg's.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
src=$(cd "$(dirname "$0")/.." && pwd)
# fail, the known answers and static_musl.
# shellcheck source=proofs/lib.sh
. "$src/proofs/lib.sh"
# same WHAT ACTUAL EXPECTED: fails unless equal. must COMMAND...: fails unless the command holds.
same() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }
must() { "$@" || fail "$*"; }

usage="usage: check-recipes.sh DIR --buildd TARBALL"
{ [ $# -eq 3 ] && [ "$2" = --buildd ]; } || fail "$usage"
dir=$(realpath "$1")
buildd=$(realpath "$3")
[ -f "$buildd" ] || fail "no buildd root $buildd (mmdebstrap --variant=buildd bookworm $buildd)"
[ "$(id -u)" = 0 ] || fail "check-recipes.sh needs root (sbuild's and autopkgtest's unshare, reprotest)"
for tool in gpg gpgv dpkg-source sbuild lintian autopkgtest reprotest uscan makepkg rpmbuild rpmlint dnf createrepo_c \
    apt-ftparchive openssl setpriv unshare /usr/bin/python3 bsdtar faketime disorderfs; do
    command -v "$tool" >/dev/null || fail "check-recipes needs $tool"
done
lap

package=digestline-keyspool
# The release's version and date, and its tarball and zip, as its manifest says.
manifest() { python3 "$src/release/manifest.py" "$@"; }
version=$(manifest build "$dir" version)
date=$(manifest build "$dir" date)
tarball=$dir/$(manifest files "$dir" --kind source name)
zip=$dir/$(manifest files "$dir" --kind zip name)
keys=$dir/$package-archive-keyring.asc
winget=DigestlineKeyspool.DigestlineKeyspool
recipes=("$package.PKGBUILD" "$package.SRCINFO" "$package.spec" "$winget.yaml" "$winget.installer.yaml"
    "$winget.locale.en-US.yaml" "$package.json")
for file in "$tarball" "$tarball.asc" "$zip" "$keys" "${recipes[@]/#/$dir/}" "$dir"/*_amd64.deb "$dir"/*.x86_64.rpm \
    "$dir/apt/dists/stable/InRelease" "$dir/rpm/repodata/repomd.xml"; do
    [ -f "$file" ] || fail "$dir has no $(basename "$file")"
done
# The recipes name SHA256SUMS's files, and SHA256SUMS (signed) names them.
(cd "$dir" && sha256sum -c --quiet --strict SHA256SUMS) || fail "$dir/SHA256SUMS does not hold"
for file in "${recipes[@]}"; do
    grep -q "  $file\$" "$dir/SHA256SUMS" || fail "$dir/SHA256SUMS does not list $file"
done
# The address the recipes download from: the loopback's, the same in each.
url=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["architecture"]["64bit"]["url"].rsplit("/", 1)[0])' "$dir/$package.json")
[[ $url =~ ^https://127\.0\.0\.1:([0-9]+)$ ]] || fail "the recipes download from $url, not from https://127.0.0.1:PORT"
port=${BASH_REMATCH[1]}
for file in "$package.PKGBUILD" "$package.spec" "$winget.installer.yaml"; do
    grep -q "$url/" "$dir/$file" || fail "$file does not download from $url"
done
homepage=$(sed -n 's/^URL: *//p' "$dir/$package.spec")

work=$(mktemp -d /tmp/check-recipes.XXXXXX)
chmod 755 "$work"
server="" subid_added=""
cleanup() {
    local line
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    # The /etc/subuid and /etc/subgid lines this added, and no other.
    for line in $subid_added; do
        sed -i "\\|^${line%%@*}\$|d" "${line#*@}"
    done
    for home in "$work"/gnupg-* "$work"/arch/home/.gnupg; do
        [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all 2>/dev/null || true
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
export GNUPGHOME=$work/gnupg-home
mkdir -m 700 "$GNUPGHOME"
gpg --batch --import "$keys" 2>/dev/null || fail "$keys is no armoured key"
fingerprints=$(gpg --homedir "$work/gnupg-home" --batch --with-colons --show-keys "$keys" 2>/dev/null | awk -F: '$1 == "pub" { p = 1 } $1 == "sub" { p = 0 } $1 == "fpr" && p { print $10; p = 0 }')
gpg --batch --dearmor <"$keys" >"$work/keyring.gpg"
gpgv --keyring "$work/keyring.gpg" "$tarball.asc" "$tarball" 2>/dev/null || fail "gpgv refuses $(basename "$tarball").asc"
# Another key, which the release does not know, for the refusals.
other=$work/gnupg-other
bash "$src/proofs/check-publish.sh" key "$other" >/dev/null
gpg --homedir "$other" --batch --export --armor >"$work/other-key.asc"

# The release folder over https on the loopback, with a throwaway certificate that the
# downloaders here trust (curl's CURL_CA_BUNDLE, LWP's PERL_LWP_SSL_CA_FILE).
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
chmod 644 "$work/server.key" "$work/server.pem"
serve() {
    /usr/bin/python3 -c '
import functools, http.server, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[3], sys.argv[4])
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()' "$1" "$port" "$work/server.pem" "$work/server.key" >"$work/server.log" 2>&1 &
    server=$!
    local _
    for _ in $(seq 50); do
        curl -fsS --cacert "$work/server.pem" -o /dev/null "$url/SHA256SUMS" 2>/dev/null && return 0
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/server.log" >&2
    fail "no web server answers on $url"
}
serve "$dir"
export CURL_CA_BUNDLE=$work/server.pem PERL_LWP_SSL_CA_FILE=$work/server.pem
lap

# programs WHAT BIN: the known answers of BIN's programs, which must link the system's C library.
programs() {
    local why headers
    why=$(known_answers "$1" "" "$2") || fail "$why"
    headers=$(readelf -lW "$2/Digestline") || fail "readelf $2/Digestline"
    grep -q 'Requesting program interpreter' <<<"$headers" || fail "$1: Digestline is not dynamic"
}

echo "== check-recipes: Debian"
deb=$work/debian
source_options=(--keys "$keys" --maintainer "CI Packager <ci@example.org>" --homepage "$homepage" --download-url "$url"
    --repository "$homepage.git" --bug-database "$homepage/issues")
# A tarball with a changed byte is refused before anything is unpacked.
mkdir "$work/changed"
cp "$tarball" "$tarball.asc" "$work/changed/"
printf x | dd of="$work/changed/$(basename "$tarball")" bs=1 seek=$(($(stat -c %s "$tarball") / 2)) conv=notrunc status=none
said=$(bash "$src/packaging/debian-source.sh" "$work/changed/$(basename "$tarball")" "${source_options[@]}" "$work/changed/out" 2>&1) &&
    fail "debian-source.sh took a changed tarball"
grep -q "its signature is not good" <<<"$said" || fail "debian-source.sh refused a changed tarball, but said: $said"
[ ! -e "$work/changed/out" ] || fail "debian-source.sh wrote $work/changed/out for a changed tarball"
bash "$src/packaging/debian-source.sh" "$tarball" "${source_options[@]}" "$deb"
dsc=$deb/${package}_$version-1.dsc
tree=$deb/$package-$version
# uscan, as a Debian maintainer looks for the release: the watch file's listing, the signature
# checked against debian/upstream/signing-key.asc, the same bytes as the release's.
mkdir "$work/uscan"
(cd "$tree" && uscan --download-current-version --destdir "$work/uscan" --verbose) >"$work/uscan.log" 2>&1 ||
    { cat "$work/uscan.log"; fail "uscan"; }
grep -q "Good signature" "$work/uscan.log" || { cat "$work/uscan.log"; fail "uscan checked no signature"; }
cmp -s "$work/uscan/$(basename "$tarball")" "$tarball" || fail "uscan downloaded another $(basename "$tarball")"
lap
echo "check-recipes: debian-source.sh refuses a changed tarball; the source package made; uscan finds $version, its signature good ($took)"

# sbuild in the buildd root, unshared: a range of subordinate IDs for root while it runs.
for file in /etc/subuid /etc/subgid; do
    if ! grep -q '^root:' "$file"; then
        echo "root:1000000:65536" >>"$file"
        subid_added+=" root:1000000:65536@$file"
    fi
done
# Built on as many CPUs as this may use: debhelper builds on one unless told.
DEB_BUILD_OPTIONS="parallel=$(nproc)"
export DEB_BUILD_OPTIONS
(cd "$deb" && sbuild --chroot-mode=unshare --chroot="$buildd" --dist=unstable --arch=amd64 --no-run-lintian \
    --no-run-piuparts --no-run-autopkgtest --build-dir="$deb" "$dsc") >"$work/sbuild.log" 2>&1 ||
    { tail -n 40 "$deb"/*.build 2>/dev/null || cat "$work/sbuild.log"; fail "sbuild $dsc"; }
built=$deb/${package}_$version-1_amd64.deb
[ -f "$built" ] || fail "sbuild made no $(basename "$built")"
log=$deb/${package}_$version-1_amd64.build
grep -q "^Linux programs: dynamically (LINK_STATIC is OFF), against the system's C library, since LINK_MUSL is OFF" \
    <(sed 's/^-- //' "$log") || fail "sbuild's build did not configure as doc/maintainers.md says a distribution does"
grep -q '100% tests passed, 0 tests failed' "$log" || fail "sbuild's build ran no tests"
dpkg-deb -x "$built" "$work/debian-files"
programs "sbuild's package" "$work/debian-files/usr/bin"
lap
echo "check-recipes: sbuild in $(basename "$buildd"): $(grep -o '[0-9]* tests failed out of [0-9]*' "$log" | tail -n 1), the programs dynamic and right ($took)"

# lintian, pedantic, on the source and binary packages: clean but for the first upload's want of
# an ITP bug, which it cannot close before one is filed. (Given the .changes too, lintian 2.116
# reads the dbgsym package's dwz-compressed files as holding no debug symbols, and the programs
# as unfortified, which hardening-check and their __printf_chk refute.)
lintian -EviIL +pedantic --fail-on error,warning,info,pedantic --suppress-tags initial-upload-closes-no-bugs \
    "$dsc" "$built" >"$work/lintian.log" 2>&1 || { grep -E '^[EWIP]:' "$work/lintian.log"; fail "lintian"; }
lap
echo "check-recipes: lintian -EviIL +pedantic: clean but initial-upload-closes-no-bugs ($took)"

# autopkgtest in the buildd root (unshare), against the installed package; then with a Keyspool
# that prints a wrong value, which it must fail (status 4: a test failed).
autopkgtest_run() {
    autopkgtest --setup-commands='apt-get update' --output-dir "$1" "$2" "$tree" -- unshare -a amd64 -r bookworm -t "$buildd" \
        >"$1.log" 2>&1
}
autopkgtest_run "$work/autopkgtest" "$built" || { tail -n 30 "$work/autopkgtest.log"; fail "autopkgtest"; }
grep -q '^documented-examples *PASS' "$work/autopkgtest/summary" || fail "autopkgtest: $(cat "$work/autopkgtest/summary")"
passed=$(grep -ho 'examples: [0-9]* passed, 0 failed, 0 skipped' "$work/autopkgtest/documented-examples-stdout")
broken=$work/broken
dpkg-deb -R "$built" "$broken"
printf '#!/bin/sh\necho 0000\n' >"$broken/usr/bin/Keyspool"
dpkg-deb -b "$broken" "$work/broken.deb" >/dev/null
status=0
autopkgtest_run "$work/autopkgtest-broken" "$work/broken.deb" || status=$?
same "autopkgtest's status with a broken Keyspool" "$status" 4
grep -q '^documented-examples *FAIL' "$work/autopkgtest-broken/summary" || fail "autopkgtest, broken: $(cat "$work/autopkgtest-broken/summary")"
grep -q 'FAILED: .*Keyspool' "$work/autopkgtest-broken/documented-examples-stdout" || fail "the broken Keyspool failed no example of Keyspool"
lap
echo "check-recipes: autopkgtest: documented-examples PASS ($passed, the installed programs); FAIL for a broken Keyspool ($took)"

# reprotest: two builds under every variation that runs here, compared. The user and group
# variation cannot (Debian 12's sudo refuses reprotest's sudo -h localhost). reprotest pins each
# build to CPUs from 0 whatever this was given: a taskset first on PATH maps them into ours.
mkdir "$work/shim"
cat >"$work/shim/taskset" <<'EOF'
#!/bin/sh
# taskset -c LIST COMMAND...: LIST's count of CPUs, taken from those this process may use.
if [ "$1" = -c ]; then
    count=$(echo "$2" | awk -F, '{ n = 0; for (i = 1; i <= NF; i++) { split($i, r, "-"); n += (r[2] == "" ? 1 : r[2] - r[1] + 1) } print n }')
    shift 2
    cpus=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | awk -F, -v want="$count" '{
        for (i = 1; i <= NF && n < want; i++) { split($i, r, "-"); last = r[2] == "" ? r[1] : r[2]
            for (c = r[1]; c <= last && n < want; c++) { list = list (n ? "," : "") c; n++ } } print list }')
    exec /usr/bin/taskset -c "$cpus" "$@"
fi
exec /usr/bin/taskset "$@"
EOF
chmod 755 "$work/shim/taskset"
# Without the tests (sbuild ran them), which nocheck does not build either.
(cd "$deb" && PATH="$work/shim:$PATH" DEB_BUILD_OPTIONS="nocheck $DEB_BUILD_OPTIONS" reprotest --vary=-user_group --store-dir="$work/reprotest" \
    "$(basename "$dsc")" -- null) >"$work/reprotest.log" 2>&1 || { tail -n 40 "$work/reprotest.log"; fail "reprotest"; }
grep -q '^Reproduction successful' "$work/reprotest.log" || { tail -n 20 "$work/reprotest.log"; fail "reprotest found differences"; }
# Its first build, on this machine as it is, and sbuild's in the clean root: the same bytes.
cmp -s "$work/reprotest/control/source-root/$(basename "$built")" "$built" || fail "reprotest's build on this machine and sbuild's differ"
varied=$(/usr/bin/python3 -c 'import reprotest.build as b; print(" ".join(v for v in b.VARIATIONS if v != "user_group"))')
lap
echo "check-recipes: reprotest: the same package with $(echo "$varied" | wc -w) variations ($varied), and the same as sbuild's ($took)"

echo "== check-recipes: Arch"
arch=$work/arch
mkdir -p "$arch/build" "$arch/home"
cp "$dir/$package.PKGBUILD" "$arch/build/PKGBUILD"
chown -R nobody:nogroup "$arch"
# as_nobody COMMAND...: in the PKGBUILD's folder, as nobody, in a clean environment with a home
# and a GnuPG keyring (the release's keys) of its own; makepkg refuses root, and PACMAN=true stands
# in for the pacman that Debian lacks (--nodeps: the build's packages are Debian's).
as_nobody() {
    (cd "$arch/build" && setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME="$arch/home" \
        PACMAN=true CURL_CA_BUNDLE="$CURL_CA_BUNDLE" "$@")
}
as_nobody gpg --batch --import "$keys" 2>/dev/null
same "makepkg --printsrcinfo against $package.SRCINFO" "$(as_nobody makepkg --printsrcinfo)" "$(cat "$dir/$package.SRCINFO")"
same "the PKGBUILD's validpgpkeys" "$(sed -n 's/^validpgpkeys=(\(.*\))$/\1/p' "$arch/build/PKGBUILD" | tr -d "'" | tr ' ' '\n')" "$fingerprints"
as_nobody makepkg --config "$src/proofs/makepkg.conf" --nodeps >"$work/makepkg.log" 2>&1 || { tail -n 30 "$work/makepkg.log"; fail "makepkg"; }
grep -A1 'Verifying source file signatures' "$work/makepkg.log" | grep "$(basename "$tarball") \.\.\. Passed\$" >/dev/null ||
    { cat "$work/makepkg.log"; fail "makepkg checked no signature"; }
grep -q '100% tests passed, 0 tests failed' "$work/makepkg.log" || fail "makepkg ran no tests"
pkg=$arch/build/$package-$version-1-x86_64.pkg.tar.gz
[ -f "$pkg" ] || fail "makepkg made no $(basename "$pkg")"
mkdir "$arch/files"
bsdtar -xf "$pkg" -C "$arch/files"
programs "makepkg's package" "$arch/files/usr/bin"
grep -q '^pkgver = '"$version"'-1$' "$arch/files/.PKGINFO" || fail "makepkg's .PKGINFO: $(grep pkgver "$arch/files/.PKGINFO")"
for file in usr/share/man/man1/Digestline.1.gz usr/share/man/man1/Keyspool.1.gz usr/share/licenses/$package/LICENSE; do
    [ -f "$arch/files/$file" ] || fail "makepkg's package has no $file"
done
# Another key's signature: makepkg stops before it builds.
sed -i "s/^validpgpkeys=.*/validpgpkeys=('$(gpg --homedir "$other" --batch --with-colons --list-keys | awk -F: '$1 == "fpr" { print $10; exit }')')/" "$arch/build/PKGBUILD"
rm -rf "$arch/build/src" "$arch/build/pkg" "$pkg"
said=$(as_nobody makepkg --config "$src/proofs/makepkg.conf" --nodeps --verifysource 2>&1) && fail "makepkg took a signature by a key the PKGBUILD does not name"
grep -q "One or more PGP signatures could not be verified" <<<"$said" || fail "makepkg refused another key, but said: $said"
lap
echo "check-recipes: makepkg as nobody: signature good, tests pass, .SRCINFO as makepkg prints it; a key not named refused ($took)"

echo "== check-recipes: Fedora"
rpmtop=$work/rpm
mkdir -p "$rpmtop/home" "$rpmtop/SOURCES"
cp "$dir/$package.spec" "$rpmtop/"
same "the RPM recipe's version" "$(sed -n 's/^Version: *//p' "$rpmtop/$package.spec")" "$version"
# The keyring Fedora keeps beside the recipe: the release's keys.
cp "$keys" "$rpmtop/SOURCES/$package-keys.asc"
# What Debian's rpm lacks of Fedora's macros, for rpmbuild and rpmlint alike, dated as the
# release; the build tagged as Fedora 41's.
{
    cat "$src/proofs/rpm-fallback.macros"
    echo "%fallback_dir $src/proofs"
    echo "%fallback_changelog_date $(date -u -d "$date" '+%a %b %d %Y')"
    echo "%dist .fc41"
    echo "%_topdir $rpmtop"
    echo "%_disable_source_fetch 0"
} >"$rpmtop/home/.rpmmacros"
as_rpm() { env -i PATH=/usr/bin:/bin HOME="$rpmtop/home" CURL_CA_BUNDLE="$CURL_CA_BUNDLE" "$@"; }
# rpmbuild downloads Source0 and Source1 from the recipe's addresses.
as_rpm rpmbuild -ba --nodeps "$rpmtop/$package.spec" >"$work/rpmbuild.log" 2>&1 || { tail -n 30 "$work/rpmbuild.log"; fail "rpmbuild"; }
cmp -s "$rpmtop/SOURCES/$(basename "$tarball")" "$tarball" || fail "rpmbuild downloaded another $(basename "$tarball")"
grep -q '^gpgv: Good signature' "$work/rpmbuild.log" || fail "rpmbuild's %prep checked no signature"
grep -q '100% tests passed, 0 tests failed' "$work/rpmbuild.log" || fail "rpmbuild ran no tests"
fedora_rpm=$rpmtop/RPMS/x86_64/$package-$version-1.fc41.x86_64.rpm
[ -f "$fedora_rpm" ] || fail "rpmbuild made no $(basename "$fedora_rpm")"
mkdir "$rpmtop/files"
(cd "$rpmtop/files" && rpm2cpio "$fedora_rpm" | cpio -id --quiet)
programs "rpmbuild's package" "$rpmtop/files/usr/bin"
for file in usr/share/man/man1/Digestline.1.gz usr/share/licenses/$package/LICENSE usr/share/doc/$package/README.md; do
    [ -f "$rpmtop/files/$file" ] || fail "rpmbuild's package has no $file"
done
as_rpm rpmlint -c "$src/proofs/rpmlint-fedora.toml" "$rpmtop/$package.spec" "$rpmtop"/SRPMS/*.src.rpm "$fedora_rpm" >"$work/rpmlint.log" 2>&1 ||
    { cat "$work/rpmlint.log"; fail "rpmlint"; }
grep -q ' 0 errors, 0 warnings' "$work/rpmlint.log" || { cat "$work/rpmlint.log"; fail "rpmlint"; }
# Another key in the keyring: %prep stops.
cp "$work/other-key.asc" "$rpmtop/SOURCES/$package-keys.asc"
said=$(as_rpm rpmbuild -bp --nodeps "$rpmtop/$package.spec" 2>&1) && fail "rpmbuild took a signature by a key not in its keyring"
grep -q "gpgv: Can't check signature: No public key" <<<"$said" || fail "rpmbuild refused another key, but said: $said"
lap
echo "check-recipes: rpmbuild: sources fetched, signature good, tests pass; rpmlint clean; a key not in the keyring refused ($took)"

echo "== check-recipes: winget and Scoop"
/usr/bin/python3 - "$src/proofs/schemas" "$dir" "$zip" "$version" "$date" "$url" <<'EOF'
import hashlib, json, re, sys, zipfile
import jsonschema, yaml

schemas, folder, zip_path, version, date, url = sys.argv[1:]
winget = "DigestlineKeyspool.DigestlineKeyspool"
zip_hash = hashlib.sha256(open(zip_path, "rb").read()).hexdigest()
names = set(zipfile.ZipFile(zip_path).namelist())
sums = open(f"{folder}/SHA256SUMS").read()


def fail(message):
    sys.exit(f"FAILED: {message}")


def unknown_keys(value, schema, root, where):
    """Keys the schema does not name, where it names its properties: winget's schemas allow
    any key, so a misspelt one would pass them."""
    while "$ref" in schema:
        schema = root["definitions"][schema["$ref"].rsplit("/", 1)[1]]
    if isinstance(value, dict) and "properties" in schema:
        for key, item in value.items():
            if key not in schema["properties"]:
                fail(f"{where}: {key} is no key of its schema")
            unknown_keys(item, schema["properties"][key], root, f"{where}.{key}")
    elif isinstance(value, list) and isinstance(schema.get("items"), dict):
        for i, item in enumerate(value):
            unknown_keys(item, schema["items"], root, f"{where}[{i}]")


def check(manifest, schema_path, text):
    root = json.load(open(schema_path))
    jsonschema.Draft7Validator(root).validate(manifest)
    unknown_keys(manifest, root, root, text)
    return manifest


manifests = {}
for kind, name in (("version", f"{winget}.yaml"), ("installer", f"{winget}.installer.yaml"),
                   ("defaultLocale", f"{winget}.locale.en-US.yaml")):
    # Every scalar a string, as winget reads them (PyYAML's default makes ReleaseDate a date).
    manifest = yaml.load(open(f"{folder}/{name}"), Loader=yaml.BaseLoader)
    manifests[kind] = check(manifest, f"{schemas}/winget-1.9.0/manifest.{kind}.1.9.0.json", name)
    if manifest["PackageVersion"] != version or manifest["ManifestType"] != kind:
        fail(f"{name}: version {manifest['PackageVersion']}, type {manifest['ManifestType']}")
installer = manifests["installer"]
only = installer["Installers"][0]
if only["InstallerUrl"] != f"{url}/digestline-keyspool-{version}-windows-x86_64.zip":
    fail(f"winget's InstallerUrl is {only['InstallerUrl']}")
if only["InstallerSha256"] != zip_hash.upper():
    fail(f"winget's InstallerSha256 {only['InstallerSha256']} is not the zip's {zip_hash}")
if installer["ReleaseDate"] != date:
    fail(f"winget's ReleaseDate {installer['ReleaseDate']} is not {date}")
aliases = {f["PortableCommandAlias"]: f["RelativeFilePath"].replace("\\", "/") for f in installer["NestedInstallerFiles"]}
if sorted(aliases) != ["Digestline", "Keyspool"] or any(path not in names for path in aliases.values()):
    fail(f"winget's nested files {aliases} are not the zip's programs ({sorted(names)})")

scoop = check(json.load(open(f"{folder}/digestline-keyspool.json")), f"{schemas}/scoop/schema.json", "digestline-keyspool.json")
bits = scoop["architecture"]["64bit"]
if scoop["version"] != version or bits["hash"] != zip_hash:
    fail(f"Scoop's version {scoop['version']} or hash {bits['hash']} is not {version}, {zip_hash}")
if any(f"{bits['extract_dir']}/{program}" not in names for program in scoop["bin"]):
    fail(f"Scoop's {bits['extract_dir']} and {scoop['bin']} are not in the zip")
# checkver reads the version from SHA256SUMS; autoupdate's address for it is the zip's.
found = re.findall(scoop["checkver"]["regex"], sums)
if found != [version] or scoop["checkver"]["url"] != f"{url}/SHA256SUMS":
    fail(f"Scoop's checkver finds {found} in SHA256SUMS")
auto = scoop["autoupdate"]["architecture"]["64bit"]
if auto["url"].replace("$version", version) != bits["url"] or auto["extract_dir"].replace("$version", version) != bits["extract_dir"]:
    fail(f"Scoop's autoupdate names {auto}, not {bits['url']}")

# The checks, checked: a misspelt key, which winget's schema passes and the key check refuses, and
# one that Scoop's schema refuses.
for broken, schema_path in ((dict(installer, InstallerSha265="0"), f"{schemas}/winget-1.9.0/manifest.installer.1.9.0.json"),
                            (dict(scoop, bins=scoop["bin"]), f"{schemas}/scoop/schema.json")):
    try:
        root = json.load(open(schema_path))
        jsonschema.Draft7Validator(root).validate(broken)
        unknown_keys(broken, root, root, "broken")
    except (SystemExit, jsonschema.ValidationError):
        continue
    fail(f"a misspelt key passed {schema_path}")
print(f"check-recipes: winget 1.9.0 (version, installer, defaultLocale) and Scoop valid against their schemas, no unknown key; the zip's hash and {len(aliases)} programs as named; a misspelt key refused")
EOF
lap
echo "check-recipes: the Windows manifests ($took)"

echo "== check-recipes: the distributions' builds beside the project's packages"
# apt: Debian's build (1.0.0-1, a local repository as the archive serves it) and the project's
# signed repository (1.0.0) in a root of the buildd tarball. Same name: one replaces the other, and
# the higher version wins: Debian's for the same release, the project's for a newer one; a pin of
# the project's origin keeps its build whatever the versions.
root=$work/root
mkdir -p "$root" "$work/debian-repo"
tar -xf "$buildd" -C "$root"
cp "$built" "$work/debian-repo/"
(cd "$work/debian-repo" && apt-ftparchive packages . >Packages &&
    apt-ftparchive -o APT::FTPArchive::Release::Origin=Debian -o APT::FTPArchive::Release::Suite=unstable release . >Release)
mkdir -p "$root/srv" "$root/etc/apt/keyrings"
cp -R "$work/debian-repo" "$root/srv/debian"
cp -R "$dir/apt" "$root/srv/project"
cp "$dir/$package-archive-keyring.gpg" "$root/etc/apt/keyrings/"
printf 'Types: deb\nURIs: file:/srv/project\nSuites: stable\nComponents: main\nSigned-By: /etc/apt/keyrings/%s-archive-keyring.gpg\n' \
    "$package" >"$root/etc/apt/sources.list.d/$package.sources"
echo "deb [trusted=yes] file:/srv/debian ./" >"$root/etc/apt/sources.list.d/debian-build.list"
in_root() { unshare --mount --pid --fork --mount-proc="$root/proc" chroot "$root" "$@"; }
# shellcheck disable=SC2016 # dpkg's format, not the shell's
installed() { in_root dpkg-query -W -f='${Version}' "$package"; }
in_root sh -c 'apt-get update -q && apt-get install -y -q digestline-keyspool' >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get install in the root"; }
same "what apt installs from both sources" "$(installed)" "$version-1"
programs "Debian's build, installed" "$root/usr/bin"
printf 'Package: %s\nPin: release o=%s\nPin-Priority: 1001\n' "$package" "$package" >"$root/etc/apt/preferences.d/$package"
# Pinned, apt's candidate is the project's: a downgrade from Debian's, which apt-get -y takes only
# when told to (a user at apt's prompt says yes).
same "apt's candidate with the project's origin pinned" "$(in_root apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')" "$version"
in_root apt-get install -y -q --allow-downgrades "$package" >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get install, pinned"; }
same "what apt installs with the project's origin pinned" "$(installed)" "$version"
must static_musl "$root/usr/bin/Digestline" "$root/usr/bin/Keyspool"
why=$(known_answers "the project's package, pinned" "" "$root/usr/bin") || fail "$why"
# dnf: Fedora's build (1.0.0-1.fc41) and the project's signed repository (1.0.0-1) in a scratch
# root; dnf takes Fedora's, and the project's where Fedora's repositories exclude the package
# (excludepkgs=, dnf's pin; the build of Debian's rpm names a libc that no repository here has, so
# dnf is asked what it would take rather than made to install it).
createrepo_c --quiet "$rpmtop/RPMS/x86_64"
droot=$work/dnf-root reposdir=$work/repos.d
mkdir -p "$droot" "$reposdir"
printf '[%s]\nname=%s\nbaseurl=file://%s\ngpgcheck=1\nrepo_gpgcheck=1\ngpgkey=file://%s\n' "$package" "$package" "$dir/rpm" "$keys" >"$reposdir/$package.repo"
printf '[fedora-build]\nname=fedora-build\nbaseurl=file://%s\ngpgcheck=0\n' "$rpmtop/RPMS/x86_64" >"$reposdir/fedora-build.repo"
dnf_choice() {
    dnf -q -y --installroot="$droot" --setopt=reposdir="$reposdir" --releasever=41 "$@" repoquery --latest-limit=1 \
        --qf '%{version}-%{release}' "$package" 2>"$work/dnf.log" || { cat "$work/dnf.log"; fail "dnf repoquery"; }
}
same "what dnf takes from both repositories" "$(dnf_choice)" "$version-1.fc41"
same "what dnf takes with the package kept from Fedora's repository" "$(dnf_choice --setopt=fedora-build.excludepkgs="$package")" "$version-1"
for home in "$droot"/var/cache/dnf/*/pubring; do
    [ ! -d "$home" ] || gpgconf --homedir "$home" --kill all
done
lap
echo "check-recipes: apt installs Debian's $version-1 over the project's $version, and the project's when its origin is pinned; dnf likewise $version-1.fc41 over $version-1, and the project's when Fedora's repository excludes it ($took)"
