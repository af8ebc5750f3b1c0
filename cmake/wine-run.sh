#!/usr/bin/env bash
# Runs a Windows program under Wine for the build and the tests.
#   - the Wine prefix lives in the build tree (<build>/wineprefix), made on first use;
#   - when DISPLAY is unset, a private Xvfb is started (and left running for the next call);
#   - one persistent wineserver serves every call, so each test does not pay Wine's start-up.
# Usage: wine-run.sh program.exe [args...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

find_build_dir() {
    local dir
    dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || return 1
    while [ "$dir" != "/" ]; do
        [ -f "$dir/CMakeCache.txt" ] && { echo "$dir"; return 0; }
        dir=$(dirname "$dir")
    done
    return 1
}

if [ -z "${WINEPREFIX:-}" ]; then
    build_dir=$(find_build_dir "$1" || true)
    [ -n "$build_dir" ] || build_dir=$(pwd)
    export WINEPREFIX="$build_dir/wineprefix"
fi
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=$("$here/xvfb-ensure.sh")
fi

if [ ! -f "$WINEPREFIX/.didud-ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.didud-ready" ]; then
            wineboot -i >/dev/null 2>&1 || true
            wineserver -w
            touch "$WINEPREFIX/.didud-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

# Keep one wineserver alive for the whole run; `wineserver -k` (make test does it) ends it.
wineserver -p >/dev/null 2>&1 || true

exec wine64 "$@"
