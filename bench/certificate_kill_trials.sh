#!/bin/sh
# kill -9 in the middle of a replace_all of root certificates, at many
# moments, and what the next start of radkym-host leaves: the database as it
# was (the stand-in keeps a request whole) and every file that a stored item
# names with the bytes it had, every other file of the folder as it was, no
# journal left. The body rewrites the first half of N certificates with
# other bytes and leaves out the second half; the failing one ends in a
# record that the provider refuses, the succeeding one does not.
#
#   bench/certificate_kill_trials.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/native (under the emulator that its
# toolchain file names, when it has one). RADKYM_TRIALS_CERTIFICATES (1500) is N,
# RADKYM_TRIALS_MOMENTS (12) the number of moments per body, spread evenly
# over the time that an uninterrupted request takes. Prints one line per
# trial and a total; exits 1 when any trial left a file that does not go with
# the database. Needs sqlite3 and openssl. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
command -v sqlite3 >/dev/null || { echo "needs sqlite3" >&2; exit 2; }
command -v openssl >/dev/null || { echo "needs openssl" >&2; exit 2; }
work_folder radkym-kill "${2:-}"
count=${RADKYM_TRIALS_CERTIFICATES:-1500}
moments=${RADKYM_TRIALS_MOMENTS:-12}

# --- the stored state and the bodies ------------------------------------------------
der=$root/tests/kym/data/root-ca.der
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -subj "/CN=RadKym Other Root" -days 3650 \
  -outform DER -out "$work/other.der" 2>/dev/null
hexOf() { od -An -v -tx1 "$1" | tr -d ' \n'; }
otherHex=$(hexOf "$work/other.der")
awk -v n="$count" 'BEGIN { for (i = 1; i <= n; i++) printf "prop Root-Certificates r%05d Description string \"root %d\"\n", i, i }' \
  >"$work/seed.txt"
mkdir -p "$work/stored/ROOT"
i=1
while [ $i -le "$count" ]; do cp "$der" "$work/stored/ROOT/$(printf 'r%05d' $i)"; i=$((i + 1)); done
printf "the operator's notes" >"$work/stored/ROOT/notes"
chmod 0640 "$work/stored/ROOT/notes"
$emulator "$host" --db "$work/stored.sqlite" --seed "$work/seed.txt" get /status/ >/dev/null
body() {  # REFUSED(0/1)
  awk -v n="$count" -v hex="$otherHex" -v refused="$1" 'BEGIN {
    print "<rootCertificates>"
    for (i = 1; i <= n / 2; i++) printf "<rootCertificate id=\"r%05d\" description=\"rewritten\" data=\"%s\"/>\n", i, hex
    if (refused) print "<rootCertificate id=\"refused\" data=\"zz\"/>"
    print "</rootCertificates>" }'
}
body 1 >"$work/failing.xml"
body 0 >"$work/succeeding.xml"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"
rows() { sqlite3 "$1" "SELECT hex(i.db), hex(i.name), hex(p.name), hex(p.value) FROM item i LEFT JOIN property p ON p.item = i.id ORDER BY 1, 2, 3;"; }
rows "$work/stored.sqlite" >"$work/stored-rows.txt"

fresh() {
  rm -rf "$work/private" "$work/kym.sqlite" "$work/kym.sqlite-journal"
  mkdir -p "$work/private"
  cp -a "$work/stored/ROOT" "$work/private/ROOT"
  cp "$work/stored.sqlite" "$work/kym.sqlite"
}
put() {  # BODY
  $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" put "/rootCertificates/?mode=replace_all" "$1" \
    >/dev/null 2>&1
}
seconds() { date +%s.%N; }

# What the folder holds against the database as it stands: every item's
# file with the bytes of the stored state when the database is the stored
# one, else the bytes the body gave it; sets bad (files that do not go with
# the database) and left (journals and files no item names that were not
# there).
check() {
  bad=0
  left=0
  : >"$work/bad.txt"
  rows "$work/kym.sqlite" >"$work/rows.txt"
  whole=no
  cmp -s "$work/rows.txt" "$work/stored-rows.txt" && whole=yes
  for name in $(sqlite3 "$work/kym.sqlite" "SELECT CAST(name AS TEXT) FROM item WHERE CAST(db AS TEXT) = 'Root-Certificates';"); do
    file=$work/private/ROOT/$name
    expected=$der
    if [ $whole = no ]; then
      description=$(sqlite3 "$work/kym.sqlite" "SELECT CAST(p.value AS TEXT) FROM item i JOIN property p ON p.item = i.id WHERE CAST(i.name AS TEXT) = '$name' AND CAST(p.name AS TEXT) = 'Description';")
      [ "$description" = rewritten ] && expected=$work/other.der
    fi
    cmp -s "$file" "$expected" || { bad=$((bad + 1)); echo "$name" >>"$work/bad.txt"; }
  done
  cmp -s "$work/private/ROOT/notes" "$work/stored/ROOT/notes" || bad=$((bad + 1))
  [ "$(stat -c %a "$work/private/ROOT/notes")" = 640 ] || bad=$((bad + 1))
  for entry in "$work/private/ROOT"/* "$work/private/ROOT"/.[!.]*; do
    [ -e "$entry" ] || continue
    name=${entry##*/}
    [ -e "$work/stored/ROOT/$name" ] && continue
    sqlite3 "$work/kym.sqlite" "SELECT 1 FROM item WHERE CAST(name AS TEXT) = '$name';" | grep -q 1 ||
      { left=$((left + 1)); echo "$name" >>"$work/bad.txt"; }
  done
}

total=0
failedTrials=0
for kind in failing succeeding; do
  # The time of an uninterrupted request.
  fresh
  start=$(seconds)
  put "$work/$kind.xml" || true
  span=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN {printf "%.3f", b - a}')
  echo "$kind body: an uninterrupted request takes ${span} s"
  k=1
  while [ $k -le "$moments" ]; do
    delay=$(awk -v s="$span" -v k="$k" -v n="$moments" 'BEGIN {printf "%.3f", s * k / (n + 1)}')
    fresh
    # Started here, not through put, so that $! is the host's own process.
    $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" put "/rootCertificates/?mode=replace_all" \
      "$work/$kind.xml" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    killed=finished
    if kill -0 "$pid" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null && killed=killed
    fi
    wait "$pid" 2>/dev/null || true
    journals=$(ls -A "$work/private/ROOT" | grep -c '^\.journal-' || true)
    # The next start, with a read.
    $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" get /status/ >/dev/null 2>&1 || true
    check
    database=changed
    [ $whole = yes ] && database=whole
    total=$((total + 1))
    verdict=held
    if [ $bad -ne 0 ] || [ $left -ne 0 ] || ls -A "$work/private/ROOT" | grep -q '^\.journal-'; then
      verdict="LOST ($(tr '\n' ' ' <"$work/bad.txt"))"
      failedTrials=$((failedTrials + 1))
    fi
    printf '%-10s at %6.3f s: %-8s journal before start %s, database %-7s, files not going with it %d, left %d: %s\n' \
      "$kind" "$delay" "$killed" "$journals" "$database" "$bad" "$left" "$verdict"
    k=$((k + 1))
  done
done
echo "$((total - failedTrials)) of $total trials held"
[ $failedTrials -eq 0 ]
