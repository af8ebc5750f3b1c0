#!/usr/bin/env bash
# Builds both flavours and the fuzz targets, then runs every test: the portable core natively
# (with sanitizers), the fuzz targets for a bounded time, and the Windows tests under Wine.
# Exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh || exit 1

started_xvfb=""
if [ -z "${DISPLAY:-}" ]; then
    export DIDUD_XVFB_DISPLAY=${DIDUD_XVFB_DISPLAY:-77}
    export DISPLAY=$(cmake/xvfb-ensure.sh)
    started_xvfb=${DISPLAY#:}
fi
export WINEPREFIX="$root/build/win64/wineprefix"

cleanup() {
    WINEPREFIX="$root/build/win64/wineprefix" wineserver -k >/dev/null 2>&1 || true
    if [ -n "$started_xvfb" ]; then
        pkill -f "^Xvfb :$started_xvfb( |$)" >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT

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
