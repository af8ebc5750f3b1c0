#!/usr/bin/env bash
# The portable zip holds exactly didud.exe, README.txt and LICENSE.txt, the same bytes the
# setup program installs (run silently into a folder of the Wine prefix named by WINEPREFIX),
# and SHA256SUMS matches both downloads.
# Usage: zip_test.sh <setup.exe> <portable.zip>
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
setup=$1 zip=$2
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

names=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.txt didud.exe " ] || fail "the zip holds: $names"

# (Wine quotes an argument holding a blank, and /D= must not be quoted: a folder without one.)
"$here/../../cmake/wine-run.sh" "$setup" /S '/D=C:\PortableCheck' || fail "setup ended with $?"
installed="$WINEPREFIX/drive_c/PortableCheck"
for name in didud.exe README.txt LICENSE.txt; do
    if unzip -p "$zip" "$name" | cmp -s - "$installed/$name"; then
        echo "same bytes: $name"
    else
        fail "$name differs between the zip and the install"
    fi
done

(cd "$(dirname "$setup")" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ $failed -eq 0 ] && echo "zip and setup agree"
exit $failed
