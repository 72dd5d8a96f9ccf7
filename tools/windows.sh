#!/usr/bin/env bash
# The Windows build, from Debian's archive alone:
#   packages    MinGW-w64, Wine, NSIS and what building Qt needs (tools/deps.sh, missing ones only)
#   qt          Qt for Windows, built once from Debian's own qt6-base source with Debian's Qt
#               of the Linux build as host Qt (moc, rcc, uic), into the cache
#   gtest       GoogleTest for Windows from the source Debian's googletest package ships
#   modbus      libmodbus for Windows (a static library), built once from Debian's own libmodbus
#               source of the version the Linux build uses, with its patches, into the cache:
#               the peer of the Modbus tests (tests/modbus_server, the cli tests of the batch)
#   build       kelvane.exe, kelvane-cli.exe, kelvane-sim.exe and the test programs, in
#               build/windows ($KELVANE_WINDOWS_BUILD)
#   test        the test suite under Wine through CTest, inside tools/netns.sh, each test in a
#               namespace and a Wine prefix of its own (tools/windows/wine-run.sh)
#   roads       kelvane-cli.exe under Wine against native Linux peers: a batch read back equal,
#               an update with SHA-256 equal, Ctrl-C resetting the targets (tools/windows/roads.sh);
#               the end of the Windows session during a transfer of the dialog
#               (tools/windows/session-end.sh)
#   package     the installer kelvane-setup-VERSION.exe and the portable kelvane-VERSION-win64.zip
#               (CPack, packaging/Windows.cmake), then installed, its dialog's Start-menu entry
#               started, and uninstalled under Wine (tools/windows/installer-check.sh)
#   screenshot  kelvane.exe under Wine on Qt's native windows platform, under Xvfb:
#               docs/kelvane-windows.png as it opens (tools/windows/screenshot.sh) and
#               docs/kelvane-windows-transfer.png during a transfer to kelvane-sim targets
#               that greet in Chinese (tools/windows/transfer-screenshot.sh)
#   probe       a tiny Qt Widgets program and a tiny GoogleTest program built against Qt and
#               GoogleTest and run under Wine: Wine's own ways with Winsock (tools/windows/probe);
#               not part of the default run
# Usage: tools/windows.sh [STEP...]   (no step: all but probe, in this order)
# The cache lives outside the work tree, in $KELVANE_WINDOWS_CACHE (default
# ~/.cache/kelvane-windows); a step whose stamp matches what it would build is skipped.
# The Qt build runs under nice -n 19, so that it takes only idle processor time; our build
# under nice -n 10.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KELVANE_WINDOWS_CACHE:-$HOME/.cache/kelvane-windows}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
qt=${KELVANE_WINDOWS_QT:-$cache/qt}  # another Qt for Windows, for trying one out
build=${KELVANE_WINDOWS_BUILD:-$root/build/windows}
export KELVANE_WINDOWS_CACHE=$cache KELVANE_WINDOWS_QT=$qt
export WINEDEBUG=${WINEDEBUG:--all}
TIMEFORMAT='%R s wall, %U s user + %S s system CPU'

say() { printf 'windows.sh: %s\n' "$*" >&2; }

# Runs one step and prints its time.
timed() {
  local name=$1; shift
  say "$name ..."
  time "$@"
}

step_packages() {
  bash "$root/tools/deps.sh" g++-mingw-w64-x86-64 mingw-w64-tools wine64 wine fonts-wine nsis python3 \
    googletest qt6-base-dev-tools dpkg-dev xz-utils patch perl imagemagick xdotool \
    autoconf automake libtool
}

