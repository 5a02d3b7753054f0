#!/bin/sh
# Instructions per parse of the 1 MB body of bench_xml_reader_bench: expat
# alone, the XML reader with a narrow handler and with a 16-bit handler,
# and each reader's ratio to expat alone. Counted by callgrind, so the
# figures repeat on a loaded machine, where the benchmark's times swing
# more than the differences they should show.
#
# Usage: bench/xml_reader_counts.sh [BUILD_DIR]   (a Release build; build/release by default)
# RADKYM_COUNT_PARSES (default 3): parses counted per case, after a first one.
# Needs valgrind (callgrind and callgrind_annotate).
set -eu
build=${1:-build/release}
program=$build/bench/bench_xml_reader_bench
runs=${RADKYM_COUNT_PARSES:-3}
[ -x "$program" ] || { echo "no $program: build the target bench_xml_reader_bench first"; exit 1; }
. "$(dirname "$0")/callgrind_count.sh"

# total FILTER PATTERN REPETITIONS: the instructions of the functions whose
# names match PATTERN (each taken with its callees) in a run of the
# benchmark that FILTER selects, and the parses that ran. Each repetition
# runs one parse: the least time is always reached after one iteration.
total() {
  valgrind --tool=callgrind --callgrind-out-file="$scratch/out" "$program" --benchmark_filter="$1" \
    --benchmark_min_time=0.000001 --benchmark_repetitions="$3" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log" >&2; exit 1; }
  ran=$(awk '$1 ~ /^BM_/ && $1 !~ /_(mean|median|stddev|cv)$/ { n += $6 } END { print n + 0 }' "$scratch/log")
  callgrind_annotate --inclusive=yes --auto=no --threshold=100 "$scratch/out" |
    awk -v pattern="$2" -v ran="$ran" '$0 ~ pattern { gsub(",", "", $1); sum += $1 } END { printf "%.0f %d\n", sum, ran }'
}

expat=$(count 'BM_ExpatAlone/1$' ':(XML_ParserCreate|XML_Parse|XML_ParserFree) ')
narrow=$(count 'BM_XmlReader<CountingHandler>/1$' ':zepXmlReader::zepXmlReader[(]')
wide=$(count 'BM_XmlReader<CountingBstrHandler>/1$' ':zepXmlReader::zepXmlReader[(]')
awk -v e="$expat" -v n="$narrow" -v w="$wide" 'BEGIN {
  printf "%-24s %14s %8s\n", "case", "instr/parse", "ratio"
  printf "%-24s %14d %8.4f\n", "expat alone", e, 1
  printf "%-24s %14d %8.4f\n", "reader, narrow handler", n, n / e
  printf "%-24s %14d %8.4f\n", "reader, 16-bit handler", w, w / e
}'
