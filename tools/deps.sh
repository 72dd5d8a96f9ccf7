#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kelvane need,
# and only those that are missing. Safe to run again. Extra arguments name more packages.
# While another package manager holds the lock (an update running in the background, a
# second terminal), it waits for it, up to KELVANE_DEPS_LOCK_WAIT seconds (default 600).
# KELVANE_DEPS_REFRESH=1 refreshes the package lists even when nothing is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
  xvfb xauth
  iproute2 util-linux procps
  libmodbus-dev libcli11-dev libssl-dev
  clang libclang-rt-14-dev clang-format
  dpkg-dev file binutils lintian desktop-file-utils appstream man-db bash-completion
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
wait_limit=${KELVANE_DEPS_LOCK_WAIT:-600}
deadline=$((SECONDS + wait_limit))

# Runs apt-get with its arguments; while the package manager's lock is held by another
# program, says so once and tries again every 5 s until the deadline.
apt_get() {
  local said=0 out status
  while :; do
    status=0
    out=$($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=5 "$@" 2>&1) || status=$?
    if [ $status = 0 ]; then return 0; fi
    if ! grep -qE 'Could not get lock|Unable to (acquire|lock)' <<<"$out" || [ $SECONDS -ge $deadline ]; then
      printf '%s\n' "$out" >&2
      return $status
    fi
    if [ $said = 0 ]; then
      echo "deps.sh: another package manager holds the lock; waiting for it (at most ${wait_limit} s)" >&2
      said=1
    fi
    sleep 5
  done
}

if ((${#missing[@]})) || [ "${KELVANE_DEPS_REFRESH:-}" = 1 ]; then
  apt_get update -qq
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
