#!/usr/bin/env bash
# Takes a screenshot of a Windows program as a Windows user sees it: under Wine, on Qt's native
# windows platform, in a Wine desktop of its own (which draws the windows' Windows frames and
# title bars), under Xvfb, inside the test network namespace (so the dialog shows the
# namespace's PC address).
# Usage: tools/windows/screenshot.sh PROGRAM.exe OUT.png [ARGS...]
#   e.g. tools/windows/screenshot.sh build/windows/kelvane.exe docs/kelvane-windows.png
# The fonts: Wine finds Debian's fonts through fontconfig; wine-run.sh names WenQuanYi Micro
# Hei (fonts-wqy-microhei) in place of the fonts Qt falls back to for Chinese on Windows.
# Needs ImageMagick (tools/windows.sh packages installs it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$here/../netns.sh" "$0" "$@"; fi
exe=$(realpath "$1")
out=$(realpath -m "$2")
shift 2
work=$(mktemp -d)
display=:$((50 + RANDOM % 50))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program=""
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1
"$here/wine-run.sh" explorer /desktop=Kelvane,1024x768 "$exe" -platform windows "$@" >"$work/program.log" 2>&1 &
program=$!

# Wine and the program take a few seconds to start on a loaded machine: wait, within a bound,
# until something other than the empty desktop is drawn, then a little more for the dialog to
# be complete.
shown=""
for _ in $(seq 1 60); do
  sleep 2
  import -display "$display" -window root "$work/root.png" 2>/dev/null || continue
  # The empty Wine desktop is one colour; a drawn window is not.
  colours=$(convert "$work/root.png" -format '%k' info:)
  if [ "$colours" -gt 8 ]; then shown=yes; break; fi
  if ! kill -0 "$program" 2>/dev/null; then break; fi
done
if [ -z "$shown" ]; then
  echo "screenshot.sh: no window of $(basename "$exe") appeared within 120 s" >&2
  cat "$work/program.log" >&2
  exit 1
fi
sleep 3
import -display "$display" -window root "$work/root.png"
# A Qt program without its platform plugin draws a window too: Qt's message box that says so.
if grep -q 'Qt platform plugin' "$work/program.log"; then
  echo "screenshot.sh: $(basename "$exe") did not start on Qt's windows platform:" >&2
  grep 'Qt platform plugin\|qt.qpa' "$work/program.log" >&2
  exit 1
fi
# The desktop is one colour around the window; keep the window alone.
convert "$work/root.png" -trim +repage "$out"
echo "wrote $out ($(identify -format '%wx%h' "$out"))"
