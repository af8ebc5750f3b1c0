#!/usr/bin/env bash
# Runs a command with the TLS tests' certificates made (peers/make-test-certificates.sh) and
# their test CA among the roots Wine trusts. Wine's trusted roots are the host's bundle
# (/etc/ssl/certs/ca-certificates.crt), read by each process at its start; certificates added
# to the registry's Root store are not among them. So, inside a mount namespace of its own, that
# file is covered by a copy with the test CA added; the real /etc is never written.
# The certificates' folder is in DIDUD_TLS_CERTIFICATES for the command.
# Usage: tls-roots-run.sh <command> [args...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bundle=/etc/ssl/certs/ca-certificates.crt

if [ -z "${DIDUD_TLS_CERTIFICATES:-}" ]; then
    DIDUD_TLS_CERTIFICATES=$(mktemp -d "${TMPDIR:-/tmp}/didud-tls.XXXXXX")
    export DIDUD_TLS_CERTIFICATES
    trap 'rm -rf "$DIDUD_TLS_CERTIFICATES"' EXIT
    sh "$here/peers/make-test-certificates.sh" "$DIDUD_TLS_CERTIFICATES"
    rc=0
    if [ "$(id -u)" = 0 ]; then
        unshare -m "$0" "$@" || rc=$?
    else
        unshare -rm "$0" "$@" || rc=$?
    fi
    exit $rc
fi

roots="$DIDUD_TLS_CERTIFICATES/roots.crt"
if [ -f "$bundle" ]; then
    cat "$bundle" "$DIDUD_TLS_CERTIFICATES/test-ca.pem" > "$roots"
    mount --bind "$roots" "$bundle"
else
    echo "no $bundle to add the test CA to" >&2
    exit 1
fi
exec "$@"
