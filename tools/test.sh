#!/usr/bin/env bash
# Installs what is missing, builds Kelvane twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test of both builds inside a private
# network namespace (tools/netns.sh); then runs each fuzz target for 20 seconds
# (tools/fuzz.sh), and builds and checks the Debian package (tools/package.sh,
# tools/package-check.sh). Extra arguments go to ctest, e.g. -R Batch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"

bash "$root/tools/build.sh" "$root/build/test"
bash "$root/tools/build.sh" "$root/build/sanitize" -DKELVANE_SANITIZE=ON

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# Qt keeps a few allocations for the life of the process; leaks are not what ASan is here for.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for build in test sanitize; do
  echo "=== tests: $build build"
  bash "$root/tools/netns.sh" ctest --test-dir "$root/build/$build" --output-on-failure -j 2 "$@" || status=1
done

echo "=== fuzzing: 20 s per target"
bash "$root/tools/fuzz.sh" 20 || status=1

echo "=== Debian package"
if bash "$root/tools/package.sh"; then
  bash "$root/tools/package-check.sh" || status=1
else
  status=1
fi
exit $status
