#!/usr/bin/env bash
# The end of the Windows session in the middle of a firmware transfer of the dialog, under Wine
# (wineboot --end-session sends WM_QUERYENDSESSION and WM_ENDSESSION to the programs of the
# prefix, as Windows does at log-off and shut-down), with two kelvane-sim targets running
# natively on Linux: one that has acknowledged the whole image, one slow one that has not.
# The slow one must see a reset, the complete one an orderly end; the program must end itself
# there and not go on.
# The dialog is driven by tests/windows/session_end_dialog.cpp (DialogDriver), a windowed
# program like kelvane.exe. Wine draws windows only with a display: an Xvfb of its own.
# Usage: tools/windows/session-end.sh LINUX_BUILD WINDOWS_BUILD   (e.g. build/test build/windows)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$here/../netns.sh" "$0" "$@"; fi
linux=$(realpath "$1")
windows=$(realpath "$2")
driver=$windows/session_end_dialog.exe
export KELVANE_UNLOCK_PASSWORD=ABC123456
work=$(mktemp -d)
export KELVANE_WINE_PREFIX=$work/prefix
pids=()
cleanup() {
  WINEPREFIX=$KELVANE_WINE_PREFIX wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "session-end.sh: $*" >&2
  for f in driver.out sim.log; do echo "--- $f" >&2; cat "$work/$f" >&2 || true; done
  exit 1
}
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
# Waits at most $3 s (default 30) for a line in a log.
await() {
  for _ in $(seq $((${3:-30} * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "no '$2' in $(basename "$1") within ${3:-30} s"
}

# Xvfb picks a display number that no one uses and tells it.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
await "$work/display" '^[0-9]' 10
export DISPLAY=:$(head -n 1 "$work/display")

# The first PCS's target reads at once; the second's about 200 KB/s, some 80 s for the image.
"$linux/sim/kelvane-sim" --listen 127.0.3.1 --pcs-count 2 --hmi-source pcs --idle-ms 300 \
  --pcs 127.0.3.2 --read-size 4096 --read-pause 20 >"$work/sim.log" 2>&1 &
pids+=($!)
await "$work/sim.log" '127.0.3.2'
head -c 16000000 /dev/zero >"$work/firmware.bin"

QT_QPA_PLATFORM=offscreen timeout 180 bash "$here/wine-run.sh" "$driver" 127.0.3.1 127.0.3.2 \
  "$(windows_path "$work/firmware.bin")" >"$work/driver.out" 2>&1 &
driver_pid=$!
await "$work/driver.out" 'streaming' 90
await "$work/driver.out" 'connection 0 complete'
await "$work/sim.log" '\[127.0.3.1\] hmi: target 1 received 16000000 bytes'
grep -q 'connection 1 complete' "$work/driver.out" && fail "the slow target had the whole image already"

WINEPREFIX=$KELVANE_WINE_PREFIX timeout 60 wineboot --end-session --force || fail "wineboot --end-session: exit $?"
status=0
wait "$driver_pid" || status=$?
grep -q 'the transfer ended before' "$work/driver.out" && fail "the program went on after the session's end"
await "$work/sim.log" '\[127.0.3.2\] hmi: target 1 failed' 10
grep -q '\[127.0.3.2\] hmi: target 1 failed: Connection reset by peer' "$work/sim.log" ||
  fail "the target without the whole image did not see a reset"
await "$work/sim.log" '\[127.0.3.1\] hmi: target 1 \(closed\|failed\)' 10
grep -q '\[127.0.3.1\] hmi: target 1 closed by the tool' "$work/sim.log" ||
  fail "the target with the whole image saw its connection broken"
# 58: the low byte of STATUS_CONTROL_C_EXIT, which the program's own stop gives; Wine's end of
# a program that did not end itself would be 0.
[ "$status" = 58 ] || fail "exit $status, not 58: the program did not stop itself"
echo "session-end.sh: the session's end stopped the dialog (exit $status): the target without the whole image saw a reset, the complete one an orderly end"
