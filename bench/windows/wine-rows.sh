#!/usr/bin/env bash
# Rows of kelvane-cli.exe under Wine beside the same rows of the Linux kelvane-cli and a plain
# sender, from one run, inside the test network namespace:
#   256 MiB to 1 target: a plain sender (Python, one socket, native Linux) to a plain sink; the
#     Linux kelvane-cli and kelvane-cli.exe under Wine to one kelvane-sim target (unlock, join,
#     stream, the target's report), whole commands
#   read of 100 registers from kelvane-sim: the Linux kelvane-cli and kelvane-cli.exe, whole
#     commands (Wine's start of a program in a prepared prefix is part of the latter)
# Each row is the best of RUNS (default 3). Usage: bench/windows/wine-rows.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${KELVANE_NETNS:-}" != inside ]; then exec bash "$root/tools/netns.sh" "$0" "$@"; fi
linux=$(realpath "$1")
windows=$(realpath "$2")
runs=${RUNS:-3}
export KELVANE_UNLOCK_PASSWORD=ABC123456
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
windows_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/image.bin"
"$linux/sim/kelvane-sim" --listen 127.0.4.1 --hmi-source pcs --idle-ms 300 >"$work/sim.log" 2>&1 &
sleep 1

best() { sort -n | head -n 1; }
# The wall time of a command; a command that fails fails the run, with its output.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  if ! "$@" >"$work/out" 2>&1; then
    cat "$work/out" >&2
    echo "wine-rows.sh: failed: $*" >&2
    exit 1
  fi
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}

plain() {
  python3 - "$work/image.bin" <<'PY'
import socket, sys, threading, time
data = open(sys.argv[1], 'rb').read()
server = socket.socket(); server.bind(('127.0.4.9', 0)); server.listen(1)
got = [0]
def sink():
    c, _ = server.accept()
    while True:
        b = c.recv(1 << 20)
        if not b: break
        got[0] += len(b)
t = threading.Thread(target=sink); t.start()
start = time.monotonic()
s = socket.create_connection(server.getsockname()); s.sendall(data); s.close(); t.join()
assert got[0] == len(data)
print(f"{time.monotonic() - start:.3f}")
PY
}

row() { printf '%-62s %8.2f s\n' "$1" "$2"; }
echo "row                                                            best of $runs"
row "256 MiB, plain sender to a plain sink (native Linux)" "$(for _ in $(seq "$runs"); do plain; done | best)"
row "256 MiB to 1 target, Linux kelvane-cli update" "$(for _ in $(seq "$runs"); do
  seconds "$linux/cli/kelvane-cli" update --pcs 127.0.4.1 --firmware "$work/image.bin" --server-ip 198.18.0.1; done | best)"
row "256 MiB to 1 target, kelvane-cli.exe update under Wine" "$(for _ in $(seq "$runs"); do
  seconds bash "$root/tools/windows/wine-run.sh" "$windows/kelvane-cli.exe" update --pcs 127.0.4.1 \
    --firmware "$(windows_path "$work/image.bin")" --server-ip 198.18.0.1; done | best)"
row "read of 100 registers, Linux kelvane-cli" "$(for _ in $(seq "$runs"); do
  seconds "$linux/cli/kelvane-cli" read --pcs 127.0.4.1 --register 4100 --count 100; done | best)"
row "read of 100 registers, kelvane-cli.exe under Wine (with its start)" "$(for _ in $(seq "$runs"); do
  seconds bash "$root/tools/windows/wine-run.sh" "$windows/kelvane-cli.exe" read --pcs 127.0.4.1 \
    --register 4100 --count 100; done | best)"
row "Wine's start alone: kelvane-cli.exe --version" "$(for _ in $(seq "$runs"); do
  seconds bash "$root/tools/windows/wine-run.sh" "$windows/kelvane-cli.exe" --version; done | best)"
