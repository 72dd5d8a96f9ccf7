#!/usr/bin/env bash
# Runs the probe built in BUILD_DIR, inside tools/netns.sh: its tests through CTest (Winsock,
# and the Qt window on the offscreen platform), then the window on Qt's native windows platform
# under Xvfb, whose screen it saves as BUILD_DIR/windows.png.
# Usage: tools/netns.sh tools/windows/probe/run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
if [ "${KELVANE_NETNS:-}" != inside ]; then
  echo "run.sh: run it inside tools/netns.sh" >&2
  exit 2
fi
status=0
ctest --test-dir "$build" --output-on-failure || status=1
# Wine's server outlives its last program for a while; the window below wants one that
# starts with the X display, and none may stay behind in this namespace.
wineserver -k 2>/dev/null || true
rm -f "$build/windows.png"
xvfb-run -a -s '-screen 0 800x600x24 -nolisten tcp' \
  timeout 120 "$here/../wine-run.sh" "$build/probe_widgets.exe" -platform windows --screenshot "$build/windows.png" ||
  status=1
wineserver -k 2>/dev/null || true
if [ -f "$build/windows.png" ]; then echo "screenshot of the windows platform: $build/windows.png"; fi
exit $status
