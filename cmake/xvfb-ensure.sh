#!/usr/bin/env bash
# Prints a DISPLAY on which an X server answers, starting a private Xvfb when needed.
# The display number can be chosen with DIDUD_XVFB_DISPLAY (default :77).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
num=${DIDUD_XVFB_DISPLAY:-77}
num=${num#:}
(
    flock 9
    if ! pgrep -f "^Xvfb :$num( |$)" >/dev/null; then
        rm -f "/tmp/.X$num-lock" "/tmp/.X11-unix/X$num"
        "$here/detach.sh" "/tmp/didud-xvfb-$num.log" \
            Xvfb ":$num" -screen 0 1280x1024x24 -nolisten tcp &
        for _ in $(seq 1 100); do
            [ -e "/tmp/.X11-unix/X$num" ] && break
            sleep 0.1
        done
    fi
) 9>"/tmp/didud-xvfb-$num.lock"
echo ":$num"
