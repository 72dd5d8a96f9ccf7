#!/usr/bin/env bash
# Checks a Debian package of Kelvane made by tools/package.sh: its contents and dependencies,
# the menu entry (desktop-file-validate), the AppStream data (appstreamcli, without network),
# lintian (no error, no warning), no path into the build tree, the programs' --help run from
# the package unpacked into a temporary root, every manual page rendered by man with its
# sections and naming every option that --help shows, and the bash completion found by
# bash-completion's loader and loaded as a shell starts.
# Usage: tools/package-check.sh [DEB] [BUILD DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${2:-$root/build/package}
deb=${1:-$(ls "$dir"/kelvane_*.deb)}
fail() { echo "package check: $*" >&2; exit 1; }

programs=(kelvane kelvane-sim kelvane-cli)
# Each kelvane-cli command has a page kelvane-cli-COMMAND(1) and a line in the completion.
commands=(update batch check read)
pages=("${programs[@]}")
for c in "${commands[@]}"; do pages+=("kelvane-cli-$c"); done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
  ./usr/share/applications/org.kelvane.Kelvane.desktop
  ./usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml
  ./usr/share/doc/kelvane/copyright
  ./usr/share/doc/kelvane/changelog.gz
)
for p in "${programs[@]}"; do expected+=("./usr/bin/$p"); done
for p in "${pages[@]}"; do expected+=("./usr/share/man/man1/$p.1.gz"); done
for p in kelvane-cli kelvane-sim; do expected+=("./usr/share/bash-completion/completions/$p"); done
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

lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$tmp/lintian" 2>&1 ||
  { cat "$tmp/lintian"; fail "lintian reports an error or a warning"; }
echo "lintian: $(grep -c '^E:' "$tmp/lintian" || true) errors, $(grep -c '^W:' "$tmp/lintian" || true) warnings," \
  "$(grep -c '^I:' "$tmp/lintian" || true) notes"
sed -n 's/^[EW]: /  /p' "$tmp/lintian"

# The unpacked programs answer --help with the system's libraries alone.
for p in "${programs[@]}"; do
  env -u LD_LIBRARY_PATH bash "$root/tools/netns.sh" "$tmp/root/usr/bin/$p" --help >"$tmp/help" ||
    fail "$p --help failed in the unpacked package"
  grep -q "Usage" "$tmp/help" || fail "$p --help printed no usage"
done
# The manual pages render without a warning from groff, with their sections, and name every
# option of the program's or command's --help.
help_of() {
  local program=$1 args=(--help)
  case $1 in kelvane-cli-*) program=kelvane-cli args=("${1#kelvane-cli-}" --help) ;; esac
  env -u LD_LIBRARY_PATH bash "$root/tools/netns.sh" "$tmp/root/usr/bin/$program" "${args[@]}"
}
for p in "${pages[@]}"; do
  page=$tmp/root/usr/share/man/man1/$p.1.gz
  text=$(LC_ALL=C MANWIDTH=100 man --warnings -l "$page" 2>"$tmp/man-warnings") || fail "man -l $p failed"
  if [ -s "$tmp/man-warnings" ]; then cat "$tmp/man-warnings"; fail "man -l $p warns"; fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "the page of $p has no $section section"
  done
  for option in $(help_of "$p" | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,]*//' | sort -u); do
    grep -qe "$option" <<<"$text" || fail "the page of $p does not name $option, which its --help shows"
  done
done

# bash-completion finds the completions where the package puts them.
for p in kelvane-cli kelvane-sim; do
  XDG_DATA_DIRS=$tmp/root/usr/share bash -c \
    "source /usr/share/bash-completion/bash_completion && __load_completion $p && complete -p $p" >/dev/null ||
    fail "bash-completion does not find the completion of $p"
done
# ... and a new shell has them at once: bash-completion reads the package's loader in
# /etc/bash_completion.d as it starts (here with the paths into the unpacked tree).
loader=$tmp/root/etc/bash_completion.d/kelvane
[ -f "$loader" ] || fail "the package has no /etc/bash_completion.d/kelvane"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/bash_completion.d/kelvane ||
  fail "/etc/bash_completion.d/kelvane is not a configuration file of the package"
mkdir "$tmp/compat"
sed "s|/usr/share/|$tmp/root/usr/share/|g" "$loader" >"$tmp/compat/kelvane"
for p in kelvane-cli kelvane-sim; do
  BASH_COMPLETION_COMPAT_DIR=$tmp/compat bash -c \
    "source /usr/share/bash-completion/bash_completion && complete -p $p" >/dev/null ||
    fail "a new shell does not have the completion of $p"
done

echo "package check: ok ($(basename "$deb"): ${programs[*]})"
