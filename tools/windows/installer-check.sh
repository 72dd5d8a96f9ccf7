#!/usr/bin/env bash
# Installs the Windows installer of BUILD_DIR (kelvane-setup-VERSION.exe, made by cpack) silently
# into a Wine prefix of its own, checks what it put there, and uninstalls it again:
#   - the program folder holds exactly the files of the portable zip, and the uninstaller;
#   - the Start menu has the Kelvane entries, and Windows lists the program as installed, with
#     the icon of one of its programs;
#   - the command-line program starts from the program folder with no other DLL folder on the
#     path (the DLLs it needs are there) and prints its help;
#   - after the uninstaller: no file, no Start-menu entry and no uninstall key left.
# Usage: tools/netns.sh tools/windows/installer-check.sh BUILD_DIR [CLI]   (CLI: kelvane-cli)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
cli=${2:-kelvane-cli}
if [ "${KELVANE_NETNS:-}" != inside ]; then
  echo "installer-check.sh: run it inside tools/netns.sh" >&2
  exit 2
fi
shopt -s nullglob
setups=("$build"/kelvane-setup-*.exe)
zips=("$build"/kelvane-*-win64.zip)
if ((${#setups[@]} != 1 || ${#zips[@]} != 1)); then
  echo "installer-check.sh: expected one installer and one zip in $build (cpack makes them)" >&2
  exit 2
fi
work=$(mktemp -d)
export KELVANE_WINE_PREFIX=$work/prefix
trap 'WINEPREFIX=$KELVANE_WINE_PREFIX wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# Runs a program in the prefix and waits until Wine's last process there has ended (the
# uninstaller goes on in a copy of itself); its status is the program's.
run() {
  local status=0
  timeout 120 "$here/wine-run.sh" "$@" || status=$?
  WINEPREFIX=$KELVANE_WINE_PREFIX wineserver -w
  return $status
}
program_folder="$KELVANE_WINE_PREFIX/drive_c/Program Files/Kelvane"
menu="$KELVANE_WINE_PREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelvane"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane'
vendor_key='HKLM\Software\Kelvane developers'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
listing() { if [ -d "$1" ]; then (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); fi; }

echo "installing $(basename "${setups[0]}") (/S)"
run "${setups[0]}" /S
echo "program folder after the installer:"
listing "$program_folder" | sed 's/^/  /'
echo "Start menu:"
listing "$menu" | sed 's/^/  /'

# The zip holds one top folder; the installer adds its uninstaller.
cmake -E tar tf "${zips[0]}" | grep -v '/$' | cut -d/ -f2- | LC_ALL=C sort >"$work/zip.txt"
(cat "$work/zip.txt" && echo Uninstall.exe) | LC_ALL=C sort >"$work/expected.txt"
listing "$program_folder" >"$work/installed.txt"
if ! diff -u "$work/expected.txt" "$work/installed.txt"; then fail "the program folder differs from the zip"; fi
for entry in Kelvane.lnk "Kelvane command prompt.lnk" Uninstall.lnk; do
  if [ ! -f "$menu/$entry" ]; then fail "no Start-menu entry $entry"; fi
done
if ! run reg query "$uninstall_key" >/dev/null 2>&1; then fail "no uninstall key $uninstall_key"; fi
# The icon Add/Remove Programs shows: a program of the program folder.
icon=$(run reg query "$uninstall_key" /v DisplayIcon 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*SZ *//p')
icon_file=${icon/#C:\\/$KELVANE_WINE_PREFIX/drive_c/}
if [[ "$icon" != *.exe ]] || [ ! -f "${icon_file//\\//}" ]; then fail "no program as DisplayIcon in $uninstall_key: '$icon'"; fi

# Only the program folder on the DLL path: a missing DLL shows here.
if WINEPREFIX=$KELVANE_WINE_PREFIX WINEPATH='' timeout 120 wine "$program_folder/bin/$cli.exe" --help >"$work/help.txt" 2>&1; then
  echo "$cli.exe --help from the program folder: $(wc -l <"$work/help.txt") lines"
else
  fail "$cli.exe --help from the program folder: $(head -n 5 "$work/help.txt")"
fi

echo "uninstalling (/S)"
run "$program_folder/Uninstall.exe" /S
echo "program folder after the uninstaller:"
listing "$program_folder" | sed 's/^/  /'
if [ -n "$(listing "$program_folder")" ]; then fail "files left in the program folder"; fi
if [ -n "$(find "$HOME/.local/share/applications" -path '*Kelvane*' 2>/dev/null)" ]; then
  fail "Start-menu entries copied into the Unix desktop's menus"
fi
if [ -e "$program_folder" ]; then fail "the program folder is left"; fi
if [ -e "$menu" ]; then fail "the Start-menu folder is left"; fi
if run reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall key is left"; fi
if run reg query "$vendor_key" >/dev/null 2>&1; then fail "the key $vendor_key is left"; fi

if ((failures)); then
  echo "installer check: $failures failures"
  exit 1
fi
echo "installer check: installed, listed and uninstalled cleanly"
