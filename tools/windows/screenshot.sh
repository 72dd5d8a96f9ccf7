#!/usr/bin/env bash
# Takes a screenshot of a Windows program's window as it opens, as a Windows user sees it
# (tools/windows/desktop.sh), inside the test network namespace (so the dialog shows the
# namespace's PC address).
# Usage: tools/windows/screenshot.sh PROGRAM.exe OUT.png [ARGS...]
#   e.g. tools/windows/screenshot.sh build/windows/kelvane.exe docs/kelvane-windows.png
# The fonts: Wine finds Debian's fonts through fontconfig and its own (fonts-wine) through the
# prepared prefix; wine-run.sh names WenQuanYi Micro Hei (fonts-wqy-microhei) in place of the
# fonts Qt falls back to for Chinese on Windows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$here/../netns.sh" "$0" "$@"; fi
exe=$1
out=$2
shift 2
source "$here/desktop.sh"
trap desktop_stop EXIT
desktop_start "$exe" "$@"
desktop_shot "$out"
