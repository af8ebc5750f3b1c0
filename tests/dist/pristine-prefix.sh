#!/usr/bin/env bash
# Makes the pristine Wine prefix the setup tests copy, once a run, in <folder>/pristine: a new
# prefix costs about 15 s, a copy of it a second. Whatever an earlier run left in <folder> goes
# first, with its Wine servers.
# Usage: pristine-prefix.sh <folder>          makes it
#        pristine-prefix.sh <folder> remove   at the end of a run: ends every Wine server of
#                                             <folder> and removes the pristine prefix (the
#                                             copy of a failed test stays for a look)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
folder=$1
export PATH="$PATH:/usr/lib/wine"

mkdir -p "$folder"
for prefix in "$folder"/*/; do
    [ -d "$prefix" ] || continue
    prefix=${prefix%/}
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    if [ "${2:-}" != remove ] || [ "$prefix" = "$folder/pristine" ]; then
        rm -rf "$prefix" "$prefix.lock" "$prefix.server.log"
    fi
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
