#!/usr/bin/env bash
# release/new-version.sh VERSION [DATE]: starts VERSION (MAJOR.MINOR.PATCH, above the current
# one): opens its entry in CHANGELOG.md, the version's one home, which project() reads, dated DATE
# (YYYY-MM-DD, today in UTC unless given), and names the new version's files in the README's
# examples. Configuring refuses the version until the entry says what changed, a line that starts
# "- " for each change.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: release/new-version.sh VERSION [DATE]"
{ [ $# -ge 1 ] && [ $# -le 2 ]; } || { echo "$usage" >&2; exit 2; }
version=$1 date=${2:-$(date -u +%F)}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "new-version.sh: $version is not MAJOR.MINOR.PATCH" >&2; exit 2; }
{ [[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && date -u -d "$date" >/dev/null 2>&1; } ||
    { echo "new-version.sh: $date is not a date as YYYY-MM-DD" >&2; exit 2; }
current=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$src/CHANGELOG.md" | head -n 1)
{ [ "$(printf '%s\n%s\n' "${current% *}" "$version" | sort -V | tail -n 1)" = "$version" ] && [ "$version" != "${current% *}" ]; } ||
    { echo "new-version.sh: $version is not above the current version, ${current% *}" >&2; exit 2; }
[[ ! $date < ${current#* } ]] || { echo "new-version.sh: $date is before ${current#* }, the date of ${current% *}" >&2; exit 2; }

# The README's examples name the files of the current version (digestline-keyspool-1.0.0.tar.gz,
# digestline-keyspool_1.0.0_arm64.deb, ...).
sed -i -E "s/(digestline-keyspool[-_])${current% *}([-_.])/\1$version\2/g" "$src/README.md"
awk -v heading="## $version ($date)" '!done && /^## / { print heading; print ""; done = 1 } { print }' "$src/CHANGELOG.md" >"$src/CHANGELOG.md.new"
mv "$src/CHANGELOG.md.new" "$src/CHANGELOG.md"
echo "new-version.sh: $version, dated $date; now say in CHANGELOG.md what it changes, a line that starts \"- \" each"
