#!/bin/sh
# radkym-host processes that share one database file and one private
# directory, killed at random moments, with commits that fail in processes
# that go on, and a start that settles a dead request's journal while others
# write: after each trial every certificate file goes with the database.
#
#   bench/certificate_multi_process_trials.sh [BUILD_DIR] [WORK_DIR]
#
# Cases (RADKYM_TRIALS_CASES, an extended regular expression as grep -E
# takes it, runs only those whose name it matches; RADKYM_TRIALS_ROUNDS (10)
# rounds of each):
#   kill-start-merge          a replace_all of 1000 roots killed before the
#                             host keeps it; a start and a merge_all of 200
#                             of them begun 0-0.25 s apart, the merge killed
#                             at a random moment; a last start
#   kill-start-replace        the same with a mode=replace of one root killed
#                             at the end of its request
#   settle-while-replace-all  the dead replace_all's journal settled by a
#                             start while another replace_all runs and
#                             commits: it answers 200 and its state holds, or
#                             it says that nothing was changed, and so it is
#   two-failed-commits        processes A then B, held alive after their
#                             commits failed, replace one certificate (a
#                             root, the server certificate, an import's
#                             merge_all); B begins once A's request is over
#                             (then it must be refused) or while it runs
#   failed-commit-and-kill    A as above, and B's request on the same
#                             certificate killed at the end of its request
#                             or at a random moment (drawn over the time
#                             that B takes beside A)
#   eight-processes           eight processes of 50 random certificate writes
#                             each, killed at random and restarted where they
#                             were; the busy refusals are counted
#   stopped-settle            a start stopped (SIGSTOP) after a random step of
#                             its settle of a replace_all's journal that was
#                             killed before the host kept it
#   stopped-writer            a replace_all of every root stopped after a
#                             random step of its change
#   moved-folder              300 roots stored through the import's
#                             merge_all, then, in each round, each of five
#                             ways: the private folder or its ROOT/ moved
#                             aside, ROOT/ a file or a link to a copy of
#                             itself, or an empty folder in the private
#                             folder's place (a volume unmounted): a read, a
#                             read of one root, of the example's root and of
#                             the server certificates (items without a
#                             witness) and an export must all exit 1, show
#                             no item and make no folder; a deletion on a
#                             drawn road (one root, the example's root, the
#                             server certificate, delete_all, replace_all
#                             with the empty wrapper on the provider and
#                             through the import) must be refused, every
#                             item and file kept; every road that writes
#                             (add, a rename and a replace through
#                             mode=replace, a deletion, both merges,
#                             replace_all, delete_all, the import's modes),
#                             in three processes at once, must be refused
#                             with nothing stored and no file made or
#                             changed; an export that exited 0 is stored
#                             again once the folder is back; then the folder
#                             goes the same way again and comes back at a
#                             random moment while three processes make
#                             writes and reads drawn among those roads
#   replaced-lock-folder      a read held inside its listing while
#                             ROOT/..journals/ is removed and a replace_all
#                             of every root runs beside it; or a failing
#                             replace_all held once it changed a file while
#                             ROOT/..journals/ is renamed, with reads and an
#                             export beside it: no read or export shows a
#                             root with bytes that the database does not
#                             name, and an export that exited 0, stored
#                             again, names none of the failed request's
#   In both stopped cases the holder stops inside the lock on the private
#   folder that it holds for its own request (the one held at its first
#   step in ROOT/), as its uninterrupted run's step list shows; beside it, a read of the
#   collection, a read of one root and an export run at once; each must
#   answer a refusal or show only files that go with the database as it
#   stands (every root it shows has the bytes that the database names for
#   it), whatever its exit status. The holder is then killed, a start
#   follows, and an export that exited 0 is stored again through the
#   import's replace_all: afterwards no root may hold the bytes of the
#   killed request, which no database state ever named. The step comes from
#   the preload library bench/fsStepShim.c, so these two need a build
#   without sanitizers (build/host, build/i386), where the script builds
#   its target when it is missing; they are skipped on a sanitized one.
# The first three run on the example database with 1000 roots more, the
# stopped ones on it with 300 roots more, the others with 20 roots more.
# After each trial and a last start: every item of both collections that
# carries a witness has a file of those bytes (an item without one the file
# it was seeded with), no file is left that no item names, the operator's
# file `notes` keeps its bytes and mode 0640, no journal is left, and a read
# of each collection shows every item and exits 0.
#
# A trial whose run cannot reach the moment that it names (a refused run, a
# replace_all to settle that was not killed before the host kept it, a lock
# window of one step, a holder that ended before its stop or stopped
# elsewhere, a write that was not run) fails, saying so (NOT REACHED). A
# request killed at a random moment that ended before its kill (it answered,
# or its kill found it gone) is run again at the same moment,
# RADKYM_TRIALS_TRIES (5) times at most, before it counts so.
#
# BUILD_DIR defaults to build/native (under the emulator that its toolchain
# file names, when it has one). Prints one line per trial and "case: passed N
# of M"; exits 1 when a trial failed, keeping that trial's folder under
# WORK_DIR/failed (and WORK_DIR itself, when it was made here). Needs sqlite3,
# sha256sum, openssl and mkfifo. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
need_tools sqlite3 openssl sha256sum mkfifo
work_folder radkym-multi "${2:-}"
failedTrials=0
# A failed trial's folder outlives the run, for study.
[ -n "${2:-}" ] || trap 'if [ $failedTrials -eq 0 ]; then rm -rf "$work"; else echo "kept $work" >&2; fi' EXIT
rounds=${RADKYM_TRIALS_ROUNDS:-10}
only=${RADKYM_TRIALS_CASES:-}
count=1000

# --- randomness and time --------------------------------------------------------------
random() { od -An -N4 -tu4 /dev/urandom | tr -d ' \n'; }
uniform() { awk -v r="$(random)" -v m="$1" 'BEGIN {printf "%.3f", r / 4294967296 * m}'; }  # MAX
chance() { [ $(($(random) % 100)) -lt "$1" ]; }  # PERCENT
seconds() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(seconds)" 'BEGIN {printf "%.3f", b - a}'; }

# --- the bytes ------------------------------------------------------------------------
der=$root/tests/kym/data/root-ca.der
modern=$root/tests/kym/data/server-modern.p12
legacy=$root/tests/kym/data/server-legacy.p12
for n in 1 2 3; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/other$n.key" \
    -subj "/CN=RadKym Trial Root $n" -days 3650 -outform DER -out "$work/other$n.der" 2>/dev/null
done
# A server certificate of bytes that neither the example's file (the legacy
# one) nor the modern one has, so that each of two writers changes the file.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/trial.key" \
  -subj "/CN=radkym-trial.example.test" -days 3650 -out "$work/trial.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/trial.key" -in "$work/trial.pem" -name trial -passout pass:secret \
  -out "$work/trial.p12"
hexOf() { od -An -v -tx1 "$1" | tr -d ' \n'; }
other1=$(hexOf "$work/other1.der")
other2=$(hexOf "$work/other2.der")
other3=$(hexOf "$work/other3.der")
modernHex=$(hexOf "$modern")
legacyHex=$(hexOf "$legacy")
trialHex=$(hexOf "$work/trial.p12")
# Which bytes a file holds, by name, for the verdicts.
{
  for f in "$der" "$modern" "$legacy"; do
    printf '%s %s\n' "$(sha256sum <"$f" | cut -c1-64)" "$(basename "$f")"
  done
  for n in 1 2 3; do printf '%s other%s\n' "$(sha256sum <"$work/other$n.der" | cut -c1-64)" $n; done
  printf '%s trial.p12\n' "$(sha256sum <"$work/trial.p12" | cut -c1-64)"
} >"$work/known.txt"

