#!/usr/bin/env bash
# Takes a screenshot of the tool as its menu entry starts it: unpacks the Debian package of
# tools/package.sh into a temporary root and runs the Exec line of the package's .desktop
# file the way a desktop launcher does (in the home folder, as the entry sets no Path=, with
# the package's programs on PATH), under Xvfb inside the test network namespace.
# Usage: tools/desktop-screenshot.sh [OUT.png]   (default docs/desktop-entry.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/desktop-entry.png}")
deb=${KELVANE_DEB:-$(ls "$root"/build/package/kelvane_*.deb)}
command -v import >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq imagemagick >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-desktop.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
entry=$tmp/root/usr/share/applications/org.kelvane.Kelvane.desktop
# The Exec line without field codes (%f, %u and the like), which a launcher fills in.
exec_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[a-zA-Z]//g')
path=$(sed -n 's/^Path=//p' "$entry")
mkdir "$tmp/home"
cat >"$tmp/launch" <<EOS
#!/bin/sh
export HOME='$tmp/home' PATH='$tmp/root/usr/bin':"\$PATH" XDG_DATA_DIRS='$tmp/root/usr/share:/usr/share'
cd "${path:-\$HOME}"
exec $exec_line
EOS
chmod +x "$tmp/launch"
KELVANE_EXE=$tmp/launch bash "$root/tools/screenshot.sh" "$out"
