#!/bin/sh
# Runs one benchmark program for a moment, as the tests do: every form of
# every benchmark at its smallest size, each for the least time.
# Fails when the program fails, aborts, lists no benchmark at all, skips a
# benchmark with an error or leaves out one that was chosen.
#
# An instance's name is its family and its arguments, "/"-separated
# ("ListCollection/items:10000/form:2/iterations:2", "Utf8ToUtf16/ascii/1048576").
# A size is an unnamed number or an argument named items or total; every
# other part (a named argument, a captured form, threads) tells a form apart.
# Of each family and form, the instance with the smallest sizes runs.
set -euf
program=$1
names=$("$program" --benchmark_list_tests)
# A program whose benchmarks were all left out of its build measures
# nothing; running it would pass unseen.
if [ -z "$(printf '%s' "$names" | tr -d '[:space:]')" ]; then
  echo "no benchmark listed: $program"
  exit 1
fi
chosen=$(printf '%s\n' "$names" | awk -F/ '
  {
    key = $1; n = 0
    for (i = 2; i <= NF; i++) {
      if ($i ~ /^[0-9]+$/ || $i ~ /^(items|total):[0-9]+$/) {
        value = $i; sub(/^[a-z]+:/, "", value); size[++n] = value + 0
      } else {
        key = key "/" $i
      }
    }
    smaller = !(key in best)
    for (i = 1; !smaller && i <= n; i++) {
      if (size[i] != bestSize[key, i]) { smaller = size[i] < bestSize[key, i]; break }
    }
    if (!(key in best)) order[++keys] = key
    if (smaller) {
      best[key] = $0
      for (i = 1; i <= n; i++) bestSize[key, i] = size[i]
    }
  }
  END { for (k = 1; k <= keys; k++) print best[order[k]] }')
# The chosen names with the characters that an extended regular expression
# reads escaped.
filter=$(printf '%s\n' "$chosen" | sed 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd '|' -)
out=$("$program" --benchmark_filter="^($filter)\$" --benchmark_min_time=0.001 2>&1) || {
  printf '%s\n' "$out"
  exit 1
}
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -q 'ERROR OCCURRED'; then exit 1; fi
status=0
for name in $chosen; do
  if ! printf '%s\n' "$out" | grep -q "^$(printf '%s' "$name" | sed 's/[][\\.^$*/]/\\&/g') "; then
    echo "not run: $name"
    status=1
  fi
done
exit $status
