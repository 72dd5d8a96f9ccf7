#!/usr/bin/env bash
# Runs the README's example sessions as a person would type them, and checks what they claim.
# A session is an indented block whose first line opens a shell in the test namespace
# ("bash tools/netns.sh bash"); every line after it is run in one such shell, in order. A line
# ending in "# exit N" must end with status N, every other line with 0. The programs are
# those of BUILD DIR (default build). Afterwards the source tree must be as it was before.
# Usage: tools/readme-examples.sh [BUILD DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
cd "$root"
# The session log of the examples goes to a folder of their own, not the developer's.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
export XDG_STATE_HOME=$state
before=$(git status --porcelain --ignored --untracked-files=all -- . ':!build*' 2>/dev/null || true)
sessions=0
script=""
in_session=0
n=0
flush() {
  [ -n "$script" ] || return 0
  sessions=$((sessions + 1))
  echo "README session $sessions"
  if ! printf '%s\n' "$script" | bash tools/netns.sh bash -s; then
    echo "README session $sessions failed" >&2
    exit 1
  fi
  script=""
}
while IFS= read -r line; do
  n=$((n + 1))
  if [ $in_session = 0 ]; then
    [[ $line =~ ^\ {4}bash\ tools/netns\.sh\ bash(\ +#.*)?$ ]] && in_session=1 && script="cd '$root'"
    continue
  fi
  if [[ ! $line =~ ^\ \ \ \  ]]; then
    [ -z "$line" ] && continue
    in_session=0
    flush
    continue
  fi
  command=${line#    }
  command=${command//\$PWD\/build\//$build/}
  expected=0
  if [[ $command =~ \#\ exit\ ([0-9]+)[^\']*$ ]]; then expected=${BASH_REMATCH[1]}; fi
  script+=$'\n'"$command"$'\n'"rc=\$?; [ \$rc = $expected ] || { echo \"README line $n gave \$rc, not $expected: \"$(printf '%q' "$command") >&2; kill \$(jobs -p) 2>/dev/null; exit 1; }"
done < README.md
[ $in_session = 0 ] || flush
[ $sessions -gt 0 ] || { echo "no example session in README.md" >&2; exit 1; }
after=$(git status --porcelain --ignored --untracked-files=all -- . ':!build*' 2>/dev/null || true)
if [ "$before" != "$after" ]; then
  echo "the README's examples left files in the source tree:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
echo "README: $sessions example sessions ran as described"
