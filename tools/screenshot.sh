#!/usr/bin/env bash
# Takes a screenshot of the main dialog as it opens, under Xvfb, inside the test network
# namespace (so the dialog shows the namespace's PC address): tools/screenshot.sh OUT.png
# Needs a build in build/ (tools/run.sh makes one) and ImageMagick (apt-get install imagemagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/main-dialog.png}")
exe=${KELVANE_EXE:-$root/build/kelvane}
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$root/tools/netns.sh" "$0" "$out"; fi
export XDG_RUNTIME_DIR=$(mktemp -d)
display=:$((50 + RANDOM % 50))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY=$display "$exe" >/dev/null 2>&1 &
app=$!
sleep 2
DISPLAY=$display import -window root "$XDG_RUNTIME_DIR/root.png"
kill $app 2>/dev/null || true
# The screen is black around the dialog; keep the dialog alone.
convert "$XDG_RUNTIME_DIR/root.png" -bordercolor black -border 1 -trim +repage "$out"
echo "wrote $out"