# The sources come from the archive this machine already installs from: a deb-src entry is
# added beside the first deb entry of the suite (default: the release's main suite; a security
# update comes from the -security suite), if there is none.
ensure_deb_src() {
  local codename suite list uri
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  suite=${1:-$codename}
  list=/etc/apt/sources.list.d/kelvane-deb-src${suite#"$codename"}.sources
  if apt-get indextargets --format '$(TARGET_OF) $(CODENAME)' 2>/dev/null |
    grep -q "^deb-src $suite\$"; then
    return 0
  fi
  uri=$(
    {
      awk -v s="$suite" '/^Types:/ { deb = / deb( |$)/ } /^URIs:/ { u = $2 }
        /^Suites:/ && deb { for (i = 2; i <= NF; i++) if ($i == s) { print u; exit } }' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null || true
      awk -v s="$suite" '$1 == "deb" { for (i = 3; i <= NF; i++) if ($i == s) { print $(i - 1); exit } }' \
        /etc/apt/sources.list 2>/dev/null || true
    } | head -n 1
  )
  if [ -z "$uri" ]; then
    say "no deb entry for $suite found in /etc/apt; add a deb-src entry for it by hand"
    return 1
  fi
  local sudo=""
  if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
  say "adding a deb-src entry for $uri $suite ($list)"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$uri" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg | $sudo tee "$list" >/dev/null
  $sudo apt-get update -qq
}

qt_version_debian() { dpkg-query -W -f='${source:Version}' qt6-base-dev; }

# Unpacks the upstream (orig) tarball of the same qt6-base version as the host Qt, so that the
# host tools and the target libraries agree, and applies our patches.
qt_source() {
  local version upstream dir
  version=$(qt_version_debian)
  upstream=${version%%-*}
  dir=$cache/src/qt6-base-$upstream
  if [ ! -f "$dir/.unpacked" ]; then
    ensure_deb_src
    mkdir -p "$cache/src/download"
    (cd "$cache/src/download" && apt-get source --download-only -qq "qt6-base=$version")
    rm -rf "$dir" && mkdir -p "$dir"
    tar -xf "$cache/src/download/qt6-base_${upstream}.orig.tar.xz" -C "$dir" --strip-components=1
    for p in "$root"/tools/windows/qt-*.patch; do
      patch -d "$dir" -p1 --quiet <"$p"
    done
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  # Core, Gui, Widgets and Test only
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF
  -DFEATURE_direct2d=OFF
  # Debian's source has no wintab headers.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF -DFEATURE_freetype=ON
  -DFEATURE_jpeg=OFF -DFEATURE_zstd=OFF
)

# What a build in the cache was made from: a different stamp means a new build.
qt_stamp() {
  {
    echo "qt6-base $(qt_version_debian)"
    x86_64-w64-mingw32-g++-posix --version | head -n 1
    printf '%s\n' "${qt_options[@]}"
    cat "$toolchain" "$root"/tools/windows/qt-*.patch
  } | sha256sum | cut -d' ' -f1
}

qt_failed() {
  tail -n 30 "$1" >&2
  say "the Qt build failed; its log: $1"
  exit 1
}

step_qt() {
  local prefix=$cache/qt stamp src build=$cache/build/qt log=$cache/logs/qt-build.log
  stamp=$(qt_stamp)
  if [ "$(cat "$prefix/.kelvane-stamp" 2>/dev/null)" = "$stamp" ]; then
    say "Qt for Windows is in $prefix already (stamp $stamp)"
    return 0
  fi
  src=$(qt_source)
  mkdir -p "$cache/logs"
  # A build folder of the same stamp is a build that was cut short: it goes on from there.
  if [ "$(cat "$build/.kelvane-stamp" 2>/dev/null)" = "$stamp" ]; then
    say "going on with the Qt build in $build (log: $log)"
  else
    rm -rf "$build" "$prefix"
    mkdir -p "$build"
    say "building Qt for Windows from $src into $prefix (log: $log)"
    nice -n 19 cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_options[@]}" >"$log" 2>&1 || qt_failed "$log"
    echo "$stamp" >"$build/.kelvane-stamp"
  fi
  { nice -n 19 cmake --build "$build" -j "$(nproc)" && cmake --install "$build"; } >>"$log" 2>&1 ||
    qt_failed "$log"
  echo "$stamp" >"$prefix/.kelvane-stamp"
  say "Qt for Windows installed: $(du -sh "$prefix" | cut -f1) in $prefix"
}

