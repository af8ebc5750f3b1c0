#!/usr/bin/env bash
# The network of the NAT and several-servers rows, made of namespaces of the test's own (nothing
# leaves the machine):
#   home      the program under Wine. It speaks from 10.1.0.2; a masquerading NAT on the way
#             out (nft, random ports from 61000-61999) shows it to the provider as 10.0.0.1,
#             and forgets an idle UDP mapping after DIDUD_NAT_TIMEOUT_S seconds. A DNS server
#             (dnsmasq) on 127.0.0.1 answers pbx.test: two SRV targets, the first one dead.
#             A private /etc/resolv.conf (in a mount namespace) points at it.
#   provider  10.0.0.2, joined to home by a veth pair: kamailio and the phone run there
#             (nsenter --net=$DIDUD_PROVIDER_NETNS).
# Usage: net-rows-run.sh <win64 build dir> <command> [args...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
shift

if [ -z "${DIDUD_NET_ROWS:-}" ]; then
    if [ -z "${DISPLAY:-}" ]; then
        DISPLAY=$("$root/cmake/xvfb-ensure.sh")
        export DISPLAY
    fi
    export DIDUD_NET_ROWS=1
    if [ "$(id -u)" = 0 ]; then
        exec unshare -nm --propagation private "$0" "$build" "$@"
    fi
    exec unshare -rnm --propagation private "$0" "$build" "$@"
fi

export DIDUD_NAT_TIMEOUT_S=${DIDUD_NAT_TIMEOUT_S:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/didud-net.XXXXXX")
holder=
dns=
finish() {
    [ -n "$dns" ] && kill "$dns" 2>/dev/null || true
    [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

ip link set lo up
# The provider's namespace lives as long as this process holding it.
unshare -n sleep 100000 &
holder=$!
for _ in $(seq 50); do
    [ "$(readlink /proc/$holder/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.1
done
export DIDUD_PROVIDER_NETNS=/proc/$holder/ns/net
ip link add nat0 type veth peer name wan0 netns "$holder"
ip addr add 10.0.0.1/24 dev nat0
ip link set nat0 up
ip addr add 10.1.0.2/32 dev lo
# What the program sends towards the provider leaves from its private address.
ip route replace 10.0.0.0/24 dev nat0 src 10.1.0.2
nsenter --net="$DIDUD_PROVIDER_NETNS" sh -c \
    'ip link set lo up && ip addr add 10.0.0.2/24 dev wan0 && ip link set wan0 up'

nft -f - <<'RULES'
table ip home_nat {
    chain out {
        type nat hook postrouting priority srcnat;
        oifname "nat0" ip protocol udp masquerade to :61000-61999 random
        oifname "nat0" ip protocol tcp masquerade to :61000-61999 random
    }
}
RULES
echo "$DIDUD_NAT_TIMEOUT_S" > /proc/sys/net/netfilter/nf_conntrack_udp_timeout
echo "$DIDUD_NAT_TIMEOUT_S" > /proc/sys/net/netfilter/nf_conntrack_udp_timeout_stream

echo "nameserver 127.0.0.1" > "$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --user=root \
    --listen-address=127.0.0.1 --bind-interfaces --port=53 --log-queries \
    --log-facility="$work/dnsmasq.log" \
    --host-record=dead.pbx.test,10.0.0.9 --host-record=live.pbx.test,10.0.0.2 \
    --srv-host=_sip._udp.pbx.test,dead.pbx.test,5080,10,100 \
    --srv-host=_sip._udp.pbx.test,live.pbx.test,5080,20,100 &
dns=$!

exec_env=(env DIDUD_IN_NETNS=1)
rc=0
"${exec_env[@]}" "$here/netns-run.sh" "$build" "$@" || rc=$?
exit $rc
