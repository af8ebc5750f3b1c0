#!/usr/bin/env bash
# Makes the two downloads of ZAF Didud and their checksums, in <out dir>:
#   ZAF-Didud-<version>-x64-setup.exe     the setup program (NSIS, 64-bit, per-user)
#   ZAF-Didud-<version>-x64-portable.zip  didud.exe, README.txt and LICENSE.txt, nothing else
#   SHA256SUMS                            the checksums of both
# Older versions' packages in <out dir> are removed.
# Usage: make-packages.sh <version> <version quad> <didud.exe> <payload dir> <out dir>
#                         <product name> <publisher>
# The payload folder already holds README.txt and LICENSE.txt; didud.exe is copied in. The
# product name and the publisher are what the setup's "Apps & features" entry shows.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
version=$1 quad=$2 program=$3 payload=$4 out=$5 product=$6 publisher=$7

stem="ZAF-Didud-$version-x64"
setup="$stem-setup.exe"
zip="$stem-portable.zip"

mkdir -p "$out" "$payload"
cp "$program" "$payload/didud.exe"
rm -f "$out"/ZAF-Didud-*-x64-setup.exe "$out"/ZAF-Didud-*-x64-portable.zip "$out/SHA256SUMS"

makensis -V2 -NOCD \
    "-DVERSION=$version" "-DVERSION_QUAD=$quad" "-DPAYLOAD=$payload" \
    "-DPRODUCT=$product" "-DPUBLISHER=$publisher" \
    "-DICON=$here/../resources/art/didud.ico" "-DOUT_FILE=$out/$setup" \
    "$here/didud.nsi"

# Flat, without extra attributes: the three files at the top of the archive.
(cd "$payload" && zip -q -X "$out/$zip" didud.exe README.txt LICENSE.txt)

(cd "$out" && sha256sum "$setup" "$zip" >SHA256SUMS)
echo "packages in $out:"
(cd "$out" && ls -l "$setup" "$zip" SHA256SUMS | awk '{ printf "  %-40s %9d bytes\n", $9, $5 }')
