#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (in build/fuzz, apart from the GCC builds)
# and runs each for SECONDS (default 300), as many at once as there are processors, from a
# fresh copy of its seed corpus in fuzz/corpus/, so the repository is never written. Prints executions and findings per target and fails
# when any target finds a fault; the inputs that show it are kept and named.
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
bash "$root/tools/deps.sh"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Quiet while it works; the whole output when it fails.
if ! build_log=$(cmake --build "$root/build/fuzz" -j "$(nproc)" 2>&1); then
  printf '%s\n' "$build_log" >&2
  exit 1
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-fuzz.XXXXXX")
# A small quarantine: the default 256 MiB makes every run fault in fresh pages, several times
# slower, while a use after free is still caught for the blocks of the run that frees them.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:quarantine_size_mb=16
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
rows=()
# One fuzzer a processor at once, each in its own folder.
fuzz_one() {
  local t=$1 limits=()
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  cp -r "$root/fuzz/corpus/$t/." "$work/$t/corpus/"
  # Inputs of kilobytes only slow these two down: the line reader's harness cuts its input at
  # buffers and pieces of a few bytes, and 512 bytes hold the longest Modbus request and more.
  case $t in lines | sim_modbus) limits=(-max_len=512) ;; esac
  local rc=0
  "$root/build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${limits[@]}" \
    -artifact_prefix="$work/$t/findings/" "$work/$t/corpus" >"$work/$t/log" 2>&1 || rc=$?
  echo $rc >"$work/$t/rc"
}
running=0
for t in "${targets[@]}"; do
  if ((running >= $(nproc))); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "=== fuzz_$t: $seconds s"
  fuzz_one "$t" &
  running=$((running + 1))
done
wait

for t in "${targets[@]}"; do
  rc=$(cat "$work/$t/rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -1)
  findings=$(find "$work/$t/findings" -type f | wc -l)
  if ((rc != 0)) && ((findings == 0)); then findings=1; fi  # a fault that left no input
  rate=$(( ${runs:-0} / (seconds > 0 ? seconds : 1) ))
  rows+=("$(printf '%-12s %12s %10s/s %9s' "$t" "${runs:-?}" "$rate" "$findings")")
  if ((findings != 0)); then
    status=1
    tail -40 "$work/$t/log"
    echo "fuzz_$t: finding(s) kept in $work/$t/findings (log: $work/$t/log)"
  fi
done

printf '\n%-12s %12s %12s %9s\n' target executions rate findings
printf '%s\n' "${rows[@]}"
if ((status == 0)); then rm -rf "$work"; fi
exit $status
