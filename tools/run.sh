#!/usr/bin/env bash
# Installs what is missing, builds Kelvane and opens the tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
bash "$root/tools/build.sh" "$root/build" -DKELVANE_BUILD_TESTS=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display found. Kelvane is a desktop tool; on a machine without a screen run it under Xvfb:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' bash tools/run.sh" >&2
  exit 1
fi
exec "$root/build/kelvane" "$@"