# --- the stored states: the example database with 1000 more roots (big) or
# 20 (small), and the operator's file -----------------------------------------------------
printf "the operator's notes\n" >"$work/notes"
chmod 0640 "$work/notes"
for size in big mid small; do
  case $size in big) n=$count ;; mid) n=300 ;; *) n=20 ;; esac
  {
    cat "$root/platform/host/data/example-kym.txt"
    awk -v n="$n" 'BEGIN {for (i = 1; i <= n; i++) printf "prop Root-Certificates r%04d Description string \"root %d\"\n", i, i}'
  } >"$work/seed.txt"
  rm -rf "$work/$size" "$work/$size.sqlite"
  mkdir -p "$work/$size"
  cp -R "$root/platform/host/example-private/ROOT" "$work/$size/ROOT"
  i=1
  while [ $i -le $n ]; do cp "$der" "$work/$size/ROOT/$(printf 'r%04d' $i)"; i=$((i + 1)); done
  cp -p "$work/notes" "$work/$size/ROOT/notes"
  $emulator "$host" --db "$work/$size.sqlite" --seed "$work/seed.txt" get /status/ >/dev/null
done
# The small state's files are the big one's first.
(cd "$work/big/ROOT" && sha256sum -- *) | awk '{print $2, $1}' >"$work/stored.sums"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"

fresh() {  # big|small
  rm -rf "$work/private" "$work/kym.sqlite" "$work/kym.sqlite-wal" "$work/kym.sqlite-shm" "$work"/t.*
  mkdir -p "$work/private"
  cp -a "$work/$1/ROOT" "$work/private/ROOT"
  cp "$work/$1.sqlite" "$work/kym.sqlite"
}
# The host on the trial's database and private directory.
# None takes the pipes that hold other processes alive (descriptors 3 and 4).
host() { $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" "$@" </dev/null 3>&- 4>&-; }
# The same as words, for env and for a process whose $! must be the host's
# own (its JSON answers flushed one a line).
hostLine="$emulator $host --db $work/kym.sqlite --state $work/state.txt --json"
plainHost="$emulator $host --db $work/kym.sqlite --state $work/state.txt"

# --- the bodies -----------------------------------------------------------------------
roots() {  # HEX DESCRIPTION AWK-CONDITION-ON-i: the roots r0001..r1000 that it holds
  awk -v n="$count" -v hex="$1" -v d="$2" "BEGIN {
    print \"<rootCertificates>\"
    for (i = 1; i <= n; i++) if ($3) printf \"<rootCertificate id=\\\"r%04d\\\" description=\\\"%s\\\" data=\\\"%s\\\"/>\\n\", i, d, hex
    print \"</rootCertificates>\" }"
}
roots "$other1" "killed" 1 >"$work/all1.xml"
roots "$other1" "killed" "i <= 300" >"$work/mid1.xml"
# The second replace_all rewrites three of four roots and leaves out the
# fourth and the example's root, which it deletes.
roots "$other2" "second" "i % 4 != 0" >"$work/all2.xml"
roots "$other2" "merged" "i % 5 == 0" >"$work/merge200.xml"
roots "$other2" "imported A" "i <= 20" >"$work/importA.xml"
roots "$other3" "imported B" "i <= 20" >"$work/importB.xml"
rootBody() { printf '<rootCertificate id="%s" description="%s" data="%s"/>\n' "$1" "$2" "$3"; }  # ID DESCRIPTION HEX
serverBody() { printf '<serverCertificate id="%s" data="%s" cleartextPassword="secret"/>\n' "$1" "$2"; }  # ID HEX
rootBody r0001 "replaced A" "$other2" >"$work/rootA.xml"
rootBody r0001 "replaced B" "$other3" >"$work/rootB.xml"
serverBody radius-server "$modernHex" >"$work/serverA.xml"
serverBody radius-server "$trialHex" >"$work/serverB.xml"
import="/importExport/?import_uri="
# NAME|URL|A's BODY|B's BODY
sameCertificate="root-replace|/rootCertificates/mode=replace&child=[@id='r0001']|rootA.xml|rootB.xml
server-replace|/serverCertificates/mode=replace&child=[@id='radius-server']|serverA.xml|serverB.xml
import-merge_all|${import}/rootCertificates/&import_mode=merge_all|importA.xml|importB.xml"

# --- the check ------------------------------------------------------------------------
# What the folder holds against the database as it stands, then a read of
# each collection; sets problems (0 when all holds) and names each problem in
# $work/problems.txt.
check() {
  : >"$work/problems.txt"
  sqlite3 -separator ' ' "$work/kym.sqlite" "SELECT CAST(i.db AS TEXT), CAST(i.name AS TEXT), coalesce(CAST(p.value AS TEXT), '-')
    FROM item i LEFT JOIN property p ON p.item = i.id AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
    WHERE CAST(i.db AS TEXT) IN ('Root-Certificates', '++Server-Certificates');" >"$work/items.txt"
  (cd "$work/private/ROOT" && find . -mindepth 1 -maxdepth 1 -type f -printf '%P\0' | xargs -0r sha256sum --) |
    awk '{print $2, $1}' >"$work/now.sums"
  (cd "$work/private/ROOT" && find . -mindepth 1 -maxdepth 1 ! -type f -printf '%P\n') >"$work/odd.txt"
  awk -v known="$work/known.txt" -v stored="$work/stored.sums" -v now="$work/now.sums" -v odd="$work/odd.txt" '
    function bytes(h) { return h == "" ? "no file" : (h in name ? name[h] : "bytes " substr(h, 1, 12)) }
    BEGIN {
      while ((getline line <known) > 0) { split(line, f, " "); name[f[1]] = f[2] }
      while ((getline line <stored) > 0) { split(line, f, " "); seeded[f[1]] = f[2] }
      while ((getline line <now) > 0) { split(line, f, " "); file[f[1]] = f[2] }
      while ((getline line <odd) > 0) print line ": not a regular file"
    }
    {
      named[$2] = 1
      want = $3
      if (want == "-") {
        if (!($2 in seeded)) { print $2 " (" $1 "): no witness and no seeded file"; next }
        want = seeded[$2]
      } else if (want == "none") {
        if ($2 in file) print $2 " (" $1 "): witness none, yet a file of " bytes(file[$2])
        next
      } else sub(/^sha256:/, "", want)
      if (!($2 in file)) print $2 " (" $1 "): witness " bytes(want) ", no file"
      else if (file[$2] != want) print $2 " (" $1 "): witness " bytes(want) ", file " bytes(file[$2])
    }
    END {
      for (n in file) if (!(n in named) && n != "notes") print n ": named by no item, holds " bytes(file[n])
      if (!("notes" in file)) print "notes: gone"
      else if (file["notes"] != seeded["notes"]) print "notes: other bytes"
    }' "$work/items.txt" >>"$work/problems.txt"
  [ ! -e "$work/private/ROOT/notes" ] || [ "$(stat -c %a "$work/private/ROOT/notes")" = 640 ] ||
    echo "notes: mode $(stat -c %a "$work/private/ROOT/notes")" >>"$work/problems.txt"
  for journal in "$work/private/ROOT/..journals"/* "$work/private/ROOT/..journals"/.[!.]*; do
    [ ! -e "$journal" ] || echo "ROOT/..journals/${journal##*/}: left after the last start" >>"$work/problems.txt"
  done
  for collection in root server; do
    database=Root-Certificates
    [ $collection = root ] || database=++Server-Certificates
    if host get "/${collection}Certificates/" >"$work/read.xml" 2>"$work/read.err"; then
      grep -o "<${collection}Certificate id=\"[^\"]*\"" "$work/read.xml" | sed 's/.*id="//; s/"$//' | sort >"$work/shown.txt"
      awk -v d="$database" '$1 == d {print $2}' "$work/items.txt" | sort >"$work/stored-items.txt"
      comm -13 "$work/shown.txt" "$work/stored-items.txt" | sed "s/\$/: not shown by get \/${collection}Certificates\//" >>"$work/problems.txt"
    else
      echo "get /${collection}Certificates/ exits 1: $(head -c 300 "$work/read.err")" >>"$work/problems.txt"
    fi
  done
  problems=$(wc -l <"$work/problems.txt")
}

