#!/bin/sh
# The memory of paging and searching over one long report line, seen from
# outside: radkym-host (of a Release build, or of a 32-bit one under its
# emulator) pages through and searches a report file whose one long line
# holds a user name of 64, 128 and 256 MiB, each under GNU time, and prints
# its peak resident memory above that of a bare "get /version/" as a
# multiple of the line. A line longer than one answer carries is shown in
# part, with partial="true" on its entry; the script says which were. It
# also pages through a file of 2 GiB - 1 bytes that ends in an unfinished
# line (sparse: its bytes past the start of the line are zeros).
#
#   bench/report_paging_figures.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/release (cmake -DCMAKE_BUILD_TYPE=Release);
# RADKYM_EMULATOR runs the program (empty: none; qemu-i386 for a 32-bit
# build). RADKYM_FIGURES_LINE_MIB lists the line sizes ("64 128 256");
# RADKYM_FIGURES_RUNS (3) is how often each read is run. WORK_DIR, where the
# report files go (about 0.5 GiB at most, the sparse file aside), defaults
# to a new folder under ${TMPDIR:-/tmp}, removed at the end. Needs
# /usr/bin/time (Debian package time) and truncate. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
host=$build/platform/host/cli/radkym-host
emulator=${RADKYM_EMULATOR:-}
[ -x "$host" ] || { echo "no radkym-host in $build" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
. "$root/bench/figures_lib.sh"
work_folder radkym-paging "${2:-}"
sizes=${RADKYM_FIGURES_LINE_MIB:-64 128 256}
report="/authReports/log[@id='accepts']"

mkdir -p "$work/authReports"
sed "s|^workingDir .*|workingDir $work|" "$root/platform/host/data/example-state.txt" >"$work/state.txt"

echo "radkym-host: $emulator $host"
echo
measure_runs $emulator "$host" --state "$work/state.txt" get /version/
base=$peak
row "baseline: get /version/" "$(mib "$base") MiB"

# A header, a short line, the long one, and a short line after it.
long_file() {  # FILE MIB
  {
    printf '"Date","Time","User-Name","RADIUS-Client"\n'
    printf '"2026/12/14","07:00:00","first","nas"\n'
    printf '"2026/12/14","07:00:01","'
    head -c $(($2 * 1048576)) /dev/zero | tr '\0' 'x'
    printf '","nas"\n"2026/12/14","07:00:02","last","nas"\n'
  } >"$1"
}

# How the answer showed the long line.
shown() {
  if grep -q 'partial="true"' "$work/answer.xml"; then echo "shown in part"; else echo "shown whole"; fi
}

for mib in $sizes; do
  rm -f "$work"/authReports/*
  long_file "$work/authReports/accepts_20990101.csv" "$mib"
  line=$((mib * 1048576))
  measure_runs sh -c "$emulator '$host' --state '$work/state.txt' get \"$report/logFile=20990101&pageSize=3\" >'$work/answer.xml'"
  row "page with a line of $mib MiB ($(shown))" "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$line") x the line"
  measure_runs sh -c "$emulator '$host' --state '$work/state.txt' get \"$report/user=x*&maxReturns=5\" >'$work/answer.xml'"
  row "search finding a line of $mib MiB ($(shown))" "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$line") x the line"
done

# The largest file a 32-bit position tells, ending in an unfinished line.
rm -f "$work"/authReports/*
printf '"2026/12/14","07:00:00","first","nas"\n"2026/12/14","07:00:01","' >"$work/authReports/accepts_20990102.csv"
truncate -s 2147483647 "$work/authReports/accepts_20990102.csv"
measure sh -c "$emulator '$host' --state '$work/state.txt' get \"$report/logFile=20990102&pageSize=2\" >'$work/answer.xml'"
row "page ending in an unfinished line of 2 GiB ($(shown))" "peak $(mib "$peak" "$base") MiB, answer $(mib $(($(size_of "$work/answer.xml") / 1024))) MiB"
