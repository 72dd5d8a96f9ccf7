#!/usr/bin/env bash
# Runs a Windows program of our MinGW build under Wine: tools/windows/wine-run.sh PROGRAM.exe [ARGS...]
# The toolchain file makes it the cross-compiling emulator, so CTest and gtest_discover_tests
# start the test programs through it, each inside a network namespace of its own (tools/netns.sh).
#
# Every run gets a Wine prefix, and so a wineserver, of its own: Wine's server creates the
# sockets of its programs, in the network namespace it was started in, so two programs that
# shared one server would share its namespace too. The prefix is a copy of a prepared template
# ($KELVANE_WINDOWS_CACHE/wine-template): its files are hard links, as Wine only reads them,
# and its registry files are real copies, as the server rewrites them in place. A copy costs
# about 0.1 s; making a prefix anew costs about 20 s. The copy is removed when the program ends.
# KELVANE_WINE_PREFIX=DIR keeps the prefix in DIR instead (made from the template if missing),
# for a sequence of runs that must see each other's changes (an installer, then its uninstaller).
#
# The DLLs come from the Qt for Windows ($KELVANE_WINDOWS_QT, default the cache's qt/) and
# from MinGW's runtime, through WINEPATH, exported here: set through CTest's ENVIRONMENT it
# would be split at its ';'. Wine hands no QT_* variable of the Unix environment to a Windows
# program, so those the caller set (QT_QPA_PLATFORM=offscreen from CTest, for one) are written
# into the new prefix's HKCU\Environment, where Windows programs find them; so is Qt's font
# folder, which the offscreen platform needs to draw text.
set -euo pipefail
cache=${KELVANE_WINDOWS_CACHE:-$HOME/.cache/kelvane-windows}
qt=${KELVANE_WINDOWS_QT:-$cache/qt}
template=$cache/wine-template
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko prompts, and no menu builder: it would copy an installer's Start-menu
# entries into the Unix desktop's menus and icons, outside the prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}

# Wine's Z: drive is the Unix root.
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
# A value as the registry files spell it.
reg_string() { local v=${1//\\/\\\\}; printf '"%s"' "${v//\"/\\\"}"; }

cxx=x86_64-w64-mingw32-g++-posix
runtime=$(dirname "$($cxx -print-file-name=libstdc++-6.dll)")
pthreads=$(dirname "$($cxx -print-file-name=libwinpthread-1.dll)")
WINEPATH="$(windows_path "$qt/bin");$(windows_path "$runtime");$(windows_path "$pthreads")"
export WINEPATH

# The fonts: Qt's offscreen platform reads one flat folder (QT_QPA_FONTDIR); the windows
# platform asks Wine, which finds the Unix fonts through fontconfig. Debian's DejaVu draws the
# Latin texts and WenQuanYi Micro Hei (fonts-wqy-microhei) the Chinese ones; the fonts Qt
# falls back to for Chinese on Windows are named after it. Wine's own fonts (fonts-wine:
# Marlett, whose glyphs are the title bar's buttons; Tahoma, the dialogs' font) lie in
# /usr/share/wine/fonts, which Debian's Wine 8 never opens: it reads the prefix's
# C:\windows\Fonts, fontconfig's folders (not that one) and the folders named by the value Path
# of HKCU\Software\Wine\Fonts, which the template sets to it. Without Marlett a title bar's
# close button is drawn as the letter "r".
fonts=$cache/fonts
wine_fonts=/usr/share/wine/fonts
template_version=2
prepare_template() {
  mkdir -p "$fonts"
  for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
    if [ -f "$f" ]; then ln -sf "$f" "$fonts/"; fi
  done
  rm -rf "$template.new"
  WINEPREFIX=$template.new wineboot -i >/dev/null 2>&1
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  for family in 'Microsoft YaHei' 'Microsoft YaHei UI' SimSun NSimSun 'MS Shell Dlg 2'; do
    WINEPREFIX=$template.new wine reg add "$key" /v "$family" /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null
  done
  WINEPREFIX=$template.new wine reg add 'HKCU\Software\Wine\Fonts' /v Path /t REG_SZ \
    /d "$(windows_path "$wine_fonts")" /f >/dev/null
  WINEPREFIX=$template.new wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ \
    /d "$(windows_path "$fonts")" /f >/dev/null
  WINEPREFIX=$template.new wineserver -w
  echo "$template_version" >"$template.new/.kelvane-template"
  rm -rf "$template"
  mv "$template.new" "$template"
}

if [ "$(cat "$template/.kelvane-template" 2>/dev/null)" != "$template_version" ]; then
  mkdir -p "$cache"
  exec 9>"$template.lock"
  flock -w 300 9
  if [ "$(cat "$template/.kelvane-template" 2>/dev/null)" != "$template_version" ]; then prepare_template; fi
  exec 9>&-
fi

# Makes the prefix DIR from the template, with the caller's QT_* variables in its registry.
copy_template() {
  local dir=$1 f
  mkdir -p "$(dirname "$dir")"
  cp -al "$template" "$dir"
  for f in "$template"/*.reg; do cp --remove-destination "$f" "$dir/"; done
  local lines=()
  while IFS='=' read -r name value; do
    lines+=("$(reg_string "$name")=$(reg_string "$value")")
  done < <(env | grep '^QT_[A-Za-z0-9_]*=' || true)
  if ((${#lines[@]})); then
    printf '%s\n' "${lines[@]}" >"$dir/.qt-environment"
    # Put after the [Environment] key's header and its #time line.
    awk -v extra="$dir/.qt-environment" '
      { print }
      /^\[Environment\]/ { in_env = 1; next }
      in_env && /^#time=/ { while ((getline line < extra) > 0) print line; in_env = 0 }' \
      "$dir/user.reg" >"$dir/user.reg.new"
    mv "$dir/user.reg.new" "$dir/user.reg"
  fi
}

if [ -n "${KELVANE_WINE_PREFIX:-}" ]; then
  export WINEPREFIX=$KELVANE_WINE_PREFIX
  if [ ! -d "$WINEPREFIX" ]; then copy_template "$WINEPREFIX"; fi
  exec wine "$@"
fi

# Prefixes of runs that were killed (a test's time bound) are removed by the next run.
runs=$cache/run
for dir in "$runs"/prefix.*; do
  if [ -d "$dir" ] && [ ! -d "/proc/${dir##*.}" ]; then rm -rf "$dir"; fi
done
export WINEPREFIX=$runs/prefix.$$
copy_template "$WINEPREFIX"
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT
# Wine runs as a child that the script waits for, so that a TERM (a time bound, the end of a
# screenshot) ends the run at once: the trap ends every process of the prefix. An INT goes to
# the whole process group, the Windows program included (Wine hands a console program its
# Ctrl-C): the script waits on for the program's own way of ending. The program keeps the
# standard input (a background command would otherwise read /dev/null).
wine "$@" <&0 &
child=$!
trap 'exit 143' TERM
trap ':' INT
status=0
while :; do
  status=0
  wait "$child" || status=$?
  if ! kill -0 "$child" 2>/dev/null; then break; fi
done
exit $status
