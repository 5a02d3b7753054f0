#!/bin/sh
# kill -9 at many moments of every request that changes certificate files,
# and what the next start of radkym-host leaves: every file that a stored
# item names holds the bytes that go with the database as it stands (the
# witness that the item carries, or the stored bytes for an item written
# before witnesses), the operator's file is as it was, no file is left that
# no item names, and no journal stays. Roads: a single add, replace and
# delete, both merges, delete_all, the empty replace_all and a failing and a
# succeeding replace_all, on the provider's own URL and through
# /importExport/, for root and for server certificates. Each road is killed
# at RADKYM_TRIALS_MOMENTS (20) moments spread evenly over the time that an
# uninterrupted request takes, and once more at the end of the library's
# request, before the host keeps it (RADKYM_HOST_TEST_END_BEFORE_COMMIT).
#
#   bench/certificate_kill_trials.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/native (under the emulator that its
# toolchain file names, when it has one). RADKYM_TRIALS_CERTIFICATES (1500)
# is the number of stored root certificates (a tenth as many server
# certificates); RADKYM_TRIALS_ROADS limits the roads to those whose name
# it matches (an extended regular expression, as grep -E takes it). Prints one line per trial, a count per road and a total; exits 1
# when any trial left a file that does not go with the database. Needs
# sqlite3, sha256sum and openssl. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
command -v sqlite3 >/dev/null || { echo "needs sqlite3" >&2; exit 2; }
command -v openssl >/dev/null || { echo "needs openssl" >&2; exit 2; }
work_folder radkym-kill "${2:-}"
count=${RADKYM_TRIALS_CERTIFICATES:-1500}
servers=$((count / 10 + 1))
moments=${RADKYM_TRIALS_MOMENTS:-20}
only=${RADKYM_TRIALS_ROADS:-}

# --- the stored state and the bodies ------------------------------------------------
der=$root/tests/kym/data/root-ca.der
p12=$root/tests/kym/data/server-modern.p12
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -subj "/CN=RadKym Other Root" -days 3650 \
  -outform DER -out "$work/other.der" 2>/dev/null
hexOf() { od -An -v -tx1 "$1" | tr -d ' \n'; }
otherHex=$(hexOf "$work/other.der")
serverHex=$(hexOf "$p12")
awk -v n="$count" -v m="$servers" 'BEGIN {
  for (i = 1; i <= n; i++) printf "prop Root-Certificates r%05d Description string \"root %d\"\n", i, i
  for (i = 1; i <= m; i++) printf "item ++Server-Certificates s%04d\n", i }' >"$work/seed.txt"
mkdir -p "$work/stored/ROOT"
i=1
while [ $i -le "$count" ]; do cp "$der" "$work/stored/ROOT/$(printf 'r%05d' $i)"; i=$((i + 1)); done
i=1
while [ $i -le "$servers" ]; do cp "$p12" "$work/stored/ROOT/$(printf 's%04d' $i)"; i=$((i + 1)); done
printf "the operator's notes" >"$work/stored/ROOT/notes"
chmod 0640 "$work/stored/ROOT/notes"
$emulator "$host" --db "$work/stored.sqlite" --seed "$work/seed.txt" get /status/ >/dev/null
# Roots: the first half rewritten with other bytes, the second half left out,
# and as many new ones; "refused" ends the body in a record the provider
# refuses.
roots() {  # REFUSED(0/1) FROM TO
  awk -v n="$count" -v hex="$otherHex" -v refused="$1" -v from="$2" -v to="$3" 'BEGIN {
    print "<rootCertificates>"
    for (i = from; i <= to; i++) printf "<rootCertificate id=\"r%05d\" description=\"rewritten\" data=\"%s\"/>\n", i, hex
    if (refused) print "<rootCertificate id=\"refused\" data=\"zz\"/>"
    print "</rootCertificates>" }'
}
roots 1 1 $((count / 2)) >"$work/failing.xml"
roots 0 1 $((count / 2)) >"$work/succeeding.xml"
roots 0 $((count / 2 + 1)) $((count * 3 / 2)) >"$work/merged.xml"
roots 0 $((count + 1)) $((count * 3 / 2)) >"$work/new.xml"
echo "<rootCertificates/>" >"$work/empty.xml"
printf '<rootCertificate id="r00001" description="rewritten" data="%s"/>\n' "$otherHex" >"$work/one.xml"
printf '<rootCertificate id="r99999" description="rewritten" data="%s"/>\n' "$otherHex" >"$work/added.xml"
awk -v m="$servers" -v hex="$serverHex" 'BEGIN {
  print "<serverCertificates>"
  for (i = 1; i <= m; i += 2) printf "<serverCertificate id=\"s%04d\" data=\"%s\" cleartextPassword=\"secret\"/>\n", i, hex
  print "</serverCertificates>" }' >"$work/servers.xml"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"
import="/importExport/?import_uri="
roads="add|/rootCertificates/?mode=add|added.xml
replace|/rootCertificates/mode=replace&child=[@id='r00001']|one.xml
delete|/rootCertificates/[@id='r00001']|
merge_all|/rootCertificates/?mode=merge_all|merged.xml
merge_nooverwrite|/rootCertificates/?mode=merge_nooverwrite|new.xml
delete_all|/rootCertificates/?mode=delete_all|
empty-replace_all|/rootCertificates/?mode=replace_all|empty.xml
failing-replace_all|/rootCertificates/?mode=replace_all|failing.xml
succeeding-replace_all|/rootCertificates/?mode=replace_all|succeeding.xml
import-failing-replace_all|${import}/rootCertificates/&import_mode=replace_all|failing.xml
import-succeeding-replace_all|${import}/rootCertificates/&import_mode=replace_all|succeeding.xml
import-merge_all|${import}/rootCertificates/&import_mode=merge_all|merged.xml
import-merge_nooverwrite|${import}/rootCertificates/&import_mode=merge_nooverwrite|new.xml
import-empty-replace_all|${import}/rootCertificates/&import_mode=replace_all|empty.xml
server-replace_all|/serverCertificates/?mode=replace_all|servers.xml
server-import-replace_all|${import}/serverCertificates/&import_mode=replace_all|servers.xml
server-delete_all|/serverCertificates/?mode=delete_all|"

