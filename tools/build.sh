#!/usr/bin/env bash
# Configures and builds one build folder: tools/build.sh DIR [extra cmake arguments]
# By default with Debian's build flags (optimised, hardened, installed under /usr), so that the
# package is made from the very build that the tests ran on (tools/package.sh DIR). Given
# -DCMAKE_BUILD_TYPE=..., that build type and no Debian flags; given -DKELVANE_SANITIZE=ON,
# -O1 -g1 and no Debian flags: the sanitizers and Debian's _FORTIFY_SOURCE do not go together.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
debian=1
for arg in "$@"; do
  case $arg in -DCMAKE_BUILD_TYPE=* | -DKELVANE_SANITIZE=ON) debian=0 ;; esac
done
if [ $debian = 1 ]; then
  # Paths in the objects are made relative to the source folder (-ffile-prefix-map).
  flags=(-DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr
    -DCMAKE_CXX_FLAGS="$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
    -DCMAKE_EXE_LINKER_FLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)")
elif [[ " $* " == *" -DKELVANE_SANITIZE=ON "* ]]; then
  # -O1, as AddressSanitizer's authors advise, and line tables only (-g1), enough for the
  # sanitizers' stack traces: compiles about three times faster than -O2 -g.
  flags=(-DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1")
else
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
