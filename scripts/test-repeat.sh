#!/usr/bin/env bash
# Runs the Windows tests N times in a row in one session (one display, one Wine server), as a
# busy CI machine would, and prints each run's failures and a summary line.
# Usage: scripts/test-repeat.sh [--busy] [--until HH:MM] N [ctest arguments...]
#   --busy   keeps one core busy beside the runs (a plain loop at the lowest priority), ended
#            with the script
#   --until  starts no run after this time of day: the summary then counts the runs done
#   extra arguments go to every `ctest --preset win64` run (`-R sip_sipp`, `-E dist_`, ...)
# Each run's whole output is kept in build/win64/test-repeat/run-<i>.log.
# Exits non-zero when any run had a failure.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/wine-session.sh
source "$here/wine-session.sh"

usage() {
    echo "usage: $0 [--busy] [--until HH:MM] N [ctest arguments...]   (N from 1 to 100)" >&2
    exit 2
}
busy=""
until_epoch=""
while [ $# -gt 0 ]; do
    case "$1" in
    --busy) busy=1 ;;
    --until)
        until_epoch=$(date -d "${2:-}" +%s 2>/dev/null) || usage
        shift
        ;;
    *) break ;;
    esac
    shift
done
runs=${1:-}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]] || [ "$runs" -gt 100 ]; then
    usage
fi
shift

cd "$root" || exit 1
bash scripts/setup.sh || exit 1
echo "building the Windows flavour ..."
mkdir -p "$(dirname "$build")"
{ cmake --preset win64 && cmake --build --preset win64 -j2; } >"$build.build.log" 2>&1 || {
    cat "$build.build.log"
    echo "build failed"
    exit 1
}
rm -f "$build.build.log"

busy_pid=""
finish() {
    if [ -n "$busy_pid" ]; then
        kill "$busy_pid" >/dev/null 2>&1 || true
        wait "$busy_pid" 2>/dev/null || true
    fi
    end_session
}
start_session
trap finish EXIT
if [ -n "$busy" ]; then
    # Bounded by this script: it is ended, by its process id, when the script exits.
    nice -n 19 bash -c 'while :; do :; done' &
    busy_pid=$!
fi

logs="$build/test-repeat"
mkdir -p "$logs"

# The failures of one run's output, one a line: "<ctest test> (<how>)", followed by the
# GoogleTest cases that failed inside it, "<ctest test>: <Suite.Case>".
failures_of() {
    awk '
        /^The following tests FAILED:/ { listing = 1; next }
        listing && /^[[:space:]]+[0-9]+ - / {
            sub(/^[[:space:]]+[0-9]+ - /, "")
            print
            next
        }
        listing { listing = 0 }
    ' "$1"
    # A case failing in a test program: GoogleTest names it with its time at its end.
    grep -E '^\[  FAILED  \] [A-Za-z_][A-Za-z0-9_]*\.[A-Za-z0-9_/]+ \(' "$1" |
        sed -E 's/^\[  FAILED  \] ([^ ]+) .*/  case \1/' | sort -u
}

declare -A tally=()
done_runs=0
failed_runs=0
total_failures=0
suite_start=$(date +%s)
for i in $(seq 1 "$runs"); do
    if [ -n "$until_epoch" ] && [ "$(date +%s)" -ge "$until_epoch" ]; then
        echo "run $i/$runs: not started (past the --until time)"
        break
    fi
    done_runs=$i
    log="$logs/run-$i.log"
    start=$(date +%s)
    ctest --preset win64 "$@" >"$log" 2>&1
    rc=$?
    seconds=$(($(date +%s) - start))
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
    failures=$(failures_of "$log")
    if [ "$rc" -eq 0 ] && [ -z "$failures" ]; then
        echo "run $i/$runs: passed in ${seconds} s (${summary:-no summary})"
        continue
    fi
    failed_runs=$((failed_runs + 1))
    echo "run $i/$runs: FAILED in ${seconds} s (${summary:-ctest exit $rc}); log: $log"
    if [ -z "$failures" ]; then
        failures="(ctest exit $rc, no failed test listed)"
    fi
    while IFS= read -r line; do
        echo "    $line"
        case "$line" in
        "  case "*) ;;
        *)
            total_failures=$((total_failures + 1))
            name=${line% (*}
            tally[$name]=$((${tally[$name]:-0} + 1))
            ;;
        esac
    done <<<"$failures"
done

minutes=$((($(date +%s) - suite_start + 30) / 60))
worst=""
for name in "${!tally[@]}"; do
    worst+="${worst:+, }$name x${tally[$name]}"
done
asked=""
if [ "$done_runs" -lt "$runs" ]; then
    asked=" (of $runs asked)"
fi
echo "test-repeat: $done_runs runs$asked${busy:+ beside a busy core}," \
    "$((done_runs - failed_runs)) passed, $failed_runs failed" \
    "($total_failures test failures${worst:+: $worst}) in $minutes min"
[ "$failed_runs" -eq 0 ] && [ "$done_runs" -gt 0 ]
