#!/bin/sh
# The cost of large work seen from outside: radkym-host of a Release build
# (library and stand-in together) runs each piece of work under GNU time
# (a read three times, taking the median peak and the least time; an update
# once), and the script prints its peak resident memory above that of a bare
# "get /version/" next to the size of the work, and its processor time next
# to that of a plain tool doing the same reading (grep -c, sqlite3). The
# listing's time has the process start taken off both sides (radkym-host's
# and sqlite3's); the search's has it on both (the file's reading outweighs
# it).
#
#   bench/host_figures.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/release (cmake -DCMAKE_BUILD_TYPE=Release);
# WORK_DIR, where the bodies, the report files and the databases go (about
# 1.5 GiB at most), defaults to a new folder under ${TMPDIR:-/tmp}, removed
# at the end. RADKYM_FIGURES_REPORT_MIB (256) and RADKYM_FIGURES_SEARCH_MIB
# (1024) size the report files. RADKYM_FIGURES_ROWS, a comma-separated list
# of put, get, export, import, download, search and listing, measures only
# those rows (all of them by default); the baseline is always measured.
# RADKYM_FIGURES_RUNS (3) is how often a read is run. Needs
# /usr/bin/time (Debian package time) and sqlite3. It takes some minutes and
# is not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/release"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "needs sqlite3" >&2; exit 2; }
work_folder radkym-figures "${2:-}"
reportMib=${RADKYM_FIGURES_REPORT_MIB:-256}
searchMib=${RADKYM_FIGURES_SEARCH_MIB:-1024}
rows=${RADKYM_FIGURES_ROWS:-all}

# True when the row is to be measured.
want() {
  [ "$rows" = all ] && return 0
  case ",$rows," in *",$1,"*) return 0 ;; esac
  return 1
}


# --- the bodies and files -------------------------------------------------
if want put || want get || want export; then profiles 100000 40 >"$work/profiles.xml"; fi
# About 64 MiB of profiles, each description as long as a stored text may be.
if want import; then profiles 135000 480 >"$work/import.xml"; fi

# A report folder with one file of reportMib and one of searchMib (pieces of
# about 0.7 MiB each, so the files come out somewhat smaller), in a
# server whose working directory is the work folder.
mkdir -p "$work/authReports"
awk 'BEGIN { print "\"Date\",\"Time\",\"User-Name\",\"RADIUS-Client\""
  for (i = 0; i < 16384; i++) printf "\"2026/12/14\",\"07:%02d:%02d\",\"user-%05d\",\"nas-%d\"\n", (i / 60) % 60, i % 60, i, i % 7 }' \
  >"$work/mib.csv"
report_file() {  # NAME MIB
  : >"$work/authReports/$1"
  i=0
  while [ $i -lt "$2" ]; do cat "$work/mib.csv"; i=$((i + 1)); done >"$work/authReports/$1"
}
if want download; then report_file accepts_20990101.csv "$reportMib"; fi
if want search; then report_file accepts_20990102.csv "$searchMib"; fi
sed "s|^workingDir .*|workingDir $work|" "$root/platform/host/data/example-state.txt" >"$work/state.txt"

# Users with typed values and check and reply lists, for the listing's time.
users() {  # COUNT
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) {
    u = sprintf("user-%07d", i)
    printf "prop Users %s Description string \"User number %d\"\n", u, i
    printf "prop Users %s --Profile hex 010000000000080001006469616C2D696E00\n", u
    printf "prop Users %s Service-Type hex 0100000001000400110002000000\n", u
    printf "prop Users %s Session-Timeout hex 01000000010004002100100E0000\n", u
    printf "prop Users %s Reply-Message hex 0100000000000F00210057656C636F6D652C20416C69636500\n", u } }'
}

echo "radkym-host: $host"
echo "work folder: $work"
echo

# --- memory ---------------------------------------------------------------
db=$work/kym.db
rm -f "$db"
measure_runs "$host" --db "$db" get /version/
base=$peak
row "baseline: get /version/" "$(mib "$base") MiB"

if want put; then
  measure "$host" --db "$db" put '/profiles/?mode=replace_all' "$work/profiles.xml"
  body=$(size_of "$work/profiles.xml")
  row "PUT replace_all of 10^5 profiles ($(mib $((body / 1024))) MiB)" "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$body") x the body"
