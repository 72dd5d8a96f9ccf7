#!/usr/bin/env bash
# Checks a Debian package of Kelvane made by tools/package.sh: its contents and dependencies,
# the menu entry (desktop-file-validate), the AppStream data (appstreamcli, without network),
# lintian (no error), no path into the build tree, and the programs' --help run from the
# package unpacked into a temporary root.
# Usage: tools/package-check.sh [DEB] [BUILD DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${2:-$root/build/package}
deb=${1:-$(ls "$dir"/kelvane_*.deb)}
fail() { echo "package check: $*" >&2; exit 1; }

programs=(kelvane kelvane-sim kelvane-cli)

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
  ./usr/share/applications/org.kelvane.Kelvane.desktop
  ./usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml
  ./usr/share/doc/kelvane/copyright
  ./usr/share/doc/kelvane/changelog.gz
)
for p in "${programs[@]}"; do expected+=("./usr/bin/$p" "./usr/share/man/man1/$p.1.gz"); done
for s in 16 24 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/org.kelvane.Kelvane.png"); done
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$contents" || fail "$f is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in fonts-wqy-microhei libqt6widgets6 libc6; do
  grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
desktop-file-validate "$tmp/root/usr/share/applications/org.kelvane.Kelvane.desktop"
appstreamcli validate --no-net --explain "$tmp/root/usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml" >"$tmp/appstream" 2>&1 ||
  { cat "$tmp/appstream"; fail "appstreamcli validate failed"; }
if grep -rlF "$root" "$tmp/root"; then fail "the files above hold a path into $root"; fi

lintian --fail-on error --no-tag-display-limit "$deb" >"$tmp/lintian" 2>&1 || { cat "$tmp/lintian"; fail "lintian reports an error"; }
echo "lintian: $(grep -c '^E:' "$tmp/lintian" || true) errors, $(grep -c '^W:' "$tmp/lintian" || true) warnings," \
  "$(grep -c '^I:' "$tmp/lintian" || true) notes"
sed -n 's/^[EW]: /  /p' "$tmp/lintian"

# The unpacked programs answer --help with the system's libraries alone.
for p in "${programs[@]}"; do
  env -u LD_LIBRARY_PATH bash "$root/tools/netns.sh" "$tmp/root/usr/bin/$p" --help >"$tmp/help" ||
    fail "$p --help failed in the unpacked package"
  grep -q "Usage" "$tmp/help" || fail "$p --help printed no usage"
done
echo "package check: ok ($(basename "$deb"): ${programs[*]})"
