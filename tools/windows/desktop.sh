# A Windows program as a Windows user sees it, for the screenshots: under Wine, on Qt's native
# windows platform, in a Wine desktop of its own (which draws the windows' Windows frames and
# title bars), under Xvfb. Sourced (inside tools/netns.sh) by screenshot.sh and
# transfer-screenshot.sh; needs ImageMagick.
#   desktop_start EXE [ARGS...]  starts Xvfb and the program (through wine-run.sh, or with
#                                KELVANE_WINE_PREFIX set, in that prefix) and waits, at most
#                                120 s, for its window; sets window_x and window_y, the window's
#                                top left corner on the screen
#   desktop_shot OUT.png         the screen now, trimmed to the window
#   desktop_stop                 ends the program and Xvfb (the caller's EXIT trap calls it)
desktop_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
desktop_work=$(mktemp -d)
desktop_xvfb=""
desktop_program=""
window_x=0
window_y=0

desktop_stop() {
  if [ -n "$desktop_program" ]; then
    kill "$desktop_program" 2>/dev/null || true
    wait "$desktop_program" 2>/dev/null || true
  fi
  # A prefix of the caller's own has no runner that ends its processes.
  if [ -n "${KELVANE_WINE_PREFIX:-}" ]; then WINEPREFIX=$KELVANE_WINE_PREFIX wineserver -k 2>/dev/null || true; fi
  if [ -n "$desktop_xvfb" ]; then kill "$desktop_xvfb" 2>/dev/null || true; fi
  rm -rf "$desktop_work"
}

desktop_start() {
  local exe name
  exe=$(realpath "$1")
  name=$(basename "$exe")
  shift
  local display=:$((50 + RANDOM % 50))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  desktop_xvfb=$!
  export DISPLAY=$display
  sleep 1
  "$desktop_here/wine-run.sh" explorer /desktop=Kelvane,1024x768 "$exe" -platform windows "$@" \
    >"$desktop_work/program.log" 2>&1 &
  desktop_program=$!
  # Wine and the program take a few seconds to start on a loaded machine: wait, within a
  # bound, until something other than the empty desktop is drawn, then a little more for the
  # window to be complete.
  local shown="" colours
  for _ in $(seq 1 60); do
    sleep 2
    import -display "$display" -window root "$desktop_work/root.png" 2>/dev/null || continue
    # The empty Wine desktop is one colour; a drawn window is not.
    colours=$(convert "$desktop_work/root.png" -format '%k' info:)
    if [ "$colours" -gt 8 ]; then shown=yes; break; fi
    if ! kill -0 "$desktop_program" 2>/dev/null; then break; fi
  done
  if [ -z "$shown" ]; then
    echo "desktop.sh: no window of $name appeared within 120 s" >&2
    cat "$desktop_work/program.log" >&2
    return 1
  fi
  sleep 3
  import -display "$display" -window root "$desktop_work/root.png"
  # A Qt program without its platform plugin draws a window too: Qt's message box that says so.
  if grep -q 'Qt platform plugin' "$desktop_work/program.log"; then
    echo "desktop.sh: $name did not start on Qt's windows platform:" >&2
    grep 'Qt platform plugin\|qt.qpa' "$desktop_work/program.log" >&2
    return 1
  fi
  # The desktop is one colour around the window: the trimmed part's offset is the window's.
  read -r window_x window_y < <(convert "$desktop_work/root.png" -trim -format '%X %Y\n' info: | tr -d +)
}

desktop_shot() {
  local out
  out=$(realpath -m "$1")
  import -display "$DISPLAY" -window root "$desktop_work/shot.png"
  convert "$desktop_work/shot.png" -trim +repage "$out"
  echo "wrote $out ($(identify -format '%wx%h' "$out"))"
}
