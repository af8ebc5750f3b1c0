#!/usr/bin/env bash
# Runs didud-bench.exe beside a SIP registrar (SIPp on 127.0.0.1:5070, scenario bench_registrar:
# registrations of 60 s granted, OPTIONS answered), so that the idle figures of the SIP line are
# those of a registered line. Meant to run inside tests/sip_e2e/netns-run.sh (loopback only).
# Usage: bench-sip-registrar.sh <win64 build dir> [didud-bench arguments...]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/didud-bench-sipp.XXXXXX")
# Bounded: SIPp ends by itself after half an hour, and is ended by process id below.
sipp -sf "$root/tests/sip_e2e/scenarios/bench_registrar.xml" -i 127.0.0.1 -p 5070 -nostdin \
    -timeout 1800 >"$log" 2>&1 &
sipp_pid=$!
rc=0
DIDUD_BENCH_SIP_SERVER=127.0.0.1:5070 "$root/cmake/wine-run.sh" "$build/bin/didud-bench.exe" "$@" ||
    rc=$?
kill "$sipp_pid" 2>/dev/null || true
wait "$sipp_pid" 2>/dev/null || true
rm -f "$log"
exit $rc