step_gtest() {
  local prefix=$cache/googletest build=$cache/build/googletest stamp
  stamp=$( (dpkg-query -W -f='googletest ${Version}\n' googletest && cat "$toolchain") | sha256sum | cut -d' ' -f1)
  if [ "$(cat "$prefix/.kelvane-stamp" 2>/dev/null)" = "$stamp" ]; then
    say "GoogleTest for Windows is in $prefix already"
    return 0
  fi
  rm -rf "$build" "$prefix"
  cmake -S /usr/src/googletest -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF \
    >/dev/null
  nice -n 19 cmake --build "$build" -j "$(nproc)" >/dev/null
  cmake --install "$build" >/dev/null
  echo "$stamp" >"$prefix/.kelvane-stamp"
}

modbus_version_debian() { dpkg-query -W -f='${source:Version}' libmodbus-dev; }
modbus_options=(--host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --enable-static --disable-shared
  --disable-tests)

# The suite that the installed libmodbus-dev came from, as apt-cache policy lists it under
# the installed version ("***"); the release's own when it names none.
modbus_suite() {
  apt-cache policy libmodbus-dev | awk '/^ \*\*\* / { mine = 1; next }
    mine && NF == 2 { exit }
    mine && $2 ~ /:\/\// { split($3, s, "/"); print s[1]; exit }'
}

# Debian's source package of the installed version, unpacked with its patches applied
# (dpkg-source) and its build files made (the orig tarball has no configure script).
modbus_source() {
  local version dir download=$cache/src/download
  version=$(modbus_version_debian)
  dir=$cache/src/libmodbus-$version
  # Run in a command substitution, where set -e does not hold: each failure returns.
  if [ ! -f "$dir/.unpacked" ]; then
    ensure_deb_src "$(modbus_suite)" || return 1
    mkdir -p "$download" "$cache/logs"
    (cd "$download" && apt-get source --download-only -qq "libmodbus=$version") || return 1
    rm -rf "$dir"
    # apt-get source has checked the files against the archive's signed index.
    dpkg-source --no-check --no-copy -x "$download/libmodbus_${version#*:}.dsc" "$dir" >/dev/null || return 1
    (cd "$dir" && autoreconf -fi) >"$cache/logs/libmodbus-autoreconf.log" 2>&1 || {
      say "autoreconf failed in $dir; its log: $cache/logs/libmodbus-autoreconf.log"
      return 1
    }
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# A static library: the test programs and the server take it in, and nothing has to find a
# DLL under Wine. Only the library and its headers are installed (not the manual pages).
step_modbus() {
  local prefix=$cache/libmodbus build=$cache/build/libmodbus stamp src log=$cache/logs/libmodbus-build.log
  stamp=$( (echo "libmodbus $(modbus_version_debian)" && x86_64-w64-mingw32-gcc-posix --version | head -n 1 &&
    printf '%s\n' "${modbus_options[@]}") | sha256sum | cut -d' ' -f1)
  if [ "$(cat "$prefix/.kelvane-stamp" 2>/dev/null)" = "$stamp" ]; then
    say "libmodbus for Windows is in $prefix already"
    return 0
  fi
  src=$(modbus_source)
  rm -rf "$build" "$prefix"
  mkdir -p "$build" "$cache/logs"
  say "building libmodbus for Windows from $src into $prefix (log: $log)"
  { (cd "$build" && nice -n 10 "$src/configure" --prefix="$prefix" "${modbus_options[@]}") &&
    nice -n 10 make -C "$build/src" -j "$(nproc)" install; } >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    say "the libmodbus build failed; its log: $log"
    return 1
  }
  echo "$stamp" >"$prefix/.kelvane-stamp"
}

step_probe() {
  local build=$root/build/windows-probe
  cmake -S "$root/tools/windows/probe" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$qt;$cache/googletest" >/dev/null
  nice -n 19 cmake --build "$build" >/dev/null
  local status=0
  bash "$root/tools/netns.sh" "$root/tools/windows/probe/run.sh" "$build" || status=1
  # The packages, with the probe's programs standing in for ours.
  (cd "$build" && nice -n 10 cpack >/dev/null) || status=1
  bash "$root/tools/netns.sh" "$root/tools/windows/installer-check.sh" "$build" probe_winsock || status=1
  return $status
}