elif want get || want export; then
  "$host" --db "$db" put '/profiles/?mode=replace_all' "$work/profiles.xml" >/dev/null
fi

# The peak of a request that answers the profiles, against the answer.
answer_row() {  # WHAT METHOD URL
  measure_runs sh -c "'$host' --db '$db' $2 '$3' >'$work/answer.xml'"
  answer=$(size_of "$work/answer.xml")
  row "$1 ($(mib $((answer / 1024))) MiB)" "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$answer") x the answer"
}
if want get; then answer_row "GET of 10^5 profiles" get /profiles/; fi
if want export; then answer_row "export of 10^5 profiles" post '/importExport/?export_uri=/profiles/&export_mode=all'; fi

rm -f "$db"
if want import; then
  measure "$host" --db "$db" put '/importExport/?import_uri=/profiles/&import_mode=replace_all' "$work/import.xml"
  body=$(size_of "$work/import.xml")
  row "replace_all import ($(mib $((body / 1024))) MiB)" "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$body") x the body"
fi

if want download; then
  measure_runs sh -c "'$host' --db '$db' --state '$work/state.txt' get \"/authReports/log[@id='accepts']/logFile=20990101&download=1\" >'$work/download'"
  file=$(size_of "$work/authReports/accepts_20990101.csv")
  row "download of a $(mib $((file / 1024))) MiB report file" "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$file") x the file"
  cmp -s "$work/download" "$work/authReports/accepts_20990101.csv" || echo "  (the download differs from the file)"
fi
rm -f "$work/download" "$work/answer.xml"

# --- time -----------------------------------------------------------------
# Only the large file, so that the search reads nothing else.
rm -f "$work/authReports/accepts_20990101.csv"
if want search; then
  measure_runs sh -c "'$host' --db '$db' --state '$work/state.txt' get \"/authReports/log[@id='accepts']/user=nobody-at-all&maxReturns=10\" >/dev/null"
  search=$cpu
  measure_runs sh -c "grep -c nobody-at-all '$work/authReports/accepts_20990102.csv' >/dev/null || true"
  file=$(size_of "$work/authReports/accepts_20990102.csv")
  row "search without a match over $(mib $((file / 1024))) MiB" "$search s = $(per "$search" "$cpu") x grep -c ($cpu s)"
fi

rm -f "$work/authReports/"*.csv
previous=
# The smaller listing is run ten times a measurement, and each time counts
# a tenth: GNU time counts in hundredths of a second.
repeated() {  # TIMES COMMAND
  echo "i=0; while [ \$i -lt $1 ]; do $2 >/dev/null; i=\$((i + 1)); done"
}
# The time of one listing with the process start taken off both sides: each
# side's run less the same process opening the same database and reading
# nothing (radkym-host's "get /version/", sqlite3's query of no rows), so
# that the figure compares the reading alone and not radkym-host's start
# (the library and its components) with sqlite3's.
less_start() {  # COMMAND START_COMMAND
  measure_runs sh -c "$(repeated "$times" "$1")"
  whole=$cpu
  measure_runs sh -c "$(repeated "$times" "$2")"
  cpu=$(awk -v a="$whole" -v b="$cpu" -v n="$times" 'BEGIN {printf "%.3f", (a - b) / n}')
}
for count in 20000 200000; do
  want listing || break
  times=$((200000 / count))
  udb=$work/users-$count.db
  users "$count" >"$work/users.txt"
  "$host" --db "$udb" --seed "$work/users.txt" get /version/ >/dev/null
  less_start "'$host' --db '$udb' get /users/" "'$host' --db '$udb' get /version/"
  listing=$cpu
  less_start "sqlite3 '$udb' \"SELECT i.name, p.name, p.value FROM item i JOIN property p ON p.item = i.id WHERE i.db = CAST('Users' AS BLOB) ORDER BY i.name\"" \
    "sqlite3 '$udb' \"SELECT i.name FROM item i WHERE 0\""
  row "listing of $count users with lists" "$listing s = $(per "$listing" "$cpu") x sqlite3 ($cpu s)"
  [ -n "$previous" ] && row "  10x the users" "$(per "$listing" "$previous") x the time"
  previous=$listing
  rm -f "$udb"
done
