#!/usr/bin/env bash
# Runs a command in a Wine prefix of its own: a copy of the pristine one (pristine-prefix.sh),
# named by WINEPREFIX while the command runs. The copy's Wine server ends with it, and the copy
# goes unless the command failed (kept then, for a look at what it holds).
# Usage: fresh-prefix.sh <folder> <name> <command> [args...]
set -uo pipefail
folder=$1 name=$2
shift 2
export PATH="$PATH:/usr/lib/wine"
export WINEPREFIX="$folder/$name"
# Without Wine's menu builder: it would copy every shortcut the setup makes into this
# machine's own menus and icons, and it reads the installed program while it does.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ ! -f "$folder/pristine/.didud-ready" ]; then
    echo "no pristine prefix in $folder (the dist_pristine_prefix test makes it)" >&2
    exit 1
fi
WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
cp -a "$folder/pristine" "$WINEPREFIX" || exit 1

end() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}
trap end EXIT
"$@"
status=$?
end
trap - EXIT
if [ $status -eq 0 ]; then
    rm -rf "$WINEPREFIX" "$WINEPREFIX.lock" "$WINEPREFIX.server.log"
fi
exit $status