# --- trials ---------------------------------------------------------------------------
: >"$work/summary.txt"
: >"$work/unreached.txt"
missed=
# Adds a cause to missed: this trial's run did not reach its moment.
miss() { missed="${missed:+$missed; }$1"; }
# A case that cannot run one trial of what it names fails as one trial.
noTrial() {  # CASE CAUSE
  printf '%-24s    no trial: FAILED (NOT REACHED: %s)\n' "$1" "$2"
  echo "$1 0" >>"$work/summary.txt"
  echo "$1" >>"$work/unreached.txt"
  failedTrials=$((failedTrials + 1))
  missed=
}
: >"$work/refusals.txt"
# One trial's verdict: its line, and its folder kept when it failed.
verdict() {  # CASE ROUND WHAT [FAULT]
  check
  fault=${4:-}
  # A run that did not reach the moment that the trial names makes it no
  # trial: it fails, with the cause.
  if [ -n "$missed" ]; then
    fault="${fault:+$fault; }NOT REACHED: $missed"
    echo "$1" >>"$work/unreached.txt"
  fi
  missed=
  [ "$problems" -eq 0 ] || fault="${fault:+$fault; }$problems files or reads that do not go with the database: $(head -n 8 "$work/problems.txt" | tr '\n' ';')"
  if [ -z "$fault" ]; then
    printf '%-24s %2d %s: held\n' "$1" "$2" "$3"
    echo "$1 1" >>"$work/summary.txt"
  else
    printf '%-24s %2d %s: FAILED (%s)\n' "$1" "$2" "$3" "$fault"
    echo "$1 0" >>"$work/summary.txt"
    failedTrials=$((failedTrials + 1))
    kept=$work/failed/$1-$2-$failedTrials
    mkdir -p "$kept"
    cp -a "$work/private" "$work/kym.sqlite" "$work/problems.txt" "$work/items.txt" "$kept/"
    for f in "$work"/t.*; do [ ! -f "$f" ] || cp "$f" "$kept/"; done
  fi
}
wanted() { [ -z "$only" ] || printf '%s\n' "$1" | grep -Eq -- "$only"; }

# The status of the first request that a JSON output answers (none when it
# has none).
statusOf() { sed -n 's/.*"status":\([0-9]*\).*/\1/p' "$1" | head -n 1 | grep . || echo none; }
# Until FILE holds its first whole line, or PID has ended.
awaitLine() {  # FILE PID
  until grep -qs '}$' "$1"; do
    kill -0 "$2" 2>/dev/null || return 0
    sleep 0.05
  done
}

# A replace_all of every root, killed once the library's request is over and
# before the host keeps it: its journal holds 1000 undecided changes.
killedReplaceAll() {  # [BODY]
  killed=0
  RADKYM_HOST_TEST_END_BEFORE_COMMIT=kill $hostLine put "/rootCertificates/?mode=replace_all" "${1:-$work/all1.xml}" \
    </dev/null >/dev/null 2>&1 3>&- 4>&- || killed=$?
  [ "$killed" -eq 137 ] || miss "the replace_all to settle was not killed before the host kept it (exit $killed)"
  [ -n "$(ls -A "$work/private/ROOT/..journals" 2>/dev/null)" ] || miss "the killed replace_all left no journal"
}

# A start and a request begun GAP seconds apart, in a random order; the
# request is killed KILL seconds after it began (none: not at all). Sets
# the request's answer in t.request, describes what happened in order, and
# sets requestKilled to 1 when the kill ended the request before it
# answered (0 when it answered or ended first: its kill reached nothing).
startBeside() {  # GAP KILL [ENV=VALUE] put URL BODY
  gap=$1
  killAt=$2
  shift 2
  if chance 50; then
    order="start, then the request $gap s later"
    host get /status/ >"$work/t.start" 2>&1 &
    startPid=$!
    sleep "$gap"
    env "$@" </dev/null >"$work/t.request" 2>"$work/t.request.err" &
    requestPid=$!
    wait_=$killAt
  else
    order="the request, then a start $gap s later"
    env "$@" </dev/null >"$work/t.request" 2>"$work/t.request.err" &
    requestPid=$!
    sleep "$gap"
    host get /status/ >"$work/t.start" 2>&1 &
    startPid=$!
    wait_=$(awk -v k="$killAt" -v g="$gap" 'BEGIN {print (k == "none" ? k : (k > g ? k - g : 0))}')
  fi
  if [ "$wait_" != none ]; then
    sleep "$wait_"
    kill -9 "$requestPid" 2>/dev/null || true
  fi
  requestStatus=0
  wait "$requestPid" 2>/dev/null || requestStatus=$?
  # An answer is written once the host has kept or dropped the request; a
  # finished process is reaped by wait, so a late kill still succeeds.
  requestKilled=0
  if [ "$wait_" = none ]; then :
  elif [ "$requestStatus" -eq 137 ] && ! grep -qs '}$' "$work/t.request"; then
    order="$order, killed at $killAt s"
    requestKilled=1
  else order="$order, ended before its kill at $killAt s (exit $requestStatus)"; fi
  wait "$startPid" 2>/dev/null || true
}
# A run whose kill came after its request had ended is no trial: it is made
# again with the same moment, RADKYM_TRIALS_TRIES (5) times at most; then
# the trial did not reach its moment.
tries=${RADKYM_TRIALS_TRIES:-5}

if wanted kill-start-merge; then
  # How long the merge takes beside the start, uninterrupted.
  fresh big
  killedReplaceAll
  host get /status/ >/dev/null 2>&1 &
  startPid=$!
  begun=$(seconds)
  host put "/rootCertificates/?mode=merge_all" "$work/merge200.xml" >/dev/null 2>&1 || true
  span=$(since "$begun")
  wait $startPid || true
  echo "kill-start-merge: an uninterrupted merge_all beside the start takes $span s"
  round=1
  runsAgain=0
  while [ $round -le "$rounds" ]; do
    gap=$(uniform 0.25)
    moment=$(uniform "$span")
    try=1
    while :; do
      missed=
      fresh big
      killedReplaceAll
      startBeside "$gap" "$moment" $hostLine put "/rootCertificates/?mode=merge_all" "$work/merge200.xml"
      [ "$requestKilled" -eq 0 ] && [ "$try" -lt "$tries" ] || break
      try=$((try + 1))
      runsAgain=$((runsAgain + 1))
    done
    [ "$requestKilled" -eq 1 ] || miss "the merge_all ended before its kill at $moment s in each of $try runs"
    host get /status/ >/dev/null 2>&1 || true
    verdict kill-start-merge $round "$order"
    round=$((round + 1))
  done
  echo "kill-start-merge: $runsAgain runs made again (ended before their kill)"
fi

if wanted kill-start-replace; then
  round=1
  while [ $round -le "$rounds" ]; do
    fresh big
    killedReplaceAll
    id=$(printf 'r%04d' $(($(random) % count + 1)))
    rootBody "$id" "replaced" "$other2" >"$work/t.one.xml"
    startBeside "$(uniform 0.25)" none RADKYM_HOST_TEST_END_BEFORE_COMMIT=kill $hostLine \
      put "/rootCertificates/mode=replace&child=[@id='$id']" "$work/t.one.xml"
    host get /status/ >/dev/null 2>&1 || true
    verdict kill-start-replace $round "$id: $order"
    round=$((round + 1))
  done
fi

