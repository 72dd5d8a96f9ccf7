#!/usr/bin/env bash
# Runs a Windows program of our MinGW build under Wine: tools/windows/wine-run.sh PROGRAM.exe [ARGS...]
# CMake uses it as the cross-compiling emulator, so CTest and gtest_discover_tests start the
# test programs through it. The DLLs come from the Qt and GoogleTest that tools/windows.sh keeps
# in its cache and from MinGW's runtime, through WINEPATH, exported here: a WINEPATH set in
# CTest's ENVIRONMENT would be split at its ';'. Wine does not hand QT_* variables of the Unix
# environment to a Windows program, so Qt's font folder (which the offscreen platform needs to
# draw text) is set under HKCU\Environment when the prefix is made.
set -euo pipefail
cache=${KELVANE_WINDOWS_CACHE:-$HOME/.cache/kelvane-windows}
export WINEPREFIX=${WINEPREFIX:-$cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko prompts

# Wine's Z: drive is the Unix root.
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

cxx=x86_64-w64-mingw32-g++-posix
runtime=$(dirname "$($cxx -print-file-name=libstdc++-6.dll)")
pthreads=$(dirname "$($cxx -print-file-name=libwinpthread-1.dll)")
WINEPATH="$(windows_path "$cache/qt/bin");$(windows_path "$runtime");$(windows_path "$pthreads")"
export WINEPATH

# Qt reads its font folder flat: one folder with the fonts the tests and screenshots need.
fonts=$cache/fonts
if [ ! -f "$WINEPREFIX/.kelvane-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock -w 120 9
  if [ ! -f "$WINEPREFIX/.kelvane-ready" ]; then
    mkdir -p "$fonts"
    for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
      /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
      if [ -f "$f" ]; then ln -sf "$f" "$fonts/"; fi
    done
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ /d "$(windows_path "$fonts")" /f >/dev/null
    wineserver -w
    touch "$WINEPREFIX/.kelvane-ready"
  fi
  exec 9>&-
fi
exec wine "$@"
