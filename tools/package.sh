#!/usr/bin/env bash
# Builds the Debian package of Kelvane (the tool, kelvane-sim, and kelvane-cli when the
# project has it) with Debian's build flags and CPack, in build/package/, and prints its path.
# Install the result with: sudo apt install ./build/package/kelvane_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/package}
bash "$root/tools/deps.sh"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DKELVANE_BUILD_TESTS=OFF -DKELVANE_PACKAGE=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# Quiet while it works; the whole output when it fails.
if ! build_log=$(cmake --build "$dir" -j "$(nproc)" 2>&1); then
  printf '%s\n' "$build_log" >&2
  exit 1
fi
rm -f "$dir"/kelvane_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/kelvane_*.deb