if wanted settle-while-replace-all; then
  committed=0
  refused=0
  round=1
  while [ $round -le "$rounds" ]; do
    fresh big
    killedReplaceAll
    startBeside "$(uniform 0.25)" none $hostLine put "/rootCertificates/?mode=replace_all" "$work/all2.xml"
    host get /status/ >/dev/null 2>&1 || true
    status=$(statusOf "$work/t.request")
    # What the database holds of the roots: how many, and how many carry the
    # second request's bytes or none.
    held=$(sqlite3 "$work/kym.sqlite" "SELECT count(*), coalesce(sum(p.value = CAST('sha256:$(sha256sum <"$work/other2.der" | cut -c1-64)' AS BLOB)), 0), coalesce(sum(p.value IS NULL), 0)
      FROM item i LEFT JOIN property p ON p.item = i.id AND p.name = CAST('CertificateFileWitness' AS BLOB)
      WHERE i.db = CAST('Root-Certificates' AS BLOB);")
    fault=
    if [ "$status" = 200 ] && ! grep -q '"error"' "$work/t.request"; then
      outcome="answered 200"
      committed=$((committed + 1))
      [ "$held" = "750|750|0" ] || fault="answered 200, yet the roots (count|second's bytes|no witness) are $held, not 750|750|0"
    else
      outcome="answered $status: $(sed -n 's/.*"error":"\([^"]*\)".*/\1/p' "$work/t.request" | cut -c1-160)"
      refused=$((refused + 1))
      grep -q 'nothing was changed' "$work/t.request" || fault="it does not say that nothing was changed"
      [ "$held" = "1001|0|1001" ] || fault="${fault:+$fault; }not answered 200, yet the roots (count|second's bytes|no witness) are $held, not 1001|0|1001"
    fi
    verdict settle-while-replace-all $round "$order; the second replace_all $outcome" "$fault"
    round=$((round + 1))
  done
  echo "settle-while-replace-all: the second replace_all answered 200 $committed times, was refused or failed $refused times"
fi

# A process held alive after its first request (its commit fails), waiting
# for its next request's body on a pipe that the script holds open through
# descriptor FD.
holdAlive() {  # NAME FD URL BODY
  rm -f "$work/t.hold$1"
  mkfifo "$work/t.hold$1"
  RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail $hostLine put "$3" "$work/$4" put /status/ - \
    <"$work/t.hold$1" >"$work/t.$1" 2>"$work/t.$1.err" 3>&- 4>&- &
  heldPid=$!
  eval "exec $2>\"\$work/t.hold\$1\""
}
# The span until a held process's first request is over, by road; and the
# span of B's request once A's is over (a refusal, which takes less), over
# which a kill of B after A's request is drawn.
spans() {
  : >"$work/spans.txt"
  printf '%s\n' "$sameCertificate" | while IFS='|' read -r name url bodyA bodyB; do
    fresh small
    begun=$(seconds)
    host put "$url" "$work/$bodyA" >/dev/null 2>&1 || true
    span=$(since "$begun")
    fresh small
    holdAlive A 3 "$url" "$bodyA"
    awaitLine "$work/t.A" $heldPid
    begun=$(seconds)
    host put "$url" "$work/$bodyB" >/dev/null 2>&1 || true
    echo "$name $span $(since "$begun")" >>"$work/spans.txt"
    exec 3>&-
    wait $heldPid 2>/dev/null || true
  done
}
spanOf() { awk -v n="$1" '$1 == n {print $2}' "$work/spans.txt"; }
afterSpanOf() { awk -v n="$1" '$1 == n {print $3}' "$work/spans.txt"; }
# A busy refusal in a JSON line.
busy() { grep -q 'awaits the outcome of another request' "$1"; }

if wanted two-failed-commits || wanted failed-commit-and-kill; then
  spans
fi

if wanted two-failed-commits; then
  round=1
  while [ $round -le "$rounds" ]; do
    printf '%s\n' "$sameCertificate" >"$work/roads.txt"
    while IFS='|' read -r name url bodyA bodyB; do
      fresh small
      holdAlive A 3 "$url" "$bodyA"
      pidA=$heldPid
      if [ $((round % 2)) -eq 1 ]; then
        awaitLine "$work/t.A" $pidA
        when="B after A's request"
      else
        gap=$(uniform "$(spanOf "$name")")
        sleep "$gap"
        when="B $gap s after A began"
      fi
      holdAlive B 4 "$url" "$bodyB"
      pidB=$heldPid
      awaitLine "$work/t.A" $pidA
      awaitLine "$work/t.B" $pidB
      a=$(statusOf "$work/t.A")
      b=$(statusOf "$work/t.B")
      fault=
      if [ "$when" = "B after A's request" ]; then
        busy "$work/t.B" || fault="B was not refused while A lived undecided"
      elif ! busy "$work/t.A" && ! busy "$work/t.B"; then
        fault="neither A nor B was refused"
      fi
      # Both end, in a random order.
      if chance 50; then
        exec 3>&-; wait $pidA 2>/dev/null || true; exec 4>&-; wait $pidB 2>/dev/null || true; ended="A ended first"
      else
        exec 4>&-; wait $pidB 2>/dev/null || true; exec 3>&-; wait $pidA 2>/dev/null || true; ended="B ended first"
      fi
      host get /status/ >/dev/null 2>&1 || true
      verdict two-failed-commits $round "$name: $when, A $a, B $b, $ended" "$fault"
    done <"$work/roads.txt"
    round=$((round + 1))
  done
fi

if wanted failed-commit-and-kill; then
  round=1
  runsAgain=0
  while [ $round -le "$rounds" ]; do
    printf '%s\n' "$sameCertificate" >"$work/roads.txt"
    while IFS='|' read -r name url bodyA bodyB; do
      span=$(spanOf "$name")
      # What the trial names is drawn once; a run that misses its kill is
      # made again the same way.
      if chance 50; then afterA=1; bSpan=$(afterSpanOf "$name"); else afterA=0; gap=$(uniform "$span"); bSpan=$span; fi
      if chance 50; then moment=end; else moment=$(uniform "$bSpan"); fi
      try=1
      while :; do
        missed=
        fresh small
        holdAlive A 3 "$url" "$bodyA"
        pidA=$heldPid
        if [ $afterA -eq 1 ]; then
          awaitLine "$work/t.A" $pidA
          when="B after A's request"
        else
          sleep "$gap"
          when="B $gap s after A began"
        fi
        bKilled=1
        if [ "$moment" = end ]; then
          RADKYM_HOST_TEST_END_BEFORE_COMMIT=kill $hostLine put "$url" "$work/$bodyB" </dev/null >"$work/t.B" 2>&1 3>&- || true
          killed="killed at the end of its request"
        else
          $hostLine put "$url" "$work/$bodyB" </dev/null >"$work/t.B" 2>&1 3>&- &
          pidB=$!
          sleep "$moment"
          kill -9 $pidB 2>/dev/null || true
          statusB=0
          wait $pidB 2>/dev/null || statusB=$?
          killed="killed at $moment s"
          # A finished process is reaped by wait, so a late kill still
          # succeeds: only one that the kill ended before it answered
          # reached its moment.
          if [ "$statusB" -ne 137 ] || grep -qs '}$' "$work/t.B"; then
            bKilled=0
            killed="ended before its kill at $moment s (exit $statusB)"
          fi
        fi
        [ $bKilled -eq 0 ] && [ "$try" -lt "$tries" ] || break
        # A is let go before the trial is laid again.
        exec 3>&-
        wait $pidA 2>/dev/null || true
        try=$((try + 1))
        runsAgain=$((runsAgain + 1))
      done
      [ $bKilled -eq 1 ] || miss "B ended before its kill at $moment s in each of $try runs"
      awaitLine "$work/t.A" $pidA
      exec 3>&-
      wait $pidA 2>/dev/null || true
      host get /status/ >/dev/null 2>&1 || true
      verdict failed-commit-and-kill $round "$name: $when, A $(statusOf "$work/t.A"), B $killed" ""
    done <"$work/roads.txt"
    round=$((round + 1))
  done
  echo "failed-commit-and-kill: $runsAgain runs made again (B ended before its kill)"
fi

# --- eight processes ------------------------------------------------------------------
if wanted eight-processes; then
  processes=8
  writes=50
  # Bodies over a few ids of each collection; the other collection's ids,
  # `notes` and an id that nothing has are the unknown ids of a deletion.
  rootIds="r0001 r0002 r0003 n1 n2"
  serverIds="radius-server s1 s2"
  for id in $rootIds; do
    for n in 1 2 3; do eval "rootBody $id trial \"\$other$n\"" >"$work/b.root.$id.$n.xml"; done
  done
  for id in $serverIds; do
    serverBody "$id" "$modernHex" >"$work/b.server.$id.1.xml"
    serverBody "$id" "$legacyHex" >"$work/b.server.$id.2.xml"
    serverBody "$id" "$trialHex" >"$work/b.server.$id.3.xml"
  done
  for k in 1 2 3 4; do
    {
      echo "<rootCertificates>"
      for id in $rootIds; do
        if chance 50; then eval "rootBody $id merged \"\$other$(($(random) % 3 + 1))\""; fi
      done
      rootBody n3 merged "$other1"
      echo "</rootCertificates>"
    } >"$work/b.root.merge$k.xml"
    {
      echo "<serverCertificates>"
      for id in $serverIds; do
        if chance 50; then serverBody "$id" "$legacyHex"; fi
      done
      serverBody s3 "$modernHex"
      echo "</serverCertificates>"
    } >"$work/b.server.merge$k.xml"
  done
  # One process's 50 writes, one request a line.
  sequence() {
    awk -v seed="$(random)" -v q="'" -v w="$work" -v n="$writes" -v roots="$rootIds" -v servers="$serverIds" 'BEGIN {
      srand(seed)
      nr = split(roots, r, " "); ns = split(servers, s, " ")
      for (k = 0; k < n; k++) {
        root = rand() < 0.6
        c = root ? "root" : "server"
        id = root ? r[int(rand() * nr) + 1] : s[int(rand() * ns) + 1]
        b = w "/b." c "." id "." (int(rand() * 3) + 1) ".xml"
        op = rand()
        if (op < 0.2) print "put /" c "Certificates/?mode=add " b
        else if (op < 0.45) print "put /" c "Certificates/mode=replace&child=[@id=" q id q "] " b
        else if (op < 0.65) print "put /" c "Certificates/[@id=" q id q "]"
        else if (op < 0.75) print "put /" c "Certificates/?mode=merge_all " w "/b." c ".merge" (int(rand() * 4) + 1) ".xml"
        else if (op < 0.85) print "put /importExport/?import_uri=/" c "Certificates/&import_mode=merge_all " w "/b." c ".merge" (int(rand() * 4) + 1) ".xml"
        else {
          u = rand()
          unknown = u < 0.4 ? "notes" : (u < 0.7 ? "nothing-has-this" : (root ? s[int(rand() * ns) + 1] : r[int(rand() * nr) + 1]))
          print "put /" c "Certificates/[@id=" q unknown q "]"
        }
      } }'
  }
  # A process's writes from where it was, killed with some chance at a
  # random moment and started again on the writes that it has not answered.
  worker() {  # N SPAN
    answered=0
    kills=0
    part=0
    : >"$work/t.p$1.out"
    while [ $answered -lt $writes ]; do
      part=$((part + 1))
      tail -n +$((answered + 1)) "$work/t.p$1.req" >"$work/t.p$1.rest"
      $hostLine --requests "$work/t.p$1.rest" </dev/null >"$work/t.p$1.part" 2>>"$work/t.p$1.err" &
      pid=$!
      if [ $kills -lt 4 ] && chance 50; then
        sleep "$(uniform "$2")"
        ! kill -9 $pid 2>/dev/null || kills=$((kills + 1))
      fi
      wait $pid 2>/dev/null || true
      # A line cut by the kill is no answer; its write is made again.
      grep '}$' "$work/t.p$1.part" >>"$work/t.p$1.out" || true
      answered=$(wc -l <"$work/t.p$1.out")
    done
    echo $kills >"$work/t.p$1.kills"
  }
  # How long one process's writes take alone, uninterrupted.
  fresh small
  sequence >"$work/t.p0.req"
  begun=$(seconds)
  $hostLine --requests "$work/t.p0.req" </dev/null >/dev/null 2>&1 || true
  span=$(since "$begun")
  echo "eight-processes: one process's $writes writes take $span s alone"
  round=1
  while [ $round -le "$rounds" ]; do
    fresh small
    p=1
    while [ $p -le $processes ]; do sequence >"$work/t.p$p.req"; p=$((p + 1)); done
    p=1
    while [ $p -le $processes ]; do worker $p "$span" & p=$((p + 1)); done
    wait
    host get /status/ >/dev/null 2>&1 || true
    cat "$work"/t.p*.out >"$work/t.answers"
    total=$(wc -l <"$work/t.answers")
    busyCount=$(grep -c 'awaits the outcome of another request' "$work/t.answers" || true)
    databaseBusy=$(grep -c 'the database is busy' "$work/t.answers" || true)
    other=$(grep -v 'awaits the outcome of another request' "$work/t.answers" |
      grep -c -E '"status":([4-9][0-9][0-9])|"error"' || true)
    kills=$(cat "$work"/t.p*.kills | awk '{s += $1} END {print s}')
    echo "eight-processes $round $total $busyCount $databaseBusy $other $kills" >>"$work/refusals.txt"
    verdict eight-processes $round "$total answers, $kills kills: $busyCount busy refusals (503), $other other refusals or failures ($databaseBusy of them: the database is busy)"
    round=$((round + 1))
  done
fi

# --- what a read or an export shows -------------------------------------------------------
  # The bytes that a read may show, as hex: a known file's by its name, and
  # each stored file's by the item that it was seeded for.
  for f in "$der" "$modern" "$legacy"; do printf '%s %s\n' "$(basename "$f")" "$(hexOf "$f")"; done >"$work/known.hex"
  for n in 1 2 3; do printf 'other%s %s\n' $n "$(hexOf "$work/other$n.der")"; done >>"$work/known.hex"
  printf 'trial.p12 %s\n' "$trialHex" >>"$work/known.hex"
  for f in "$work/mid/ROOT"/*; do [ ! -f "$f" ] || printf '%s %s\n' "${f##*/}" "$(hexOf "$f")"; done >"$work/seeded.hex"
  # The roots that a read or an export (FILE) shows with bytes other than
  # those that the database names for them now, one a line.
  strayRoots() {  # FILE
    sqlite3 -separator ' ' "$work/kym.sqlite" "SELECT CAST(i.name AS TEXT), coalesce(CAST(p.value AS TEXT), '-')
      FROM item i LEFT JOIN property p ON p.item = i.id AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
      WHERE CAST(i.db AS TEXT) = 'Root-Certificates';" >"$work/t.roots"
    grep -o '<rootCertificate [^>]*' "$1" |
      sed -n 's/.* id="\([^"]*\)".* data="\([^"]*\)".*/\1 \2/p; s/.* data="\([^"]*\)".* id="\([^"]*\)".*/\2 \1/p' >"$work/t.shown"
    awk -v known="$work/known.hex" -v seeded="$work/seeded.hex" -v sums="$work/known.txt" -v roots="$work/t.roots" '
      BEGIN {
        while ((getline line <known) > 0) { split(line, f, " "); hexOf[f[1]] = f[2]; nameOf[f[2]] = f[1] }
        while ((getline line <seeded) > 0) { split(line, f, " "); seed[f[1]] = f[2] }
        while ((getline line <sums) > 0) { split(line, f, " "); bySum["sha256:" f[1]] = f[2] }
        while ((getline line <roots) > 0) { split(line, f, " "); witness[f[1]] = f[2] }
      }
      {
        if (!($1 in witness)) { print $1 ": shown, yet no item"; next }
        w = witness[$1]
        want = w == "-" ? seed[$1] : w == "none" ? "" : (w in bySum ? hexOf[bySum[w]] : "?")
        if ($2 != want) print $1 ": shown with " ($2 == "" ? "no bytes" : $2 in nameOf ? nameOf[$2] : "unknown bytes") \
          ", the database names " (want == "" ? "none" : want == "?" ? "unknown bytes" : want in nameOf ? nameOf[want] : "its seeded file")
      }' "$work/t.shown"
  }
  # What a read or an export answered, in words, with its stray roots in
  # $work/t.stray.
  outcome() {  # NAME OUT ERR STATUS
    strayRoots "$2" >"$work/t.stray.$1"
    shown=$(grep -c '<rootCertificate ' "$2" || true)
    stray=$(wc -l <"$work/t.stray.$1")
    printf '%s exit %s, %s shown (%s stray)' "$1" "$4" "$shown" "$stray"
    [ "$4" -eq 0 ] || printf ' [%s]' "$(head -c 120 "$3" | tr '\n' ' ')"
  }
# --- a stopped lock holder beside reads and an export ------------------------------------
sanitized=$(sed -n 's/^RADKYM_SANITIZE:BOOL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if { wanted stopped-settle || wanted stopped-writer; } && [ "$sanitized" = ON ]; then
  echo "stopped-settle, stopped-writer: skipped, $build is sanitized (take build/host or build/i386)" >&2
elif wanted stopped-settle || wanted stopped-writer; then
  shim=$build/bench/libradkym_fs_step_shim.so
  [ -f "$shim" ] || cmake --build "$build" --target radkym_fs_step_shim >/dev/null
  # The preload reaches the emulated process, not the emulator.
  if [ -n "$emulator" ]; then preloaded="$emulator -E LD_PRELOAD=$shim"; else preloaded="env LD_PRELOAD=$shim"; fi
  # The host preloaded, stopped after step AT (0: not), its steps listed in
  # LOG. Run in the background: it takes the place of its subshell, so that
  # $! is the host's own process.
  stepHost() {  # AT LOG ARGUMENTS...
    at=$1
    log=$2
    shift 2
    rm -f "$log"
    exec env RADKYM_FS_STEP_UNDER="$work/private" RADKYM_FS_STEP_AT="$at" RADKYM_FS_STEP_ACTION=stop \
      RADKYM_FS_STEP_WHEN=after RADKYM_FS_STEP_LOG="$log" $preloaded "$host" --db "$work/kym.sqlite" \
      --state "$work/state.txt" "$@" </dev/null >/dev/null 2>&1 3>&- 4>&-
  }
  # Until PID has stopped (0) or ended (1).
  awaitStop() {  # PID
    while kill -0 "$1" 2>/dev/null; do
      [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != T ] || return 0
      sleep 0.05
    done
    return 1
  }
  # The holder's request, in the background ($! its process): a start on the
  # journal of a replace_all killed before the host kept it, or the
  # replace_all itself.
  holder() {  # CASE AT LOG
    if [ "$1" = stopped-settle ]; then
      killedReplaceAll "$work/mid1.xml"
      stepHost "$2" "$3" get /status/ &
    else
      stepHost "$2" "$3" put "/rootCertificates/?mode=replace_all" "$work/mid1.xml" &
    fi
  }
  # The window of LOG in which its process holds the private folder's
  # lock for its own request: "FIRST LAST", from the step that has the
  # lock on the folder itself that is held at the request's first step in
  # ROOT/, to the last step before that lock is let go (empty when there is
  # no such lock).
  lockWindow() {  # LOG
    awk -v dir="$(cd "$work/private" && pwd -P)" '
      $2 == "flock" && $3 == "fd" && $5 == dir { had[$4] = $1; next }
      ($2 == "close" || $2 == "unlock") && $3 == "fd" && ($4 in had) {
        if (change && had[$4] <= change) { print had[$4], $1 - 1; exit }
        delete had[$4]
        next
      }
      !change && index($0, dir "/ROOT") { change = $1 }' "$1"
  }
  # A step of a list, the parts that differ from run to run (its journal's
  # folder, named by its process) left out.
  stepText() { sed -n "${2}p" "$1" | cut -d' ' -f2- | sed 's|/ROOT/\.\.journals/[0-9-]*/|/ROOT/..journals/*/|g'; }
  for case_ in stopped-settle stopped-writer; do
    wanted $case_ || continue
    # The holder's steps, uninterrupted; it stops after a random one while it
    # holds the folder's lock for its own request (the brief locks that a
    # start takes before it, and the settle at the end of the process,
    # after the host kept the request, lie outside it).
    fresh mid
    holder $case_ 0 "$work/t.steps"
    measured=0
    wait $! 2>/dev/null || measured=$?
    steps=$(wc -l <"$work/t.steps")
    window=$(lockWindow "$work/t.steps")
    first=${window% *}
    last=${window#* }
    cp "$work/t.steps" "$work/steps-$case_.log"
    if [ -n "$missed" ] || [ "$measured" -ne 0 ]; then
      noTrial $case_ "the holder's uninterrupted run exited $measured${missed:+; $missed}"
      continue
    elif [ -z "$window" ] || [ "$last" -le "$first" ]; then
      noTrial $case_ "the holder's lock for its request spans ${window:-no step} of its $steps steps: no window to stop it in"
      continue
    fi
    echo "$case_: the holder takes $steps steps, holds the folder's lock for its request from step $first to $last"
    round=1
    while [ $round -le "$rounds" ]; do
      fresh mid
      at=$((first + $(random) % (last - first + 1)))
      holder $case_ "$at" "$work/t.held.log"
      pid=$!
      what="stopped after step $at of $steps ($(sed -n "${at}p" "$work/steps-$case_.log" | cut -d' ' -f2- | sed "s|$work/private/||g"))"
      fault=
      if ! awaitStop "$pid"; then
        miss "the holder ended before its step $at"
      elif [ "$(wc -l <"$work/t.held.log")" -ne "$at" ] ||
        [ "$(stepText "$work/t.held.log" "$at")" != "$(stepText "$work/steps-$case_.log" "$at")" ]; then
        miss "the holder stopped after another step: $(stepText "$work/t.held.log" "$(wc -l <"$work/t.held.log")")"
      else
        begun=$(seconds)
        host get /rootCertificates/ >"$work/t.read" 2>"$work/t.read.err" & readPid=$!
        host get "/rootCertificates/[@id='r0001']" >"$work/t.one" 2>"$work/t.one.err" & onePid=$!
        host post "/importExport/?export_uri=/rootCertificates/&export_mode=all" >"$work/t.export" 2>"$work/t.export.err" &
        exportPid=$!
        readStatus=0; wait $readPid || readStatus=$?
        oneStatus=0; wait $onePid || oneStatus=$?
        exportStatus=0; wait $exportPid || exportStatus=$?
        what="$what; $(outcome read "$work/t.read" "$work/t.read.err" $readStatus); $(outcome one "$work/t.one" "$work/t.one.err" $oneStatus); $(outcome export "$work/t.export" "$work/t.export.err" $exportStatus); after $(since "$begun") s"
        for name in read one export; do
          [ ! -s "$work/t.stray.$name" ] || fault="${fault:+$fault; }$name showed $(wc -l <"$work/t.stray.$name") roots with bytes that the database does not name ($(head -n 2 "$work/t.stray.$name" | tr '\n' ' '))"
        done
        # A root left out says why: on standard error, or in the export's
        # note.
        stored=$(wc -l <"$work/t.roots")
        for name in read export; do
          [ "$(grep -c '<rootCertificate ' "$work/t.$name" || true)" -ge "$stored" ] || [ -s "$work/t.$name.err" ] ||
            grep -q '<!--' "$work/t.$name" || fault="${fault:+$fault; }$name left roots out without a cause"
        done
      fi
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      host get /status/ >/dev/null 2>&1 || true
      # The killed request's bytes: named by the database only when the host
      # kept the request before the kill.
      killedSum=sha256:$(sha256sum <"$work/other1.der" | cut -c1-64)
      killedBytes() {
        sqlite3 "$work/kym.sqlite" "SELECT count(*) FROM item i JOIN property p ON p.item = i.id
          WHERE CAST(i.db AS TEXT) = 'Root-Certificates' AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
            AND CAST(p.value AS TEXT) = '$killedSum';"
      }
      kept=$(killedBytes)
      # The backup stored again.
      if [ "${exportStatus:-1}" -eq 0 ] && [ -s "$work/t.export" ] && [ "$kept" -eq 0 ]; then
        sed -n '/<rootCertificates/,/<\/rootCertificates>/p' "$work/t.export" >"$work/t.backup.xml"
        importStatus=$(host --json put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all" "$work/t.backup.xml" 2>/dev/null |
          sed -n 's/.*"status":\([0-9]*\).*/\1/p' | head -n 1)
        what="$what; the export stored again: ${importStatus:-no answer}"
        stray=$(killedBytes)
        [ "$stray" -eq 0 ] ||
          fault="${fault:+$fault; }the export stored again names the killed request's bytes for $stray roots"
      elif [ "$kept" -ne 0 ]; then
        what="$what; the host had kept the request"
      fi
      exportStatus=1
      verdict $case_ $round "$what" "$fault"
      round=$((round + 1))
    done
  done
fi

# --- a moved folder, a removed or renamed journals' folder ---------------------------------
# The bytes of mid1.xml's roots as the database names them (a witness).
namedBy() {  # HEX-FILE: how many roots the database names with the bytes of that file
  sqlite3 "$work/kym.sqlite" "SELECT count(*) FROM item i JOIN property p ON p.item = i.id
    WHERE CAST(i.db AS TEXT) = 'Root-Certificates' AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
      AND CAST(p.value AS TEXT) = 'sha256:$(sha256sum <"$1" | cut -c1-64)';"
}
# An export that exited 0 (FILE), stored again through the import's
# replace_all; its status in words.
restore() {  # FILE
  sed -n '/<rootCertificates/,/<\/rootCertificates>/p' "$1" >"$work/t.backup.xml"
  host --json put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all" "$work/t.backup.xml" 2>/dev/null |
    sed -n 's/.*"status":\([0-9]*\).*/\1/p' | head -n 1
}
# Reads, a read of one root and an export at once (ENV before each);
# their outcomes in $what, their faults in $fault.
readsBeside() {  # ENV=VALUE...
  env "$@" $plainHost get /rootCertificates/ </dev/null >"$work/t.read" 2>"$work/t.read.err" 3>&- 4>&- & readPid=$!
  env "$@" $plainHost get "/rootCertificates/[@id='r0001']" </dev/null >"$work/t.one" 2>"$work/t.one.err" 3>&- 4>&- & onePid=$!
  env "$@" $plainHost post "/importExport/?export_uri=/rootCertificates/&export_mode=all" </dev/null \
    >"$work/t.export" 2>"$work/t.export.err" 3>&- 4>&- &
  exportPid=$!
  readStatus=0; wait $readPid || readStatus=$?
  oneStatus=0; wait $onePid || oneStatus=$?
  exportStatus=0; wait $exportPid || exportStatus=$?
  what="$what; $(outcome read "$work/t.read" "$work/t.read.err" $readStatus); $(outcome one "$work/t.one" "$work/t.one.err" $oneStatus); $(outcome export "$work/t.export" "$work/t.export.err" $exportStatus)"
  for name in read one export; do
    [ ! -s "$work/t.stray.$name" ] || fault="${fault:+$fault; }$name showed $(wc -l <"$work/t.stray.$name") roots with bytes that the database does not name"
  done
}
# Waits, a minute at most, for FILE.
awaitFile() { n=0; until [ -e "$1" ] || [ $n -gt 1200 ]; do sleep 0.05; n=$((n + 1)); done; }

# A deletion drawn among every road (N 0-5): its words.
deletionRoad() {  # N
  case $1 in
    0) echo "put /rootCertificates/[@id='r0001']" ;;
    1) echo "put /rootCertificates/[@id='test-root-ca']" ;;
    2) echo "put /serverCertificates/[@id='radius-server']" ;;
    3) echo "put /rootCertificates/?mode=delete_all" ;;
    4) echo "put /rootCertificates/?mode=replace_all $work/empty.xml" ;;
    *) echo "put /importExport/?import_uri=/rootCertificates/&import_mode=replace_all $work/empty.xml" ;;
  esac
}
echo '<rootCertificates/>' >"$work/empty.xml"

