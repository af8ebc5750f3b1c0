#!/usr/bin/env bash
# The benchmark: figures for ZAF Didud under Wine with the two simulators, printed, never judged.
# Builds the Windows programs and runs didud-bench.exe: over 20 alerts (ring time 1 s) the delay
# from the game's end to the call and the hang-up's accuracy, then the CPU time and working set of
# an idle didud.exe beside a watcher with 200 other windows open, a minute in each of its three
# states (visible, minimised, in the tray), each beside minimal-poller.exe, a program that only
# polls the same windows and pings the same way, as a ratio (about 4 minutes).
# Arguments go to didud-bench.exe (--alerts <n>, --idle <seconds>).
# DIDUD_BUILD_DIR chooses another win64 build tree (default build/win64).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/wine-session.sh
source "$here/wine-session.sh"
begin_run didud-bench || exit 1

cmake/wine-run.sh "$build/bin/didud-bench.exe" "$@"
