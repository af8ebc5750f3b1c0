#!/usr/bin/env bash
# Runs a Windows program under Wine for the build and the tests.
#   - the Wine prefix lives in the build tree (<build>/wineprefix), made on first use;
#   - when DISPLAY is unset, a private Xvfb is started (and left running for the next call);
#   - one persistent wineserver serves every call, so each test does not pay Wine's start-up.
# Usage: wine-run.sh program.exe [args...]
#        wine-run.sh --prepare    (only makes the prefix named by WINEPREFIX)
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
export PATH="$PATH:/usr/lib/wine"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# Without Wine's debugger: a program that crashes ends at once (and its test fails) instead of
# waiting in the debugger until the test's time is up.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winedbg.exe=d"}

if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=$("$here/xvfb-ensure.sh")
fi

if [ ! -f "$WINEPREFIX/.didud-ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        # The lock's descriptor is closed for Wine: the wineserver and background processes
        # started here outlive this block and would hold the lock for ever.
        if [ ! -f "$WINEPREFIX/.didud-ready" ]; then
            wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
            # No window manager runs under Xvfb: let Wine draw the frames itself (title bars in
            # screenshots, and hiding a window does not wait for a manager that never answers).
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
                </dev/null >/dev/null 2>&1 9>&- || true
            touch "$WINEPREFIX/.didud-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
if [ "${1:-}" = --prepare ]; then
    exit 0
fi

# Keep one wineserver alive for the whole run; `wineserver -k` (make test does it) ends it.
# (A second start while one runs only says so in the log.)
"$here/detach.sh" "$WINEPREFIX.server.log" wineserver -p || true

# Wine's own background processes (services, devices, the desktop) start with the first
# program of a session and inherit its output. Written straight to our stdout, they would keep
# whoever reads it (ctest, a pipe, a command substitution) waiting long after the program ended.
# So the program writes to a file that is streamed out while it runs.
out=$(mktemp "${TMPDIR:-/tmp}/didud-wine.XXXXXX")
trap 'rm -f "$out"' EXIT
if { : <&0; } 2>/dev/null; then
    wine "$@" <&0 >"$out" 2>&1 &
else
    wine "$@" </dev/null >"$out" 2>&1 & # run without any standard input (as CI may)
fi
program=$!
tail -s 0.05 -f --pid=$program "$out" &
streamer=$!
rc=0
wait $program || rc=$?
wait $streamer || true
exit $rc
