#!/bin/sh
# Runs one benchmark program for a moment, as the tests do: the first (the
# smallest) instance of each benchmark it holds, each for the least time.
# Fails when the program fails, aborts or skips a benchmark with an error.
set -eu
program=$1
names=$("$program" --benchmark_list_tests)
# The first instance of each family (the name before the first "/"), with
# the characters that an extended regular expression reads escaped.
filter=$(printf '%s\n' "$names" | awk -F/ '!seen[$1]++' | sed 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd '|' -)
out=$("$program" --benchmark_filter="^($filter)\$" --benchmark_min_time=0.001 2>&1) || {
  printf '%s\n' "$out"
  exit 1
}
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -q 'ERROR OCCURRED'; then exit 1; fi