# Writes on every road, for a folder that is gone: bodies over roots that
# carry a witness, the example's root and server certificate (which carry
# none) and new ids.
for id in r0001 n1 x2 x3; do rootBody "$id" "written while gone" "$other2" >"$work/mf.root.$id.xml"; done
serverBody radius-server "$modernHex" >"$work/mf.server.radius-server.xml"
serverBody s1 "$modernHex" >"$work/mf.server.s1.xml"
{ echo "<rootCertificates>"; rootBody r0001 merged "$other3"; rootBody n2 merged "$other3"; echo "</rootCertificates>"; } >"$work/mf.merge.xml"
{ echo "<serverCertificates>"; serverBody radius-server "$modernHex"; serverBody s2 "$modernHex"; echo "</serverCertificates>"; } >"$work/mf.servers.xml"
q="'"
cat >"$work/mf.roads" <<ROADS
put /rootCertificates/?mode=add $work/mf.root.n1.xml
put /serverCertificates/?mode=add $work/mf.server.s1.xml
put /rootCertificates/mode=replace&child=[@id=${q}r0002${q}] $work/mf.root.x2.xml
put /rootCertificates/mode=replace&child=[@id=${q}test-root-ca${q}] $work/mf.root.x3.xml
put /rootCertificates/mode=replace&child=[@id=${q}r0001${q}] $work/mf.root.r0001.xml
put /serverCertificates/mode=replace&child=[@id=${q}radius-server${q}] $work/mf.server.radius-server.xml
put /rootCertificates/[@id=${q}r0003${q}]
put /rootCertificates/?mode=merge_all $work/mf.merge.xml
put /rootCertificates/?mode=merge_nooverwrite $work/mf.merge.xml
put /rootCertificates/?mode=replace_all $work/mf.merge.xml
put /serverCertificates/?mode=replace_all $work/mf.servers.xml
put /serverCertificates/?mode=delete_all
put /importExport/?import_uri=/rootCertificates/&import_mode=merge_all $work/mf.merge.xml
put /importExport/?import_uri=/rootCertificates/&import_mode=merge_nooverwrite $work/mf.merge.xml
put /importExport/?import_uri=/rootCertificates/&import_mode=replace_all $work/mf.merge.xml
put /importExport/?import_uri=/serverCertificates/&import_mode=replace_all $work/mf.servers.xml
ROADS
# What the database holds of both collections, and what the folders hold
# (the private folder, the real one moved aside, a copy behind a link), as
# one sum each.
databaseSum() {
  sqlite3 "$work/kym.sqlite" "SELECT CAST(i.db AS TEXT), CAST(i.name AS TEXT), CAST(p.name AS TEXT), hex(p.value)
    FROM item i LEFT JOIN property p ON p.item = i.id
    WHERE CAST(i.db AS TEXT) IN ('Root-Certificates', '++Server-Certificates') ORDER BY 1, 2, 3;" | sha256sum | cut -c1-16
}
foldersSum() {
  for f in private aside copy; do
    [ ! -e "$work/$f" ] && [ ! -L "$work/$f" ] && echo "$f none" && continue
    (cd "$work" && find "$f" -printf '%p %y %m %l\n' | sort && find "$f" -type f -exec sha256sum {} + | sort)
  done | sha256sum | cut -c1-16
}
# The folder gone in one of five ways (0-4), as an unmounted or
# misconfigured one is, and back again.
takeAway() {  # WAY
  case $1 in
    0) way="private moved aside"; moved=$work/private; mv "$moved" "$work/aside" ;;
    1) way="ROOT moved aside"; moved=$work/private/ROOT; mv "$moved" "$work/aside" ;;
    2) way="ROOT a file"; moved=$work/private/ROOT; mv "$moved" "$work/aside"; : >"$moved" ;;
    3) way="ROOT a link"; moved=$work/private/ROOT; mv "$moved" "$work/aside"; cp -a "$work/aside" "$work/copy"
       ln -s "$work/copy" "$moved" ;;
    *) way="private an empty folder"; moved=$work/private; mv "$moved" "$work/aside"; mkdir "$moved" ;;
  esac
}
# Whatever a writer made in its place meanwhile is removed, again while a
# writer makes it anew, so that the folder comes back as itself.
putBack() {
  rm -rf "$moved" "$work/copy" 2>/dev/null || true
  tries=0
  until mv -T "$work/aside" "$moved" 2>/dev/null || [ $tries -gt 100 ]; do
    rm -rf "$moved" 2>/dev/null || true
    tries=$((tries + 1))
  done
}
# PROCESSES processes at once, each sending the requests of its file
# t.wN.req with its answers in t.wN.out.
writers() {  # PROCESSES
  w=1
  while [ $w -le "$1" ]; do
    $hostLine --requests "$work/t.w$w.req" </dev/null >"$work/t.w$w.out" 2>"$work/t.w$w.err" 3>&- 4>&- &
    eval "writer$w=\$!"
    w=$((w + 1))
  done
}
awaitWriters() {  # PROCESSES
  w=1
  while [ $w -le "$1" ]; do eval "wait \$writer$w" 2>/dev/null || true; w=$((w + 1)); done
}