fresh() {
  rm -rf "$work/private" "$work/kym.sqlite" "$work/kym.sqlite-wal" "$work/kym.sqlite-shm"
  mkdir -p "$work/private"
  cp -a "$work/stored/ROOT" "$work/private/ROOT"
  cp "$work/stored.sqlite" "$work/kym.sqlite"
}
seconds() { date +%s.%N; }

# What the folder holds against the database as it stands; sets bad (files
# that do not go with the database) and left (files that no item names and
# journals), naming them in bad.txt.
check() {
  bad=0
  left=0
  : >"$work/bad.txt"
  sqlite3 -separator ' ' "$work/kym.sqlite" "SELECT CAST(i.db AS TEXT), CAST(i.name AS TEXT), coalesce(CAST(p.value AS TEXT), '-')
    FROM item i LEFT JOIN property p ON p.item = i.id AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
    WHERE CAST(i.db AS TEXT) IN ('Root-Certificates', '++Server-Certificates');" >"$work/items.txt"
  while read -r database item witness; do
    file=$work/private/ROOT/$item
    case "$witness" in
      -) expected=$der; [ "$database" = "++Server-Certificates" ] && expected=$p12
         cmp -s "$file" "$expected" || { bad=$((bad + 1)); echo "$item" >>"$work/bad.txt"; } ;;
      none) [ ! -e "$file" ] || { bad=$((bad + 1)); echo "$item" >>"$work/bad.txt"; } ;;
      *) [ -f "$file" ] && [ "sha256:$(sha256sum <"$file" | cut -c1-64)" = "$witness" ] ||
           { bad=$((bad + 1)); echo "$item" >>"$work/bad.txt"; } ;;
    esac
  done <"$work/items.txt"
  cmp -s "$work/private/ROOT/notes" "$work/stored/ROOT/notes" || { bad=$((bad + 1)); echo notes >>"$work/bad.txt"; }
  [ "$(stat -c %a "$work/private/ROOT/notes")" = 640 ] || { bad=$((bad + 1)); echo "notes' mode" >>"$work/bad.txt"; }
  awk '{print $2}' "$work/items.txt" | sort >"$work/named.txt"
  ls -A "$work/private/ROOT" | grep -vx notes | sort | comm -23 - "$work/named.txt" >"$work/left.txt" || true
  left=$(wc -l <"$work/left.txt")
  cat "$work/left.txt" >>"$work/bad.txt"
  journals=$(ls -A "$work/private/.ROOT-journal" 2>/dev/null | wc -l)
  left=$((left + journals))
}

run() {  # URL BODY [ENDING]
  if [ -n "$2" ]; then
    RADKYM_HOST_TEST_END_BEFORE_COMMIT=${3:-} $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" \
      put "$1" "$work/$2" >/dev/null 2>&1
  else
    RADKYM_HOST_TEST_END_BEFORE_COMMIT=${3:-} $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" \
      put "$1" >/dev/null 2>&1
  fi
}

total=0
failedTrials=0
: >"$work/summary.txt"
printf '%s\n' "$roads" >"$work/roads.txt"
while IFS='|' read -r name url body; do
  [ -z "$only" ] || printf '%s\n' "$name" | grep -Eq -- "$only" || continue
  fresh
  start=$(seconds)
  run "$url" "$body" </dev/null || true
  span=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN {printf "%.3f", b - a}')
  held=0
  trials=0
  k=1
  while [ $k -le $((moments + 1)) ]; do
    fresh
    if [ $k -le "$moments" ]; then
      delay=$(awk -v s="$span" -v k="$k" -v n="$moments" 'BEGIN {printf "%.3f", s * k / (n + 1)}')
      # Started here, not through run, so that $! is the host's own process.
      if [ -n "$body" ]; then
        $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" put "$url" "$work/$body" >/dev/null 2>&1 &
      else
        $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" put "$url" >/dev/null 2>&1 &
      fi
      pid=$!
      sleep "$delay"
      moment="at $delay s"
      killed=finished
      if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null && killed=killed; fi
      wait "$pid" 2>/dev/null || true
    else
      moment="at the end"
      killed=killed
      run "$url" "$body" kill </dev/null || true
    fi
    # The next start, with a read.
    $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" get /status/ >/dev/null 2>&1 || true
    check
    trials=$((trials + 1))
    verdict=held
    if [ $bad -ne 0 ] || [ $left -ne 0 ]; then
      verdict="LOST ($(tr '\n' ' ' <"$work/bad.txt"))"
    else
      held=$((held + 1))
    fi
    printf '%-30s %-14s %-8s files not going with the database %d, left %d: %s\n' \
      "$name" "$moment" "$killed" "$bad" "$left" "$verdict"
    k=$((k + 1))
  done
  echo "$name $held $trials $span" >>"$work/summary.txt"
done <"$work/roads.txt"

echo
echo "road: trials held / trials (an uninterrupted request takes)"
while read -r name held trials span; do
  printf '  %-30s %d / %d (%s s)\n' "$name" "$held" "$trials" "$span"
  total=$((total + trials))
  failedTrials=$((failedTrials + trials - held))
done <"$work/summary.txt"
echo "$((total - failedTrials)) of $total trials held"
[ $failedTrials -eq 0 ]
