#!/usr/bin/env bash
# The benchmark: figures for ZAF Didud under Wine with the two simulators, printed, never judged.
# Builds the Windows programs and runs didud-bench.exe: over 20 alerts (ring time 1 s) the delay
# from the game's end to the call and the hang-up's accuracy, then the idle cost of didud.exe
# beside a watcher with 200 other windows open, a minute in each of its three states (visible,
# minimised, in the tray) on each phone line (Skype, then SIP registered at a SIPp registrar on
# 127.0.0.1): CPU time, resident set and private memory (from /proc/<pid>/smaps_rollup), each
# beside minimal-poller.exe, a program that only polls the same windows and pings the same way,
# as a ratio (about 8 minutes). The whole run goes inside a network namespace with only loopback
# (tests/sip_e2e/netns-run.sh).
# Then didud-sip-bench.exe for the SIP line's alerts, against SIPp on 127.0.0.1 in such a
# namespace: over 20 alerts (ring time 1 s) the delay from the game's end to the INVITE on the
# wire and from the first 180 to the CANCEL, the idle CPU time of didud.exe for a minute on the
# SIP line (registered, refreshes and OPTIONS included) against a minute on Skype, and a soak of
# 500 alerts in a row (cancelled, busy, answered, challenged): private memory, handles and GDI
# objects after them against the same after the first 10 (about 20 minutes).
# DIDUD_BENCH_IDLE=<seconds> shortens every idle stretch (default 60); DIDUD_SIP_BENCH_ALERTS=<n>
# runs fewer SIP alerts (at most 20); DIDUD_SIP_SOAK_ALERTS=<n> a shorter soak (0: none);
# DIDUD_BENCH_SIP=0 leaves the SIP figures out, DIDUD_BENCH_SIP_ONLY=1 runs only
# didud-sip-bench.exe.
# Arguments go to didud-bench.exe (--alerts <n>, --idle <seconds>).
# DIDUD_BUILD_DIR chooses another win64 build tree (default build/win64).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/wine-session.sh
source "$here/wine-session.sh"
begin_run didud-bench didud-sip-bench || exit 1

rc=0
args=()
if [ -n "${DIDUD_BENCH_IDLE:-}" ]; then
    args=(--idle "$DIDUD_BENCH_IDLE")
    export DIDUD_SIP_BENCH_IDLE=${DIDUD_SIP_BENCH_IDLE:-$DIDUD_BENCH_IDLE}
fi
if [ "${DIDUD_BENCH_SIP_ONLY:-0}" = 1 ]; then
    echo "(DIDUD_BENCH_SIP_ONLY=1: only didud-sip-bench.exe)"
elif [ "${DIDUD_BENCH_SIP:-1}" != 0 ]; then
    timeout 1800 tests/sip_e2e/netns-run.sh "$build" scripts/bench-sip-registrar.sh "$build" \
        "${args[@]}" "$@" || rc=$?
else
    DIDUD_BENCH_SIP_SERVER=none cmake/wine-run.sh "$build/bin/didud-bench.exe" "${args[@]}" "$@" ||
        rc=$?
fi

if [ "${DIDUD_BENCH_SIP:-1}" != 0 ]; then
    echo
    echo "== The SIP line (SIPp on 127.0.0.1, in a network namespace with loopback only) =="
    DIDUD_SIP_SCENARIOS="$root/tests/sip_e2e/scenarios" DIDUD_SIP_PEERS="$root/tests/sip_e2e/peers" \
        timeout 3600 tests/sip_e2e/netns-run.sh "$build" cmake/wine-run.sh \
        "$build/bin/didud-sip-bench.exe" --alerts "${DIDUD_SIP_BENCH_ALERTS:-20}" \
        --idle "${DIDUD_SIP_BENCH_IDLE:-60}" --soak "${DIDUD_SIP_SOAK_ALERTS:-500}" || rc=$?
fi
exit $rc