if wanted moved-folder; then
  round=1
  while [ $round -le "$rounds" ]; do
   for wayNumber in 0 1 2 3 4; do
    fresh mid
    # Merged, so that the example's root stays: an item without a witness.
    host put "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all" "$work/mid1.xml" >/dev/null 2>&1 || true
    stored=$(namedBy "$work/other1.der")
    takeAway $wayNumber
    what="$way, $stored roots named"
    fault=
    readsBeside
    [ "$readStatus" -ne 0 ] && [ "$exportStatus" -ne 0 ] || fault="a read or the export exited 0 without the roots' folder"
    # Items without a witness (the example's) are left out too, as every
    # item is: nothing under a folder that is gone can be vouched for.
    for url in "/rootCertificates/[@id='test-root-ca']" /serverCertificates/; do
      if host get "$url" >"$work/t.bare" 2>/dev/null; then fault="${fault:+$fault; }get $url exited 0"; fi
      ! grep -q '<[a-z]*Certificate id=' "$work/t.read" "$work/t.bare" || fault="${fault:+$fault; }a read showed an item"
    done
    # A deletion on a drawn road is refused: its file may be there still.
    road=$(deletionRoad $(($(random) % 6)))
    if host $road >"$work/t.delete" 2>&1; then fault="${fault:+$fault; }$road answered done"; fi
    what="$what; $road refused"
    case $way in
      "private moved aside"|"ROOT moved aside") [ ! -e "$moved" ] || fault="${fault:+$fault; }a request made ${moved#$work/}" ;;
      "private an empty folder") [ -z "$(ls -A "$moved")" ] || fault="${fault:+$fault; }a request made $(ls -A "$moved" | tr '\n' ' ')in the empty folder" ;;
    esac
    # Every road that writes, shuffled over three processes at once: each
    # is refused, with nothing stored and nothing made.
    databaseBefore=$(databaseSum)
    foldersBefore=$(foldersSum)
    rm -f "$work"/t.w*.req
    awk -v seed="$(random)" 'BEGIN {srand(seed)} {print rand() "\t" $0}' "$work/mf.roads" | sort -n | cut -f2- |
      awk -v w="$work" '{print > (w "/t.w" (NR % 3 + 1) ".req")}'
    begun=$(seconds)
    writers 3
    awaitWriters 3
    writesTook=$(since "$begun")
    cat "$work"/t.w[123].out >"$work/t.writes"
    answered=$(grep -c '}$' "$work/t.writes" || true)
    done_=$(grep '"status":200' "$work/t.writes" | grep -v '"error"' | sed 's/.*"request":"\([^"]*\)".*/\1/' | sed "s|$work/||g" || true)
    notRun=$(grep -c -v '"status":' "$work/t.writes" || true)
    [ "$answered" -eq "$(wc -l <"$work/mf.roads")" ] || miss "$answered answers to $(wc -l <"$work/mf.roads") writes"
    [ "$notRun" -eq 0 ] || miss "$notRun writes were not run: $(grep -v '"status":' "$work/t.writes" | head -n 2 | cut -c1-200 | tr '\n' ' ')"
    [ -z "$done_" ] || fault="${fault:+$fault; }$(printf '%s\n' "$done_" | wc -l) writes answered done: $(printf '%s\n' "$done_" | head -n 4 | tr '\n' ';')"
    [ "$(databaseSum)" = "$databaseBefore" ] || fault="${fault:+$fault; }the writes stored something"
    [ "$(foldersSum)" = "$foldersBefore" ] || fault="${fault:+$fault; }the writes made or changed files"
    what="$what; $answered writes on every road"
    putBack
    if [ "$exportStatus" -eq 0 ]; then
      what="$what; the export stored again: $(restore "$work/t.export")"
      [ "$(namedBy "$work/other1.der")" -eq "$stored" ] || fault="${fault:+$fault; }the export stored again changed roots"
    fi
    # Gone once more, with three processes making writes and reads drawn
    # among every road, and back at a random moment while they run.
    takeAway $wayNumber
    w=1
    while [ $w -le 3 ]; do
      awk -v seed="$(random)" 'BEGIN {srand(seed)} {road[NR] = $0}
        END {for (k = 0; k < 8; k++) print rand() < 0.2 ? "get /rootCertificates/" : road[int(rand() * NR) + 1]}' \
        "$work/mf.roads" >"$work/t.w$w.req"
      w=$((w + 1))
    done
    writers 3
    back=$(uniform "$writesTook")
    sleep "$back"
    putBack
    awaitWriters 3
    host get /status/ >/dev/null 2>&1 || true
    what="$what; then back $back s into three writers' $(cat "$work"/t.w[123].out | grep -c '"status":200' || true) done writes"
    verdict moved-folder "$round" "$what" "$fault"
   done
    round=$((round + 1))
  done
