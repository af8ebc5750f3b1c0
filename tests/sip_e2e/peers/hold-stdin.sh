#!/bin/sh
# Runs a console phone that quits at the end of its standard input (linphonec, twinkle's) with
# that input held open, and ends it when this script is ended (SIGTERM): first by closing its
# input, the phone's own way out (it deregisters), then, after 5 s, by force. The phone's life is
# the script's. Usage: hold-stdin.sh <program> [args...]
set -u
fifo=$(mktemp -u "${TMPDIR:-/tmp}/didud-stdin.XXXXXX")
mkfifo "$fifo"
"$@" < "$fifo" &
phone=$!
exec 3> "$fifo"
rm -f "$fifo"
stop() {
    exec 3>&-
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$phone" 2>/dev/null || return 0
        sleep 0.5
    done
    kill -KILL "$phone" 2>/dev/null
}
trap stop TERM INT
rc=0
wait "$phone" || rc=$?
# A wait cut short by the signal: the phone has ended by now.
wait "$phone" 2>/dev/null || true
exit "$rc"
