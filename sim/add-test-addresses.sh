#!/usr/bin/env bash
# Adds COUNT consecutive addresses from FIRST (default 198.18.1.1) to the device side of the
# test network (the interface with 198.18.0.2), so that as many simulated PCS can listen side by side, one at each address:
#   bash tools/netns.sh bash -c 'sim/add-test-addresses.sh 50 &&
#     kelvane-sim --listen 198.18.1.1 --pcs-count 50 & ...'
# Only inside the private namespace of tools/netns.sh, and only within 198.18.0.0/15.
# Usage: add-test-addresses.sh COUNT [FIRST]
set -euo pipefail
if [ "${KELVANE_NETNS:-}" != inside ]; then
  echo "add-test-addresses.sh: runs only inside tools/netns.sh" >&2
  exit 2
fi
count=${1:?usage: add-test-addresses.sh COUNT [FIRST]}
first=${2:-198.18.1.1}
if ! [[ $count =~ ^[0-9]+$ ]] || [ "$count" -lt 1 ] || [ "$count" -gt 1024 ]; then
  echo "add-test-addresses.sh: COUNT must be 1..1024, not \"$count\"" >&2
  exit 2
fi
IFS=. read -r a b c d <<<"$first"
for part in "$a" "$b" "$c" "$d"; do
  if ! [[ $part =~ ^[0-9]+$ ]] || [ "$part" -gt 255 ]; then
    echo "add-test-addresses.sh: FIRST must be an IPv4 address, not \"$first\"" >&2
    exit 2
  fi
done
start=$(( (a << 24) | (b << 16) | (c << 8) | d ))
last=$(( start + count - 1 ))
# 198.18.0.0/15: the test network, and nothing outside it.
if [ $(( start >> 17 )) -ne $(( 0xC612 >> 1 )) ] || [ $(( last >> 17 )) -ne $(( 0xC612 >> 1 )) ]; then
  echo "add-test-addresses.sh: $first and the $count addresses after it must lie in 198.18.0.0/15" >&2
  exit 2
fi
# The interface of the device side is the one with 198.18.0.2 (its name is not fixed).
dev=$(ip -o -4 addr show to 198.18.0.2/32 | awk '{print $2; exit}')
if [ -z "$dev" ]; then
  echo "add-test-addresses.sh: no interface has 198.18.0.2" >&2
  exit 1
fi
for ((n = start; n <= last; n++)); do
  ip addr add "$(( n >> 24 )).$(( (n >> 16) & 255 )).$(( (n >> 8) & 255 )).$(( n & 255 ))/32" dev "$dev"
done
