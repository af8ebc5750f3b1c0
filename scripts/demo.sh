#!/usr/bin/env bash
# The demo: one whole alert under Wine with the two simulators, then the same alert through the
# SIP line over TLS with kamailio as the provider and baresip as the phone. Builds the Windows
# programs, runs didud-demo.exe (it prints what it does, the timeline and the debug log), turns
# its screenshots into PNG files under <build>/demo/, then runs didud-sip-demo.exe for the SIP line,
# and exits 0 only when both alerts went through.
# DIDUD_BUILD_DIR chooses another win64 build tree (default build/win64).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/wine-session.sh
source "$here/wine-session.sh"
begin_run didud-demo didud-sip-demo || exit 1

out="$build/demo"
rm -f "$out"/demo-*.bmp "$out"/demo-*.png
# The demo writes into <build>/demo, beside the bin folder it runs from.
cmake/wine-run.sh "$build/bin/didud-demo.exe"
status=$?

# Each screenshot: the watcher on the left, ZAF Didud on the right, with a caption above.
captions=(
    "1-armed|1. The alert is armed: \"Didud when this game ends\" is checked"
    "2-ringing|2. The game is over (Join game disabled): ZAF Didud's call is ringing"
    "3-after|3. After the call: hung up, silent mode off, the alert disarmed"
)
made=()
font=/usr/share/wine/fonts/tahoma.ttf
for entry in "${captions[@]}"; do
    name=${entry%%|*}
    caption=${entry#*|}
    watcher="$out/demo-$name-watcher.bmp"
    didud="$out/demo-$name-didud.bmp"
    png="$out/demo-$name.png"
    if [ ! -f "$watcher" ] || [ ! -f "$didud" ]; then
        continue
    fi
    # The caption uses Wine's own Tahoma (fonts-wine); without it the pictures are joined plainly.
    if { [ -f "$font" ] &&
        convert "$watcher" "$didud" -background '#202020' -gravity north +append \
            -gravity north -background white -splice 0x28 -gravity northwest -font "$font" \
            -fill black -pointsize 15 -annotate +10+6 "$caption" "$png"; } 2>/dev/null ||
        convert "$watcher" "$didud" -background '#202020' -gravity north +append "$png"; then
        rm -f "$watcher" "$didud"
        made+=("$png")
    fi
done
if [ ${#made[@]} -gt 0 ]; then
    echo
    echo "Screenshots:"
    printf '  %s\n' "${made[@]}"
fi

# The second line: the same alert through the SIP line. kamailio (the provider, TLS with a
# certificate from a test CA that tls-roots-run.sh has Wine trust, SHA-256 digest challenges for
# REGISTER and INVITE) and baresip (the user's mobile, registered there) run with ZAF Didud inside
# a network namespace with only loopback; the timeline shows what ZAF Didud logged of the SIP
# line, the provider's lines and the phone's own.
echo
echo "=== The SIP line: kamailio as the provider, baresip as the phone ==="
DIDUD_SIP_PEERS="$root/tests/sip_e2e/peers" "$root/tests/sip_e2e/tls-roots-run.sh" \
    "$root/tests/sip_e2e/netns-run.sh" "$build" "$root/cmake/wine-run.sh" \
    "$build/bin/didud-sip-demo.exe"
sip_status=$?
if [ $sip_status -ne 0 ]; then
    echo "The SIP line's part of the demo FAILED (exit status $sip_status)."
fi
# The demo passes only when both lines rang.
[ $status -ne 0 ] || status=$sip_status
exit $status