fi

if wanted replaced-lock-folder; then
  round=1
  while [ $round -le "$rounds" ]; do
    fresh mid
    host get /rootCertificates/ >/dev/null 2>&1 || true
    rm -f "$work/t.hold" "$work/t.hold2"
    fault=
    if chance 50; then
      # A read held inside its listing; the journals' folder removed; a
      # writer of every root that would stop once it changed a file.
      what="a read held, ROOT/..journals removed, a replace_all beside it"
      RADKYM_TEST_JOURNAL_HOLD="read-held:$work/t.hold" $plainHost get /rootCertificates/ </dev/null \
        >"$work/t.read" 2>"$work/t.read.err" 3>&- 4>&- &
      readPid=$!
      awaitFile "$work/t.hold"
      rm -rf "$work/private/ROOT/..journals"
      RADKYM_TEST_FOLDER_WAIT_MS=$(awk -v r="$(random)" 'BEGIN {print 200 + r % 1800}') \
        RADKYM_TEST_JOURNAL_HOLD="change-made:$work/t.hold2" $hostLine put "/rootCertificates/?mode=replace_all" \
        "$work/mid1.xml" </dev/null >"$work/t.write" 2>&1 3>&- 4>&- &
      writerPid=$!
      until [ -e "$work/t.hold2" ] || ! kill -0 $writerPid 2>/dev/null; do sleep 0.05; done
      rm -f "$work/t.hold"
      readStatus=0; wait $readPid || readStatus=$?
      what="$what; $(outcome read "$work/t.read" "$work/t.read.err" $readStatus); the writer answered $(statusOf "$work/t.write")"
      [ ! -s "$work/t.stray.read" ] || fault="the held read showed $(wc -l <"$work/t.stray.read") roots with bytes that the database does not name"
      # A writer stops at each change it makes: let go of each.
      while kill -0 $writerPid 2>/dev/null; do rm -f "$work/t.hold2"; sleep 0.05; done
      wait $writerPid 2>/dev/null || true
    else
      # A replace_all whose commit fails, held once it changed a file; its
      # journals' folder renamed; reads and an export beside it.
      what="a failing replace_all held, ROOT/..journals renamed"
      RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail RADKYM_TEST_JOURNAL_HOLD="change-made:$work/t.hold" \
        $hostLine put "/rootCertificates/?mode=replace_all" "$work/mid1.xml" </dev/null >"$work/t.write" 2>&1 3>&- 4>&- &
      writerPid=$!
      awaitFile "$work/t.hold"
      mv "$work/private/ROOT/..journals" "$work/private/ROOT/..journals-moved"
      readsBeside RADKYM_TEST_FOLDER_WAIT_MS=300
      while kill -0 $writerPid 2>/dev/null; do rm -f "$work/t.hold"; sleep 0.05; done
      wait $writerPid 2>/dev/null || true
      what="$what; the writer answered $(statusOf "$work/t.write")"
      if [ "$exportStatus" -eq 0 ]; then
        what="$what; the export stored again: $(restore "$work/t.export")"
        [ "$(namedBy "$work/other1.der")" -eq 0 ] ||
          fault="${fault:+$fault; }the export stored again names the failed request's bytes for $(namedBy "$work/other1.der") roots"
      fi
      rm -rf "$work/private/ROOT/..journals-moved"
    fi
    host get /status/ >/dev/null 2>&1 || true
    verdict replaced-lock-folder $round "$what" "$fault"
    round=$((round + 1))
  done
fi

echo
echo "case: passed / trials"
awk -v unreached="$work/unreached.txt" '
  BEGIN { while ((getline line <unreached) > 0) missed[line]++ }
  {t[$1]++; p[$1] += $2; if (!($1 in o)) { o[$1] = ++n; k[n] = $1 }}
  END {for (i = 1; i <= n; i++) printf "  %s: passed %d of %d%s\n", k[i], p[k[i]], t[k[i]],
    missed[k[i]] ? sprintf(" (%d did not reach their moment)", missed[k[i]]) : ""}' "$work/summary.txt"
if [ -s "$work/refusals.txt" ]; then
  awk '{a += $3; b += $4; d += $5; o += $6; k += $7}
    END {printf "eight-processes: %d answers, %d kills; %d busy refusals (503), %d other refusals or failures (%d: the database is busy)\n", a, k, b, o, d}' \
    "$work/refusals.txt"
fi
[ $failedTrials -eq 0 ]