# CLI11 is header-only: Debian's headers serve any target. A prefix of its own in the cache
# holds them (a link) and Debian's CMake package files, whose paths are relative to them, so
# that the cross build finds CLI11 there and never adds /usr/include to a Windows compile.
cli11_prefix() {
  local prefix=$cache/cli11
  if [ ! -f "$prefix/share/cmake/CLI11/CLI11Config.cmake" ]; then
    mkdir -p "$prefix/include" "$prefix/share/cmake/CLI11"
    ln -sfn /usr/include/CLI "$prefix/include/CLI"
    cp /usr/share/cmake/CLI11/*.cmake "$prefix/share/cmake/CLI11/"
  fi
  echo "$prefix"
}

# A build folder is configured again when it was made with other prefixes (one from before
# libmodbus was among them).
step_build() {
  local cli11 prefixes
  cli11=$(cli11_prefix)
  prefixes="$qt;$cache/googletest;$cache/libmodbus;$cli11"
  if [ ! -f "$build/build.ninja" ] || ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$prefixes" "$build/CMakeCache.txt"; then
    nice -n 10 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefixes" -DKELVANE_BUILD_BENCH=OFF
  fi
  nice -n 10 cmake --build "$build"
  ls -l "$build"/kelvane.exe "$build"/kelvane-cli.exe "$build"/kelvane-sim.exe
}

# Two tests at a time: each runs a Wine of its own (about 5 s to start on a loaded machine).
step_test() {
  bash "$root/tools/netns.sh" ctest --test-dir "$build" -j "${KELVANE_WINDOWS_TEST_JOBS:-2}" \
    --output-on-failure --output-junit "$build/windows-tests.xml"
}

# The Linux build ($KELVANE_LINUX_BUILD, default build/test) whose programs play the native
# peers of the Windows programs (the libmodbus server, kelvane-sim, the Linux kelvane-cli), made
# first if it is missing.
linux=${KELVANE_LINUX_BUILD:-$root/build/test}
# linux_peers PROGRAM...: the programs needed, as paths in the Linux build.
linux_peers() {
  local p
  for p in "$@"; do
    if [ ! -x "$linux/$p" ]; then
      bash "$root/tools/deps.sh"
      bash "$root/tools/build.sh" "$linux"
      return
    fi
  done
}

# The roads of kelvane-cli.exe against native Linux peers.
step_roads() {
  linux_peers sim/kelvane-sim tests/modbus_server/kelvane_modbus_server cli/kelvane-cli
  bash "$root/tools/windows/roads.sh" "$linux" "$build"
  bash "$root/tools/windows/session-end.sh" "$linux" "$build"
}

step_package() {
  (cd "$build" && cpack -G "NSIS;ZIP")
  bash "$root/tools/netns.sh" "$root/tools/windows/installer-check.sh" "$build"
}

# The dialog as it opens, and during a transfer to targets played by the Linux kelvane-sim.
step_screenshot() {
  bash "$root/tools/windows/screenshot.sh" "$build/kelvane.exe" "$root/docs/kelvane-windows.png"
  linux_peers sim/kelvane-sim
  cmake --build "$linux" --target kelvane-sim >/dev/null  # the simulator of this source
  bash "$root/tools/windows/transfer-screenshot.sh" "$linux/sim/kelvane-sim" "$build/kelvane.exe" \
    "$root/docs/kelvane-windows-transfer.png"
}

steps=("$@")
if ((${#steps[@]} == 0)); then steps=(packages qt gtest modbus build test roads package screenshot); fi
for s in "${steps[@]}"; do
  case $s in
    packages | qt | gtest | modbus | build | test | roads | package | screenshot | probe) timed "$s" "step_$s" ;;
    *) say "unknown step: $s (packages, qt, gtest, modbus, build, test, roads, package, screenshot, probe)"; exit 2 ;;
  esac
done
