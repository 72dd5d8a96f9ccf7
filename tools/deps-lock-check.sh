#!/usr/bin/env bash
# Checks that tools/deps.sh waits for the package manager's lock instead of failing: holds the
# locks that apt-get takes (as another apt-get would) for 10 s and runs deps.sh meanwhile with
# a refresh of the package lists. Needs root and python3; refreshes the package lists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hold=10
python3 - "$hold" <<'PY' &
import fcntl, sys, time
files = [open(p, "a") for p in ("/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock", "/var/lib/apt/lists/lock")]
for f in files:
    fcntl.lockf(f, fcntl.LOCK_EX)
print("deps-lock-check: holding the package manager's lock for %s s" % sys.argv[1], flush=True)
time.sleep(float(sys.argv[1]))
PY
holder=$!
sleep 1
begin=$SECONDS
log=$(mktemp)
trap 'rm -f "$log"; kill $holder 2>/dev/null || true' EXIT
if ! KELVANE_DEPS_REFRESH=1 bash "$root/tools/deps.sh" 2>&1 | tee "$log"; then
  echo "deps-lock-check: FAILED: deps.sh failed while the lock was held" >&2
  exit 1
fi
took=$((SECONDS - begin))
wait $holder
grep -q "waiting for it" "$log" || { echo "deps-lock-check: FAILED: deps.sh did not say that it waits" >&2; exit 1; }
if [ $took -lt $((hold - 2)) ]; then
  echo "deps-lock-check: FAILED: deps.sh ended after $took s, before the lock was given back" >&2
  exit 1
fi
echo "deps-lock-check: ok: deps.sh waited and ended after $took s"
