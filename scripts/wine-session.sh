# shellcheck shell=bash
# Sourced by demo.sh and bench.sh: builds the Windows programs in the win64 build tree and keeps
# track of the Wine server and the Xvfb a run starts, so that the run ends them again.
# Sets: root, build (DIDUD_BUILD_DIR, default build/win64), WINEPREFIX, DISPLAY.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DIDUD_BUILD_DIR:-$root/build/win64}
export WINEPREFIX="$build/wineprefix"
started_xvfb_pid=""

# Configures and builds the given targets of the win64 preset quietly; shows the log on failure.
build_targets() {
    local log="$build.build.log"
    mkdir -p "$(dirname "$build")"
    echo "building the Windows programs in $build ..."
    if ! { cmake --preset win64 -B "$build" && cmake --build "$build" -j2 --target "$@"; } \
        >"$log" 2>&1; then
        cat "$log"
        echo "build failed"
        return 1
    fi
    rm -f "$log"
}

# A private Xvfb when no display is set (wine-run.sh would start one too, and leave it running).
start_display() {
    if [ -n "${DISPLAY:-}" ]; then
        return 0
    fi
    export DIDUD_XVFB_DISPLAY=${DIDUD_XVFB_DISPLAY:-77}
    local num=${DIDUD_XVFB_DISPLAY#:}
    local before
    before=$(pgrep -f "^Xvfb :$num( |$)" || true)
    DISPLAY=$("$root/cmake/xvfb-ensure.sh")
    export DISPLAY
    if [ -z "$before" ]; then
        started_xvfb_pid=$(pgrep -f "^Xvfb :$num( |$)" || true)
    fi
}

# Ends the Wine server of this build tree, and the Xvfb when this run started it.
end_session() {
    wineserver -k >/dev/null 2>&1 || /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    if [ -n "$started_xvfb_pid" ]; then
        kill "$started_xvfb_pid" >/dev/null 2>&1 || true
    fi
}
