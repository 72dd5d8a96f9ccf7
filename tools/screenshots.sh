#!/usr/bin/env bash
# Makes the README's screenshots in docs/: the dialog during a firmware transfer and after a
# batch, against kelvane-sim, under Xvfb inside the test network namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
command -v import >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq imagemagick >/dev/null
bash "$root/tools/build.sh" "$root/build/test" >/dev/null
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$root/tools/netns.sh" "$0" "$@"; fi
export XDG_RUNTIME_DIR=$(mktemp -d)
work=$(mktemp -d)
display=:$((50 + RANDOM % 50))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb "$root/build/test/tests/e2e/e2e_screenshots" "$work")
for shot in transfer batch; do
  convert "$work/$shot.raw.png" -bordercolor black -border 1 -trim +repage "$root/docs/$shot.png"
  echo "wrote docs/$shot.png"
done
