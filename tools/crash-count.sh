#!/usr/bin/env bash
# Runs radkym-host many times in parallel on a few read URLs with the example
# configuration and counts the runs that died of a signal or reported a
# sanitizer error. Slow; not part of the test run.
#   tools/crash-count.sh BUILD_DIR [RUNS] [PARALLEL]
# A 32-bit build directory runs under qemu-i386.
set -uo pipefail
build=${1:?usage: tools/crash-count.sh BUILD_DIR [RUNS] [PARALLEL]}
runs=${2:-2000}
parallel=${3:-3}
host="$build/platform/host/cli/radkym-host"
[ -x "$host" ] || { echo "no radkym-host in $build" >&2; exit 2; }
emulator=()
if file -L "$host" | grep -q '32-bit'; then emulator=(qemu-i386); fi
urls=(/version/ /authReports/ /status/ /variables/ /profiles/)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export host work
export EMULATOR="${emulator[*]}"
export ASAN_OPTIONS=detect_leaks=0
run_one() {
  local i=$1 url=$2
  # Each run in its own folder: the database and report folder are per run.
  mkdir -p "$work/$i" && cd "$work/$i" || exit 1
  $EMULATOR "$host" get "$url" >out 2>err
  local rc=$?
  if [ $rc -ge 128 ] || grep -q 'Sanitizer\|runtime error' err; then
    echo "crash rc=$rc run=$i url=$url"
    cp err "$work/crash-$i.txt"
  else
    rm -rf "$work/$i"
  fi
  echo "rc=$rc" >>"$work/rcs.$i"
}
export -f run_one
for ((i = 0; i < runs; i++)); do echo "$i ${urls[$((i % ${#urls[@]}))]}"; done |
  xargs -P "$parallel" -n 2 bash -c 'run_one "$0" "$1"' | tee "$work/crashes.txt"
crashes=$(wc -l <"$work/crashes.txt")
echo "runs: $runs  crashes: $crashes"
for f in "$work"/crash-*.txt; do [ -e "$f" ] && { echo "--- $f"; head -20 "$f"; }; done
[ "$crashes" -eq 0 ]
