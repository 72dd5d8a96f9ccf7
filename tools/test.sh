#!/usr/bin/env bash
# Installs what is missing and builds Kelvane twice: with Debian's build flags (build/test, the
# build that the package is made from) and with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/sanitize). Runs every test of both builds inside a private network namespace
# (tools/netns.sh) and the README's example sessions (tools/readme-examples.sh), each fuzz
# target for 20 seconds (tools/fuzz.sh, the one clang build), and
# makes the Debian package from build/test without compiling again and checks it
# (tools/package.sh, tools/package-check.sh); with Qt for Windows in the cache of
# tools/windows.sh, builds the Windows programs (and libmodbus for Windows, once, when the cache
# has none yet) and runs their tests and kelvane-cli.exe's roads under Wine. Prints the time of
# each step at the end.
# Extra arguments go to ctest, e.g. -R Batch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

steps=()
status=0
started=$SECONDS
# step NAME COMMAND...: runs it, keeps its time; a failure fails the run but not the steps after.
step() {
  local name=$1 begin=$SECONDS rc=0
  shift
  echo "=== $name"
  "$@" || rc=$?
  steps+=("$(printf '%-34s %4d:%02d  %s' "$name" $(((SECONDS - begin) / 60)) $(((SECONDS - begin) % 60)) \
    "$([ $rc = 0 ] && echo ok || echo FAILED)")")
  if [ $rc != 0 ]; then status=1; fi
  return 0
}

step "packages" bash "$root/tools/deps.sh"
step "build: test (Debian flags)" bash "$root/tools/build.sh" "$root/build/test"
step "build: sanitize" bash "$root/tools/build.sh" "$root/build/sanitize" -DKELVANE_SANITIZE=ON -DKELVANE_BUILD_BENCH=OFF

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# Qt keeps a few allocations for the life of the process; leaks are not what ASan is here for.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Four at once on two processors: most tests spend their time waiting for a peer or a clock.
for build in test sanitize; do
  step "tests: $build build" bash "$root/tools/netns.sh" ctest --test-dir "$root/build/$build" --output-on-failure -j 4 "$@"
done
step "README example sessions" bash "$root/tools/readme-examples.sh" "$root/build/test"

step "fuzzing: 20 s per target" bash "$root/tools/fuzz.sh" 20

package_and_check() {
  bash "$root/tools/package.sh" "$root/build/test" >/dev/null &&
    bash "$root/tools/package-check.sh" "" "$root/build/test"
}
step "Debian package from build/test" package_and_check

# The Windows build and its tests under Wine, when Qt for Windows is in the cache of
# tools/windows.sh already: building that Qt takes about 33 minutes of processor time, which is
# not spent here (bash tools/windows.sh makes it once). libmodbus for Windows, the Modbus tests'
# peer, takes about 2 minutes: the step modbus builds it here if the cache has none yet.
windows_cache=${KELVANE_WINDOWS_CACHE:-$HOME/.cache/kelvane-windows}
if [ -f "$windows_cache/qt/.kelvane-stamp" ] && [ -d "$windows_cache/googletest" ]; then
  step "Windows: build, tests, roads (Wine)" bash "$root/tools/windows.sh" packages modbus build test roads
else
  echo "=== Windows: left out: no Qt for Windows in $windows_cache (bash tools/windows.sh makes it)"
  steps+=("$(printf '%-34s %7s  %s' "Windows (no Qt for Windows cached)" "-" "left out")")
fi

echo
echo "step                                time    result"
printf '%s\n' "${steps[@]}"
printf '%-34s %4d:%02d\n' "all" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
exit $status
