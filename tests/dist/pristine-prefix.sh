#!/usr/bin/env bash
# Makes the pristine Wine prefix the setup tests copy, once a run, in <folder>/pristine: a new
# prefix costs about 15 s, a copy of it a second. Copies a killed run left behind go first,
# with their Wine servers.
# Usage: pristine-prefix.sh <folder> [remove]   ("remove" only clears the folder)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
folder=$1
export PATH="$PATH:/usr/lib/wine"

mkdir -p "$folder"
for prefix in "$folder"/*/; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=${prefix%/} wineserver -k >/dev/null 2>&1 || true
    rm -rf "${prefix%/}" "${prefix%/}.lock" "${prefix%/}.server.log"
done
if [ "${2:-}" = remove ]; then
    exit 0
fi

export WINEPREFIX="$folder/pristine"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$here/../../cmake/wine-run.sh" --prepare
# The registry reaches its files when the server ends: wait for it.
wineserver -w
[ -f "$WINEPREFIX/.didud-ready" ] && [ -f "$WINEPREFIX/user.reg" ]
