#!/bin/sh
# What a replace_all of many root certificates costs when it fails and is
# put back, against one that succeeds: radkym-host runs each under GNU time
# from the same stored state (a file database of N root certificates, each
# with its file), with a body that writes every certificate again; the
# failing body ends in a record that the provider refuses. The script prints
# the time and the peak resident memory of each and the failed one's as a
# multiple of the successful one's, and checks that the failed one left
# every file as it was.
#
#   bench/certificate_figures.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/native (any build's radkym-host; under the
# emulator that its toolchain file names, when it has one, as build/i386
# does). WORK_DIR defaults to a new folder under ${TMPDIR:-/tmp}, removed at
# the end. RADKYM_FIGURES_CERTIFICATES (10000) is N; RADKYM_FIGURES_RUNS (3)
# how often each is run (the least processor time, user and system, and the
# median peak are shown; the wall time of a shared machine says little).
# Needs /usr/bin/time (Debian package time) and sqlite3. Not part of the
# tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "needs sqlite3" >&2; exit 2; }
work_folder radkym-certificates "${2:-}"
count=${RADKYM_FIGURES_CERTIFICATES:-10000}

# --- the stored state and the bodies ------------------------------------------------
der=$root/tests/kym/data/root-ca.der
hex=$(od -An -v -tx1 "$der" | tr -d ' \n')
awk -v n="$count" 'BEGIN { for (i = 1; i <= n; i++) printf "prop Root-Certificates r%05d Description string \"root %d\"\n", i, i }' \
  >"$work/seed.txt"
mkdir -p "$work/stored/ROOT"
i=1
while [ $i -le "$count" ]; do cp "$der" "$work/stored/ROOT/$(printf 'r%05d' $i)"; i=$((i + 1)); done
$emulator "$host" --db "$work/stored.sqlite" --seed "$work/seed.txt" get /status/ >/dev/null
body() {  # REFUSED(0/1)
  awk -v n="$count" -v hex="$hex" -v refused="$1" 'BEGIN {
    print "<rootCertificates>"
    for (i = 1; i <= n; i++) printf "<rootCertificate id=\"r%05d\" description=\"root %d\" data=\"%s\"/>\n", i, i, hex
    if (refused) print "<rootCertificate id=\"refused\" data=\"zz\"/>"
    print "</rootCertificates>" }'
}
body 0 >"$work/success.xml"
body 1 >"$work/failure.xml"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"

# A fresh copy of the stored state.
fresh() {
  rm -rf "$work/private" "$work/kym.sqlite"
  mkdir -p "$work/private"
  cp -a "$work/stored/ROOT" "$work/private/ROOT"
  cp "$work/stored.sqlite" "$work/kym.sqlite"
}

# The least processor time and the median peak of the runs, each from a
# fresh copy. A failed request (exit status 1) is measured too.
measure_body() {  # BODY
  before_run=fresh measure_runs sh -c "$emulator '$host' --db '$work/kym.sqlite' --state '$work/state.txt' \
    put '/rootCertificates/?mode=replace_all' '$1' 2>'$work/err.txt' || true"
}

measure_body "$work/success.xml"
successPeak=$peak
successCpu=$cpu
measure_body "$work/failure.xml"
failurePeak=$peak
failureCpu=$cpu
grep -q "the collection was put back as it was" "$work/err.txt" || { echo "the failed replace_all was not put back:" >&2; cat "$work/err.txt" >&2; exit 1; }
# The last failed run left every file as it was: same bytes, same mode.
(cd "$work/stored/ROOT" && find . -type f -printf '%p %m\n' | sort) >"$work/stored.txt"
(cd "$work/private/ROOT" && find . -type f -printf '%p %m\n' | sort) >"$work/after.txt"
cmp -s "$work/stored.txt" "$work/after.txt" || { echo "the failed replace_all changed the folder" >&2; exit 1; }
diff -rq "$work/stored/ROOT" "$work/private/ROOT" >/dev/null || { echo "a file's bytes changed" >&2; exit 1; }

# One certificate written again and again in one run, each write a request
# of its own (RADKYM_FIGURES_WRITES, 200): the cost of a single write.
writes=${RADKYM_FIGURES_WRITES:-200}
printf '<rootCertificate id="r00001" description="written again" data="%s"/>\n' "$hex" >"$work/one.xml"
awk -v n="$writes" -v body="$work/one.xml" 'BEGIN {
  for (i = 0; i < n; i++) printf "put \"/rootCertificates/mode=replace&child=[@id='"'"'r00001'"'"']\" \"%s\"\n", body }' \
  >"$work/writes.txt"
before_run=fresh measure_runs sh -c "$emulator '$host' --db '$work/kym.sqlite' --state '$work/state.txt' \
  --requests '$work/writes.txt' >/dev/null"
writesCpu=$cpu
before_run=fresh measure_runs sh -c "$emulator '$host' --db '$work/kym.sqlite' --state '$work/state.txt' get /status/ >/dev/null"
startCpu=$cpu

row "replace_all of $count root certificates, successful" "$(printf '%.2f s, peak %s MiB' "$successCpu" "$(mib "$successPeak")")"
row "the same, failed at its last record and put back" "$(printf '%.2f s, peak %s MiB' "$failureCpu" "$(mib "$failurePeak")")"
row "failed / successful: processor time" "$(per "$failureCpu" "$successCpu")"
row "failed / successful: peak" "$(per "$failurePeak" "$successPeak")"
row "one certificate written $writes times, one run" "$(printf '%.3f s (a run without writes: %.3f s)' "$writesCpu" "$startCpu")"
row "processor time of one single write" "$(awk -v a="$writesCpu" -v b="$startCpu" -v n="$writes" 'BEGIN {printf "%.2f ms", (a - b) * 1000 / n}')"
