#!/usr/bin/env bash
# proofs/check-windows-zip.sh FOLDER VERSION: whether FOLDER, the Windows zip unpacked (its one
# folder, named as the zip), holds what Windows users read: every text not empty, every line ended
# by CR LF, and each either pure ASCII or UTF-8 that starts with the BOM (EF BB BF), which Notepad
# needs to read it as UTF-8; each .exe a version resource of VERSION and its own name; README.txt
# naming VERSION, the licences and how to check the zip's SHA-256 and the programs' signatures.
# Says the first that does not hold, and fails.
set -euo pipefail
folder=$1 version=$2
zip=$(basename "$folder").zip
# shellcheck source=proofs/lib.sh
. "$(dirname "$0")/lib.sh"

for text in "$folder"/*.txt; do
    name=$(basename "$text")
    [ -s "$text" ] || fail "$name in the zip is empty"
    ! grep -qv $'\r$' "$text" || fail "$name has a line without CR LF: $(grep -nv $'\r$' "$text" | head -n 1)"
    if [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; then
        iconv -f UTF-8 -t UTF-8 "$text" >/dev/null 2>&1 || fail "$name starts with the UTF-8 BOM but is not UTF-8"
    elif LC_ALL=C grep -q '[^[:print:][:space:]]' "$text"; then
        fail "$name holds bytes beyond ASCII without the UTF-8 BOM: $(LC_ALL=C grep -n '[^[:print:][:space:]]' "$text" | head -n 1)"
    fi
done

# windres reads a program's resources back as a resource script; FILEVERSION has four numbers.
IFS=. read -r major minor patch tweak <<<"$version"
numbers="${major:-0}, ${minor:-0}, ${patch:-0}, ${tweak:-0}"
for exe in "$folder"/*.exe; do
    name=$(basename "$exe")
    script=$(x86_64-w64-mingw32-windres -i "$exe" -O rc | sed 's/^ *//') || fail "windres cannot read $name's resources"
    for line in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" "VALUE \"FileVersion\", \"$version\"" \
        "VALUE \"ProductVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$name\""; do
        grep -qxF "$line" <<<"$script" || fail "$name's version resource lacks: $line"
    done
done

for words in "Version $version." LICENSE.txt THIRD-PARTY-NOTICES.txt "Get-FileHash .\\$zip -Algorithm SHA256" \
    "certutil -hashfile $zip SHA256" SHA256SUMS "Get-AuthenticodeSignature .\\Digestline.exe"; do
    grep -qF -- "$words" "$folder/README.txt" || fail "README.txt does not say: $words"
done
echo "the zip's texts: CR LF, ASCII or UTF-8 with the BOM; its programs: version $version; its read-me: the version, licences, SHA-256 and signatures"
