#!/usr/bin/env bash
# Installs what is missing, builds Kelvane with optimisation and runs every benchmark inside
# the test network namespace, printing one table: each figure beside its reference from the
# same run. Takes a few minutes (it streams several GiB over loopback).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
# Quiet while it works; the whole output when it fails.
if ! build_log=$(bash "$root/tools/build.sh" "$root/build/bench" -DCMAKE_BUILD_TYPE=Release 2>&1); then
  printf '%s\n' "$build_log" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# The session log of the dialogs and programs under measurement goes to a folder of the run's
# own, never into the developer's own log.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
export XDG_STATE_HOME=$state

echo "| figure | measured | reference | limit | verdict |"
echo "|---|---|---|---|---|"
status=0
for bench in streaming targets batch cli startup choose; do
  exe=$(find "$root/build/bench/bench" -type f -name "bench_$bench" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    echo "| $bench | not built | | | NOT OK |"
    status=1
    continue
  fi
  # Benchmarks run with the working folder of their own, for the files they make.
  work=$(mktemp -d)
  # (the offscreen platform's notices about window hints are noise here, and so is a header
  # of a program's own: the table has one)
  (cd "$work" && bash "$root/tools/netns.sh" "$exe" 2> >(grep -v 'does not support' >&2)) >"$work/rows" || status=1
  grep -v -e '^| figure' -e '^|---' "$work/rows" || true
  rm -rf "$work"
done
exit $status
