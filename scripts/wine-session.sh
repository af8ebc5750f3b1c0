# shellcheck shell=bash
# Sourced by test.sh, demo.sh and bench.sh: builds the Windows programs in the win64 build tree
# and keeps track of the Wine server and the Xvfb a run starts, so that the run ends them again,
# by process id, and nothing else.
# Sets: root, build (DIDUD_BUILD_DIR, default build/win64), WINEPREFIX, DISPLAY.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DIDUD_BUILD_DIR:-$root/build/win64}
export WINEPREFIX="$build/wineprefix"
started_xvfb_pid=""
started_wineserver_pid=""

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

# The Wine server of this build tree's prefix, kept alive for the whole run, when none runs yet.
# Started in the foreground of a background job, so its process id is known; when another one
# already serves the prefix, this one ends at once and the run leaves that one alone.
start_wineserver() {
    mkdir -p "$WINEPREFIX"
    local server
    server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
    "$server" -f -p </dev/null >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 1 10); do
        kill -0 "$pid" 2>/dev/null || return 0 # another server was there first
        sleep 0.1
    done
    started_wineserver_pid=$pid
}

# The display and the Wine server a run needs.
start_session() {
    start_display
    start_wineserver
}

# What a demo or benchmark run does first: the packages, the given targets built, and the display
# and the Wine server, both ended again when the script exits.
begin_run() {
    cd "$root" || return 1
    bash "$root/scripts/setup.sh" || return 1
    build_targets "$@" || return 1
    start_session
    trap end_session EXIT
}

# Ends the Wine server and the Xvfb this run started, by their process ids.
end_session() {
    if [ -n "$started_wineserver_pid" ]; then
        kill "$started_wineserver_pid" >/dev/null 2>&1 || true
        for _ in $(seq 1 50); do
            kill -0 "$started_wineserver_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    if [ -n "$started_xvfb_pid" ]; then
        kill "$started_xvfb_pid" >/dev/null 2>&1 || true
    fi
}
