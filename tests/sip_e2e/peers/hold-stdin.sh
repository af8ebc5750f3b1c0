#!/bin/sh
# Runs a console phone that quits at the end of its standard input (linphonec) with that input
# held open, and ends it when this script is ended (SIGTERM), so that the phone's life is the
# script's. Usage: hold-stdin.sh <program> [args...]
set -u
fifo=$(mktemp -u "${TMPDIR:-/tmp}/didud-stdin.XXXXXX")
mkfifo "$fifo"
"$@" < "$fifo" &
phone=$!
exec 3> "$fifo"
rm -f "$fifo"
trap 'kill "$phone" 2>/dev/null' TERM INT
rc=0
wait "$phone" || rc=$?
# A wait cut short by the signal: the phone is ending now.
wait "$phone" 2>/dev/null || true
exit "$rc"
