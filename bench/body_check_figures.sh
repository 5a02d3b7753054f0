#!/bin/sh
# What the reading of an update body's parts costs, measured beside an
# earlier build in one run: radkym-host of each build (Release) runs the same
# work on the same bodies. Memory: the peak resident memory (GNU time) above
# that of a bare "get /version/", as a multiple of the body, for a
# replace_all PUT of 10^5 profiles and a replace_all import of about 64 MiB
# of profiles. Instructions (callgrind, the bare "get /version/" taken off
# each): a replace_all import, a replace_all PUT and a single server
# certificate write; the ratio is this build's count over the earlier one's.
#
#   bench/body_check_figures.sh EARLIER_BUILD_DIR [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/release; each build needs only its radkym-host
# (cmake --build DIR --target radkym-host). WORK_DIR defaults to a new folder
# under ${TMPDIR:-/tmp}, removed at the end. RADKYM_FIGURES_COUNT_PROFILES
# (20000) and RADKYM_FIGURES_COUNT_IMPORT (20000 records of 480 bytes) size
# the counted work, which runs some fifty times slower under callgrind.
# Needs /usr/bin/time and valgrind. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
[ -n "${1:-}" ] || { echo "usage: $0 EARLIER_BUILD_DIR [BUILD_DIR] [WORK_DIR]" >&2; exit 2; }
build_host "$1" ""
earlier=$host
build_host "${2:-}" "$root/build/release"
current=$host
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 2; }
work_folder radkym-body-check "${3:-}"
countProfiles=${RADKYM_FIGURES_COUNT_PROFILES:-20000}
countImport=${RADKYM_FIGURES_COUNT_IMPORT:-20000}

profiles 100000 40 >"$work/put.xml"
profiles 135000 480 >"$work/import.xml"
profiles "$countProfiles" 40 >"$work/put-counted.xml"
profiles "$countImport" 480 >"$work/import-counted.xml"
hex=$(od -An -v -tx1 "$root/tests/kym/data/server-modern.p12" | tr -d ' \n')
printf '<serverCertificate id="counted" data="%s" cleartextPassword="secret"/>' "$hex" >"$work/certificate.xml"
mkdir -p "$work/private/ROOT"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"

echo "earlier: $earlier"
echo "this:    $current"
echo

# --- memory ---------------------------------------------------------------
# The peak of the work over the baseline, as a multiple of the body.
peak_ratio() {  # HOST BODY URL
  rm -f "$work/kym.db"
  measure_runs "$1" --db "$work/kym.db" get /version/
  base=$peak
  rm -f "$work/kym.db"
  measure "$1" --db "$work/kym.db" put "$3" "$2"
  ratio "$peak" "$(size_of "$2")"
}
memory_row() {  # WHAT BODY URL GOAL
  a=$(peak_ratio "$earlier" "$2" "$3")
  b=$(peak_ratio "$current" "$2" "$3")
  row "$1 ($(mib $(($(size_of "$2") / 1024))) MiB)" "peak $b x the body (earlier $a x; goal $4)"
}
memory_row "PUT replace_all of 10^5 profiles" "$work/put.xml" '/profiles/?mode=replace_all' "at most 8.5 x"
memory_row "replace_all import" "$work/import.xml" '/importExport/?import_uri=/profiles/&import_mode=replace_all' \
  "at most 2 x"

# --- instructions -----------------------------------------------------------
# The instructions of one radkym-host run from an empty database.
instructions() {  # HOST ARGS...
  h=$1
  shift
  rm -f "$work/kym.db" "$work/private/ROOT/"*
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$h" --db "$work/kym.db" \
    --state "$work/state.txt" "$@" >"$work/callgrind.log" 2>&1 || { cat "$work/callgrind.log" >&2; exit 1; }
  awk '/^summary:/ { print $2 }' "$work/callgrind.out"
}
# The work's instructions less those of the bare run.
work_count() {  # HOST ARGS...
  h=$1
  shift
  whole=$(instructions "$h" "$@")
  bare=$(instructions "$h" get /version/)
  echo $((whole - bare))
}
count_row() {  # WHAT ARGS...
  what=$1
  shift
  a=$(work_count "$earlier" "$@")
  b=$(work_count "$current" "$@")
  row "$what" "$b instructions = $(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.4f", b / a}') x the earlier $a (goal at most 1.01 x)"
}
echo
count_row "replace_all import of $countImport profiles" \
  put '/importExport/?import_uri=/profiles/&import_mode=replace_all' "$work/import-counted.xml"
count_row "PUT replace_all of $countProfiles profiles" put '/profiles/?mode=replace_all' "$work/put-counted.xml"
count_row "a server certificate's write" put '/serverCertificates/?mode=add' "$work/certificate.xml"
