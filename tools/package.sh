#!/usr/bin/env bash
# Builds the Debian package of Kelvane (the tool, kelvane-sim and kelvane-cli, with their
# manual pages and bash completion) with Debian's build flags and CPack, and prints its path.
# Usage: tools/package.sh [BUILD DIR]
# Without a folder it builds in build/package (without the tests); given the folder of an
# existing build made by tools/build.sh with Debian's flags (tools/test.sh gives build/test),
# it packages that build as it is, without compiling anything again.
# Install the result with: sudo apt install ./build/package/kelvane_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/package}
bash "$root/tools/deps.sh"

extra=()
if [ ! -f "$dir/CMakeCache.txt" ]; then extra=(-DKELVANE_BUILD_TESTS=OFF); fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=None$' "$dir/CMakeCache.txt" 2>/dev/null && [ -f "$dir/CMakeCache.txt" ]; then
  echo "package.sh: $dir is not a build with Debian's flags (tools/build.sh DIR makes one)" >&2
  exit 1
fi
# Quiet while it works; the whole output when it fails.
if ! build_log=$(bash "$root/tools/build.sh" "$dir" "${extra[@]}" 2>&1); then
  printf '%s\n' "$build_log" >&2
  exit 1
fi
rm -f "$dir"/kelvane_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/kelvane_*.deb
