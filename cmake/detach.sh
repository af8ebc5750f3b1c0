#!/usr/bin/env bash
# Starts a long-lived helper (Xvfb, a persistent wineserver) fully detached: its own session,
# no standard streams of ours and no inherited descriptors, so that no caller waiting for a
# pipe or a lock (a command substitution, ctest, flock) waits for the helper to end.
# Usage: detach.sh <log file> <program> [args...]
log=$1
shift
for fd in /proc/$$/fd/*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ] 2>/dev/null; then
        eval "exec $fd>&-" 2>/dev/null || true
    fi
done
exec setsid "$@" </dev/null >>"$log" 2>&1
