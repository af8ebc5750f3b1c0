#!/usr/bin/env bash
# Builds both flavours and the fuzz targets, then runs every test: the portable core natively
# (with sanitizers), the fuzz targets for a bounded time, and the Windows tests under Wine.
# Exits non-zero when anything failed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/wine-session.sh
source "$here/wine-session.sh"
cd "$root" || exit 1

bash scripts/setup.sh || exit 1
start_session
trap end_session EXIT

step() { printf '\n==== %s\n' "$*"; }

mkdir -p build
step "configure and build: native, win64, fuzz"
for preset in native win64 fuzz; do
    cmake --preset "$preset" >"build/configure-$preset.log" 2>&1 || { cat "build/configure-$preset.log"; exit 1; }
    rm -f "build/configure-$preset.log"
    cmake --build --preset "$preset" -j2 || exit 1
done

status=0
step "native tests (the portable core, with address and undefined-behaviour checks)"
ctest --preset native || status=1
step "fuzz targets (${DIDUD_FUZZ_SECONDS:-30} s each)"
ctest --preset fuzz || status=1
step "Windows tests under Wine"
ctest --preset win64 || status=1
exit $status
