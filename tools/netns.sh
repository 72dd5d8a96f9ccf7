#!/usr/bin/env bash
# Runs a command inside a private network namespace of its own, so that the tests
# can only ever reach addresses that exist in there:
#   lo        127.0.0.1/8 (the simulated PCS and HMI use other 127.x addresses)
#   kv-pc     198.18.0.1/24, the PC's own address (the first interface address)
#   kv-dev    198.18.0.2/24, the far end of the pair: targets connect from here
#   198.18.0.99 is on the same link with no host behind it: an unreachable PCS.
#   198.19.0.0/16 has an unreachable route: a connect there fails at once (no route to host).
# The host name stays as it is: an X display's cookie (xvfb-run, a desktop session) is kept
# under the host name, and a renamed host would no longer find it. The namespace has a host
# name of its own all the same, so that a test may change it without touching the machine.
# Usage: tools/netns.sh COMMAND [ARGS...]
set -euo pipefail
# Every call makes a fresh namespace, also from inside another one (the test suite gives
# each test its own, so that tests running side by side never share a port).
if [ "${KELVANE_NETNS_SETUP:-}" != 1 ]; then
  export KELVANE_NETNS_SETUP=1
  if [ "${KELVANE_NETNS:-}" = inside ]; then
    exec unshare --net --uts -- "$0" "$@"  # already root in a user namespace of ours
  fi
  exec unshare --user --map-root-user --net --uts -- "$0" "$@"
fi
unset KELVANE_NETNS_SETUP
export KELVANE_NETNS=inside
ip link set lo up
# Created in this order, kv-pc gets the lower interface index, so it is listed first.
ip link add kv-pc type veth peer name kv-dev
pc_index=$(ip -o link show kv-pc | cut -d: -f1)
dev_index=$(ip -o link show kv-dev | cut -d: -f1)
pc=kv-pc; dev=kv-dev
if [ "$dev_index" -lt "$pc_index" ]; then pc=kv-dev; dev=kv-pc; fi
ip addr add 198.18.0.1/24 dev "$pc"
ip addr add 198.18.0.2/24 dev "$dev"
ip link set "$pc" up
ip link set "$dev" up
ip route add unreachable 198.19.0.0/16
exec "$@"
