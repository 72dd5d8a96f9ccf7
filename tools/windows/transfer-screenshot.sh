#!/usr/bin/env bash
# Takes a screenshot of kelvane.exe during a firmware transfer, as a Windows user sees it
# (tools/windows/desktop.sh), inside the test network namespace: the Linux kelvane-sim plays a
# PCS whose HMI opens two targets that greet the tool in Chinese (--hello); the dialog is driven
# with xdotool's clicks and keys as a person would drive it (start the update server, the PCS's
# address and the password, "Send password", "Choose firmware", "UPDATE NOW"), and the picture
# is taken once the slower target has about half of the file.
# Usage: tools/windows/transfer-screenshot.sh KELVANE_SIM KELVANE.exe OUT.png
#   e.g. tools/windows/transfer-screenshot.sh build/test/sim/kelvane-sim build/windows/kelvane.exe \
#          docs/kelvane-windows-transfer.png
# KELVANE_SCREENSHOT_DEBUG=FILE.png keeps the whole screen as it was when a step failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$here/../netns.sh" "$0" "$@"; fi
sim=$(realpath "$1")
exe=$2
out=$3
export KELVANE_UNLOCK_PASSWORD=KEL123456
hello='HMI 固件升级就绪，等待数据'
pcs=127.0.0.2
size=$((16 * 1024 * 1024))
# The dialog's firmware comes from a prefix of this run's own, so that the file dialog shows
# a Windows path.
source "$here/desktop.sh"
export KELVANE_WINE_PREFIX=$desktop_work/prefix
sim_pid=""
finish() {
  desktop_stop
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
}
trap finish EXIT
fail() {
  echo "transfer-screenshot.sh: $*; kelvane-sim said:" >&2
  cat "$desktop_work/sim.log" >&2 2>/dev/null || true
  if [ -n "${KELVANE_SCREENSHOT_DEBUG:-}" ]; then import -display "$DISPLAY" -window root "$KELVANE_SCREENSHOT_DEBUG"; fi
  exit 1
}
# Waits at most $2 s for a line in the simulator's log.
await() {
  for _ in $(seq $(($2 * 10))); do grep -q "$1" "$desktop_work/sim.log" && return 0; sleep 0.1; done
  fail "no '$1' from kelvane-sim within $2 s"
}

[[ $("$sim" --help) == *--hello* ]] || fail "$sim has no --hello: build it from this source"
# Slow targets (about 1.3 MB/s each), so that the transfer lasts long enough to be seen.
"$sim" --listen "$pcs" --hmi-source 198.18.0.2 --targets 2 --idle-ms 300 --read-size 65536 \
  --read-pause 50 --hello "$hello" >"$desktop_work/sim.log" 2>&1 &
sim_pid=$!
await 'PCS listening' 10

desktop_start "$exe"
documents=$KELVANE_WINE_PREFIX/drive_c/users/Public/Documents
mkdir -p "$documents"
head -c "$size" /dev/urandom >"$documents/tmv5-45h-demo.bin"

# Clicks at a point of the dialog, counted from its top left corner.
click() {
  xdotool mousemove $((window_x + $1)) $((window_y + $2)) click 1
  sleep 0.5
}
type_text() { xdotool type --delay 60 "$1"; }

click 410 70   # Start update server
sleep 2
xdotool key Return  # the box that says the server is waiting
sleep 1
click 50 151   # the first field of the Update group's "PCS IP:"
type_text "$pcs"
click 275 151  # Password:
type_text "$KELVANE_UNLOCK_PASSWORD"
click 424 151  # Send password
await 'sent hello' 20
sleep 2
xdotool key Return  # the box that says the password was sent
sleep 1
click 300 231  # Choose firmware
sleep 3
type_text 'C:\users\Public\Documents\tmv5-45h-demo.bin'
xdotool key Return
sleep 1
click 428 231  # UPDATE NOW

# The bytes that each of the update server's connections has had acknowledged (ss shows them
# inside the namespace): the picture is taken once the slower target has about half the file.
acked() {
  ss -Htin state established '( sport = :6000 )' | grep -o 'bytes_acked:[0-9]*' | cut -d: -f2 | sort -n
}
half=""
for _ in $(seq 600); do
  mapfile -t counts < <(acked)
  if ((${#counts[@]} == 2 && counts[0] >= size / 2)); then half=yes; break; fi
  sleep 0.1
done
[ -n "$half" ] || fail "the transfer did not reach half of the file within 60 s (acknowledged: ${counts[*]:-none})"
desktop_shot "$out"
mapfile -t counts < <(acked)
((${#counts[@]} == 2 && counts[1] < size)) || fail "the transfer had ended before the picture was taken"
[ "$(grep -c 'sent hello' "$desktop_work/sim.log")" = 2 ] || fail "a target did not greet the tool"
