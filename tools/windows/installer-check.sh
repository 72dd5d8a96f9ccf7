#!/usr/bin/env bash
# Installs the Windows installer of BUILD_DIR (kelvane-setup-VERSION.exe, made by cpack) silently
# into a Wine prefix of its own, checks what it put there, and uninstalls it again:
#   - the program folder holds exactly the files of the portable zip, and the uninstaller;
#   - the Start menu has the Kelvane entries, and Windows lists the program as installed, with
#     the icon of one of its programs;
#   - the entry Kelvane starts the dialog in the folder of whoever starts it: its "Start in" is
#     %USERPROFILE%, unexpanded, and started as the Start menu starts it (under Xvfb), the
#     dialog runs in the user's folder of the prefix, where it reads default.ini;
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
xvfb=""
finish() {
  WINEPREFIX=$KELVANE_WINE_PREFIX wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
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
# The Unix path of a path on the prefix's drive C:.
unix_path() { local p=${1/#[Cc]:\\/$KELVANE_WINE_PREFIX/drive_c/}; printf '%s' "${p//\\//}"; }
# What a shortcut (.lnk) holds, a "name<TAB>value" line each: target (the local path of its
# link info), description, relative_path, start_in, arguments, icon, as far as it has them.
# Wine counts a string's closing NUL in its length, Windows does not: a value ends at its NUL.
lnk_fields() {
  python3 - "$1" <<'PY'
import struct, sys
path = sys.argv[1]
data = open(path, 'rb').read()
def bad(why):
    sys.exit(f"{path}: not a shortcut that can be read ({why})")
if len(data) < 0x4C or struct.unpack_from('<I', data, 0)[0] != 0x4C:
    bad('no 76-byte header')
flags = struct.unpack_from('<I', data, 0x14)[0]
pos = 0x4C
try:
    if flags & 0x01:  # the target as a list of shell item ids: skipped
        pos += 2 + struct.unpack_from('<H', data, pos)[0]
    if flags & 0x02:  # the link info, with the target's local path in two parts
        size, _, info_flags, _, base, _, suffix = struct.unpack_from('<7I', data, pos)
        if info_flags & 1:
            def text(at):
                return data[at:data.index(b'\0', at)].decode('cp1252')
            print('target\t' + text(pos + base) + text(pos + suffix))
        pos += size
    wide = flags & 0x80
    for bit, name in ((0x04, 'description'), (0x08, 'relative_path'), (0x10, 'start_in'),
                      (0x20, 'arguments'), (0x40, 'icon')):
        if flags & bit:
            count = struct.unpack_from('<H', data, pos)[0] * (2 if wide else 1)
            value = data[pos + 2:pos + 2 + count]
            if len(value) != count:
                bad('cut short')
            print(name + '\t' + value.decode('utf-16-le' if wide else 'cp1252').split('\0')[0])
            pos += 2 + count
except (struct.error, ValueError) as e:
    bad(e)
PY
}
field() { printf '%s\n' "$1" | sed -n "s/^$2\t//p"; }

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
if [[ "$icon" != *.exe ]] || [ ! -f "$(unix_path "$icon")" ]; then fail "no program as DisplayIcon in $uninstall_key: '$icon'"; fi

# The dialog's entry. An all-users entry serves every user, so it names no folder of the
# installing user: its "Start in" is %USERPROFILE% as written, which the shell expands for
# whoever starts it. Started here as the Start menu starts it, on an X server of its own, its
# program must run in the prefix's user folder (Wine sets a program's Unix folder to its
# Windows one).
if [ -f "$menu/Kelvane.lnk" ]; then
  if ! fields=$(lnk_fields "$menu/Kelvane.lnk"); then
    fail "Kelvane.lnk cannot be read"
    fields=""
  fi
  echo "Kelvane.lnk:"
  printf '%s\n' "$fields" | sed '/\t$/d; s/^/  /; s/\t/: /'
  start_in=$(field "$fields" start_in)
  target=$(field "$fields" target)
  target_file=$(unix_path "$target")
  if [ "$start_in" != '%USERPROFILE%' ]; then fail "Kelvane.lnk starts in '$start_in', not in %USERPROFILE%"; fi
  if [[ "$target_file" != "$program_folder/bin/"*.exe ]] || [ ! -f "$target_file" ]; then
    fail "Kelvane.lnk starts '$target', not a program of the program folder's bin"
  elif [ -n "$fields" ]; then
    profile=$(run cmd /c 'echo %USERPROFILE%' | tr -d '\r')
    expected=$(realpath -m "$(unix_path "$profile")")
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 300); do if [ -s "$work/display" ]; then break; fi; sleep 0.1; done
    started_in=""
    if [ ! -s "$work/display" ]; then
      fail "Xvfb did not start within 30 s"
    else
      DISPLAY=:$(cat "$work/display") timeout 60 "$here/wine-run.sh" start /unix "$menu/Kelvane.lnk" || true
      program=$(basename "${target_file,,}")
      # The program is the process of this prefix whose command line names it.
      for _ in $(seq 1 60); do
        while read -r environ; do
          pid_dir=${environ%/environ}
          if tr '\0' ' ' <"$pid_dir/cmdline" 2>/dev/null | tr '[:upper:]' '[:lower:]' | grep -qF "$program"; then
            started_in=$(readlink "$pid_dir/cwd" || true)
          fi
        done < <(grep -lzxF "WINEPREFIX=$KELVANE_WINE_PREFIX" /proc/[0-9]*/environ 2>/dev/null)
        if [ -n "$started_in" ]; then break; fi
        sleep 1
      done
    fi
    WINEPREFIX=$KELVANE_WINE_PREFIX wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
    if [ -z "$started_in" ]; then
      fail "Kelvane.lnk started no $program within 60 s"
    elif [ "$(realpath -m "$started_in")" != "$expected" ]; then
      fail "Kelvane.lnk started $program in $started_in, not in the user's folder $expected ($profile)"
    else
      echo "Kelvane.lnk started $program in the user's folder ($profile)"
    fi
  fi
fi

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
