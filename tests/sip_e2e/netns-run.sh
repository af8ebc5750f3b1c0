#!/usr/bin/env bash
# Runs a command in a network namespace of its own in which only loopback is up, so that the
# SIP peers, the Wine server and the program can reach nothing but 127.0.0.1 and ::1.
# Wine creates its sockets in the Wine server, so the namespace gets a Wine server of its own:
# a prefix of its own (<build>/wineprefix-netns), whose server is ended when the command ends.
# The X display stays outside: Xvfb's socket file in /tmp/.X11-unix is reachable from inside.
# Usage: netns-run.sh <win64 build dir> <command> [args...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
shift

if [ -z "${DIDUD_IN_NETNS:-}" ]; then
    if [ -z "${DISPLAY:-}" ]; then
        DISPLAY=$("$root/cmake/xvfb-ensure.sh")
        export DISPLAY
    fi
    export DIDUD_IN_NETNS=1
    # As root a plain network namespace; otherwise inside a user namespace of our own.
    if [ "$(id -u)" = 0 ]; then
        exec unshare -n "$0" "$build" "$@"
    fi
    exec unshare -rn "$0" "$build" "$@"
fi

ip link set lo up
export WINEPREFIX="$build/wineprefix-netns"
export PATH="$PATH:/usr/lib/wine"
# A scratch folder for the peers' configurations, logs and traces (the tests read it through
# Wine's Z: drive).
DIDUD_SIP_SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/didud-sip.XXXXXX")
export DIDUD_SIP_SCRATCH
end_server() { wineserver -k >/dev/null 2>&1 || true; }
finish() {
    end_server
    [ -n "${DIDUD_KEEP_SCRATCH:-}" ] || rm -rf "$DIDUD_SIP_SCRATCH"
}
# A server left by an earlier run lives in that run's namespace: its sockets would be there.
end_server
trap finish EXIT
rc=0
"$@" || rc=$?
exit $rc
