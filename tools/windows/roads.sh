#!/usr/bin/env bash
# The two roads of kelvane-cli.exe under Wine, against peers that run natively on Linux, inside
# the test network namespace:
#   batch   100 pairs written by kelvane-cli.exe to the libmodbus server, read back by the Linux
#           kelvane-cli: every register holds its value
#   update  3 MB sent by kelvane-cli.exe to two kelvane-sim targets: each received every byte
#           (its SHA-256 is the file's)
#   ctrl-c  Ctrl-C to kelvane-cli.exe in the middle of a slow transfer: exit 130, and every
#           target that had not the whole image sees a reset, not an orderly end
# Usage: tools/windows/roads.sh LINUX_BUILD WINDOWS_BUILD   (e.g. build/test build/windows)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$here/../netns.sh" "$0" "$@"; fi
linux=$(realpath "$1")
windows=$(realpath "$2")
cli_exe=$windows/kelvane-cli.exe
export KELVANE_UNLOCK_PASSWORD=ABC123456
work=$(mktemp -d)
peers=()
cleanup() {
  for p in "${peers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "roads.sh: $*" >&2; exit 1; }
wine_cli() { bash "$here/wine-run.sh" "$cli_exe" "$@"; }
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
# Waits at most 20 s for a line in a peer's log.
await() {
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "no '$2' in $1"
}

# batch: the values are random, so that a register left at an earlier value cannot pass.
"$linux/tests/modbus_server/kelvane_modbus_server" 127.0.2.1 4300 300 >"$work/modbus.log" 2>&1 &
peers+=($!)
await "$work/modbus.log" 'listening on'
for i in $(seq 0 99); do printf '%d\n%d\n' $((4100 + i)) $((((RANDOM << 1) ^ RANDOM) & 65535)); done >"$work/site.ini"
wine_cli batch --pcs 127.0.2.1 --file "$(windows_path "$work/site.ini")" || fail "batch: exit $?"
"$linux/cli/kelvane-cli" read --pcs 127.0.2.1 --register 4100 --count 100 >"$work/back.txt"
sed -n 's/^ *\([0-9]*\) = \([0-9]*\)$/\1\n\2/p' "$work/back.txt" >"$work/back.ini"
cmp -s <(tr -d '\r' <"$work/site.ini") "$work/back.ini" || fail "batch: the registers read back differ from site.ini"
echo "roads.sh: batch: 100 pairs written under Wine, read back equal"

# update
"$linux/sim/kelvane-sim" --listen 127.0.1.1 --pcs-count 2 --hmi-source pcs --idle-ms 300 >"$work/sim.log" 2>&1 &
peers+=($!)
await "$work/sim.log" '127.0.1.2'
head -c 3000000 /dev/urandom >"$work/firmware.bin"
sum=$(sha256sum "$work/firmware.bin" | cut -d' ' -f1)
wine_cli update --pcs 127.0.1.1 127.0.1.2 --firmware "$(windows_path "$work/firmware.bin")" \
  --server-ip 198.18.0.1 || fail "update: exit $?"
await "$work/sim.log" "127.0.1.2.*received 3000000 bytes"
[ "$(grep -c "received 3000000 bytes, sha256 $sum" "$work/sim.log")" = 2 ] ||
  fail "update: a target's SHA-256 differs from the file's"
echo "roads.sh: update: both targets received the image, SHA-256 equal"

# ctrl-c: slow targets (about 1.3 MB/s each), Ctrl-C to the program's process group after 6 s.
"$linux/sim/kelvane-sim" --listen 127.0.3.1 --pcs-count 2 --hmi-source pcs --idle-ms 300 \
  --read-size 65536 --read-pause 50 >"$work/slow.log" 2>&1 &
peers+=($!)
await "$work/slow.log" '127.0.3.2'
head -c 30000000 /dev/urandom >"$work/large.bin"
setsid bash "$here/wine-run.sh" "$cli_exe" update --pcs 127.0.3.1 127.0.3.2 \
  --firmware "$(windows_path "$work/large.bin")" --server-ip 198.18.0.1 >"$work/ctrlc.out" 2>&1 &
run=$!
await "$work/ctrlc.out" 'progress:'
sleep 2
kill -INT -- "-$run"
status=0
wait "$run" || status=$?
[ "$status" = 130 ] || { cat "$work/ctrlc.out" >&2; fail "ctrl-c: exit $status, not 130"; }
await "$work/slow.log" '127.0.3.2.*failed'
[ "$(grep -c 'failed: Connection reset by peer' "$work/slow.log")" = 2 ] ||
  { grep hmi "$work/slow.log" >&2; fail "ctrl-c: a target did not see a reset"; }
echo "roads.sh: ctrl-c: exit 130, both targets without the whole image saw a reset"
