#!/usr/bin/env bash
# Measures how far the cores are from compiling for Windows: configures a scratch build of the
# repository with the MinGW-w64 toolchain file against the Qt in the cache of tools/windows.sh,
# compiles the platform, batch and update libraries one file at a time, going on after errors,
# and prints each failing file with its first error, then the count.
# Usage: tools/windows/compile-survey.sh [BUILD_DIR]   (default: a folder in the cache)
# OpenSSL has no MinGW build in Debian: the configure step is handed a stand-in, so that the
# files that include its headers show up as failing, like any other missing piece.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${KELVANE_WINDOWS_CACHE:-$HOME/.cache/kelvane-windows}
build=${1:-$cache/build/survey}
log=$build/survey.log
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$cache/qt" -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=OFF \
  -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_TOOLS=OFF \
  -DOPENSSL_INCLUDE_DIR="$build/no-openssl" -DOPENSSL_CRYPTO_LIBRARY="$build/no-openssl/libcrypto.a" \
  -DCLI11_DIR=/usr/share/cmake/CLI11 >/dev/null
nice -n 19 cmake --build "$build" --target kelvane_platform kelvane_batch kelvane_update -- -k 0 >"$log" 2>&1 || true
# Each failing object is announced by ninja's FAILED line; its first error follows it.
awk '/^FAILED: / { if (file != "") print file ": " (first == "" ? "(no error line)" : first)
                   file = ""; first = ""; next }
     file == "" && / -c \/.*\.cpp$/ { file = $NF; next }
     file != "" && first == "" && /error: / { first = $0 }
     END { if (file != "") print file ": " (first == "" ? "(no error line)" : first) }' "$log" |
  sed "s|$root/||g" | sort
total=$(grep -ho '[A-Za-z0-9_]*\.cpp' "$root"/{platform,batch,update}/CMakeLists.txt | sort -u | wc -l)
echo "failing: $(grep -c '^FAILED: ' "$log" || true) of $total files (log: $log)"
