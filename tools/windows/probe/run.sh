#!/usr/bin/env bash
# Runs the probe built in BUILD_DIR, inside tools/netns.sh: its tests through CTest (Winsock,
# and the Qt window on the offscreen platform), then the window on Qt's native windows platform
# in a Wine desktop under Xvfb, saved as BUILD_DIR/windows.png (tools/windows/screenshot.sh).
# Usage: tools/netns.sh tools/windows/probe/run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
if [ "${KELVANE_NETNS:-}" != inside ]; then
  echo "run.sh: run it inside tools/netns.sh" >&2
  exit 2
fi
status=0
ctest --test-dir "$build" --output-on-failure -j 2 || status=1
rm -f "$build/windows.png"
"$here/../screenshot.sh" "$build/probe_widgets.exe" "$build/windows.png" || status=1
if [ -f "$build/windows.png" ]; then echo "screenshot of the windows platform: $build/windows.png"; fi
exit $status
