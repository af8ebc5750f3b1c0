#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, only when missing.
set -euo pipefail
packages=(
    cmake make g++ clang libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix mingw-w64-tools
    googletest libmd-dev wine wine64 fonts-wine xvfb xauth imagemagick procps nsis zip unzip
    sip-tester kamailio kamailio-tls-modules baresip linphone-cli twinkle-console dnsmasq-base
    iptables nftables openssl iproute2 util-linux python3 python3-yaml python3-jsonschema
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "setup: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
