#!/bin/sh
# Instructions per GET of the users' listing cases of
# bench_kym_item_providers_bench: the 200 listed users, the same beside one
# large user, and one listed user read alone. Counted by callgrind, so the
# figures repeat on a loaded machine, where times swing more than the
# differences they should show.
#
# Usage: bench/user_listing_counts.sh [BUILD_DIR]   (a Release build; build/release by default)
# RADKYM_COUNT_READS (default 3): GETs counted per case, after a first one.
# Needs valgrind (callgrind).
set -eu
build=${1:-build/release}
program=$build/bench/bench_kym_item_providers_bench
runs=${RADKYM_COUNT_READS:-3}
[ -x "$program" ] || { echo "no $program: build the target bench_kym_item_providers_bench first"; exit 1; }
. "$(dirname "$0")/callgrind_count.sh"

# total CASE REPETITIONS: the instructions of a whole run of the case and
# the GETs that ran. Each repetition runs one GET: the least time is always
# reached after one iteration.
total() {
  valgrind --tool=callgrind --callgrind-out-file="$scratch/out" "$program" --benchmark_filter="^$1\$" \
    --benchmark_min_time=0.000001 --benchmark_repetitions="$2" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log" >&2; exit 1; }
  ran=$(awk -v name="$1" '$1 == name { n += $6 } END { print n + 0 }' "$scratch/log")
  sum=$(awk '/^summary:/ { print $2 }' "$scratch/out")
  echo "$sum $ran"
}

printf "%-26s %14s\n" "case" "instr/GET"
for name in UserListing UserListingWithLargeUser UserListingSingleRead; do
  printf "%-26s %14s\n" "$name" "$(count "$name")"
done
