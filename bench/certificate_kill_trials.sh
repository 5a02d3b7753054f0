#!/bin/sh
# kill -9 in every request that changes certificate files, and what the
# next start of radkym-host leaves: every file that a stored item names
# holds the bytes that go with the database as it stands (the witness that
# the item carries, or the stored bytes for an item written before
# witnesses), the operator's files (a file, a link to it and a folder of
# its own in ROOT) are as they were, no file is left that no item names, no
# journal stays, and a read of each collection exits 0. Two parts
# (RADKYM_TRIALS_PARTS, "moments steps" by default):
#
# moments: each road is killed at RADKYM_TRIALS_MOMENTS (20) moments spread
#   evenly over the time that an uninterrupted request takes (the least of
#   RADKYM_TRIALS_SPAN_RUNS (3) runs, each answering as the road expects; a
#   run that ends before its kill is made again, RADKYM_TRIALS_TRIES (5)
#   times at most), and once more at the end of the library's request,
#   before the host keeps it (RADKYM_HOST_TEST_END_BEFORE_COMMIT); the
#   counts say how many kills found the request inside its change (its
#   journal holding something). On RADKYM_TRIALS_CERTIFICATES
#   (1500) stored roots (a tenth as many server certificates). Roads: a
#   single add, replace and delete, both merges, delete_all, the empty
#   replace_all and a failing and a succeeding replace_all, on the
#   provider's own URL and through /importExport/, for root and for server
#   certificates, and the replace_all of a backup equal to what is stored
#   (the roots' own export) on both roads, over the roots as stored and
#   over the roots stored again with their witnesses.
# steps: a kill at each file-system step of a journal's life. The preload
#   library bench/fsStepShim.c lists the steps (mkdir, open to write,
#   write, rename, link, unlink, rmdir, flock, close ...) that an
#   uninterrupted request takes in the private directory; then, for each
#   step N, the request is killed just before N and a start follows. At
#   RADKYM_TRIALS_SECOND_POINTS (3) of these kills, spread evenly over the
#   request's steps, and after its last step, that start is killed too at
#   each of its own steps, and a last start follows. Roads: add, replace,
#   delete, merge_all, a succeeding and a failing replace_all, delete_all,
#   the import's replace_all, the replace_all of a backup equal to what is
#   stored on both roads (as in moments), and a start that settles the
#   journal of a replace_all killed before the host kept it. On
#   RADKYM_TRIALS_STEP_CERTIFICATES (8) stored roots;
#   RADKYM_TRIALS_STEP_EVERY (1) takes every so many steps only (the last
#   always). Needs a build without sanitizers (build/host, build/i386): the
#   script builds the library's target there when it is missing.
#
#   bench/certificate_kill_trials.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/native (under the emulator that its
# toolchain file names, when it has one); the steps part skips a sanitized
# build. RADKYM_TRIALS_ROADS limits the roads to those whose name it
# matches (an extended regular expression, as grep -E takes it). Prints one
# line per failed trial (every trial with RADKYM_TRIALS_VERBOSE=1), a count
# per road and a total; exits 1 when any trial left a file that does not go
# with the database, and when any run cannot reach the moment that its trial
# names (NOT REACHED: an uninterrupted run that is refused or answers
# otherwise than its road expects, a kill that never ended the process, a
# step kill that found fewer steps), which is then no trial. Needs sqlite3, sha256sum and openssl. Not part of the
# tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
command -v sqlite3 >/dev/null || { echo "needs sqlite3" >&2; exit 2; }
command -v openssl >/dev/null || { echo "needs openssl" >&2; exit 2; }
work_folder radkym-kill "${2:-}"
parts=${RADKYM_TRIALS_PARTS:-moments steps}
moments=${RADKYM_TRIALS_MOMENTS:-20}
only=${RADKYM_TRIALS_ROADS:-}
verbose=${RADKYM_TRIALS_VERBOSE:-}
stepEvery=${RADKYM_TRIALS_STEP_EVERY:-1}
secondPoints=${RADKYM_TRIALS_SECOND_POINTS:-3}

# --- the bytes ------------------------------------------------------------------------
der=$root/tests/kym/data/root-ca.der
p12=$root/tests/kym/data/server-modern.p12
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -subj "/CN=RadKym Other Root" -days 3650 \
  -outform DER -out "$work/other.der" 2>/dev/null
hexOf() { od -An -v -tx1 "$1" | tr -d ' \n'; }
otherHex=$(hexOf "$work/other.der")
serverHex=$(hexOf "$p12")
derSum=$(sha256sum <"$der" | cut -c1-64)
p12Sum=$(sha256sum <"$p12" | cut -c1-64)

# --- a stored state and its bodies: COUNT roots, a tenth as many server
# certificates, and the operator's file, link and folder in ROOT ------------------------
store() {  # DIR COUNT
  dir=$1
  n=$2
  m=$((n / 10 + 1))
  rm -rf "$dir"
  mkdir -p "$dir/ROOT"
  awk -v n="$n" -v m="$m" 'BEGIN {
    for (i = 1; i <= n; i++) printf "prop Root-Certificates r%05d Description string \"root %d\"\n", i, i
    for (i = 1; i <= m; i++) printf "item ++Server-Certificates s%04d\n", i }' >"$dir/seed.txt"
  i=1
  while [ $i -le "$n" ]; do cp "$der" "$dir/ROOT/$(printf 'r%05d' $i)"; i=$((i + 1)); done
  i=1
  while [ $i -le "$m" ]; do cp "$p12" "$dir/ROOT/$(printf 's%04d' $i)"; i=$((i + 1)); done
  printf "the operator's notes" >"$dir/ROOT/notes"
  chmod 0640 "$dir/ROOT/notes"
  ln -s notes "$dir/ROOT/notes-link"
  mkdir "$dir/ROOT/operator"
  printf "the operator's own" >"$dir/ROOT/operator/file"
  $emulator "$host" --db "$dir/stored.sqlite" --seed "$dir/seed.txt" get /status/ >/dev/null
  # Roots: the first half rewritten with other bytes, the second half left
  # out, and as many new ones; "refused" ends the body in a record that the
  # provider refuses.
  roots() {  # REFUSED(0/1) FROM TO
    awk -v hex="$otherHex" -v refused="$1" -v from="$2" -v to="$3" 'BEGIN {
      print "<rootCertificates>"
      for (i = from; i <= to; i++) printf "<rootCertificate id=\"r%05d\" description=\"rewritten\" data=\"%s\"/>\n", i, hex
      if (refused) print "<rootCertificate id=\"refused\" data=\"zz\"/>"
      print "</rootCertificates>" }'
  }
  roots 1 1 $((n / 2)) >"$dir/failing.xml"
  roots 0 1 $((n / 2)) >"$dir/succeeding.xml"
  roots 0 $((n / 2 + 1)) $((n * 3 / 2)) >"$dir/merged.xml"
  roots 0 $((n + 1)) $((n * 3 / 2)) >"$dir/new.xml"
  echo "<rootCertificates/>" >"$dir/empty.xml"
  printf '<rootCertificate id="r00001" description="rewritten" data="%s"/>\n' "$otherHex" >"$dir/one.xml"
  printf '<rootCertificate id="r99999" description="rewritten" data="%s"/>\n' "$otherHex" >"$dir/added.xml"
  awk -v m="$m" -v hex="$serverHex" 'BEGIN {
    print "<serverCertificates>"
    for (i = 1; i <= m; i += 2) printf "<serverCertificate id=\"s%04d\" data=\"%s\" cleartextPassword=\"secret\"/>\n", i, hex
    print "</serverCertificates>" }' >"$dir/servers.xml"
  # A backup equal to what is stored (the roots' own export) beside two
  # states it meets: "unwitnessed", the roots as stored (written before
  # witnesses), and "witnessed", the roots stored again by the import of
  # that backup, so that each carries its witness.
  for laid in unwitnessed witnessed; do
    mkdir "$dir/$laid"
    cp -a "$dir/ROOT" "$dir/stored.sqlite" "$dir/$laid/"
    printf 'privateDir %s/%s/\n' "$dir" "$laid" >"$dir/$laid/state.txt"
    laidHost() { $emulator "$host" --db "$dir/$laid/stored.sqlite" --state "$dir/$laid/state.txt" "$@"; }
    laidHost post "${export}/rootCertificates/&export_mode=all" >"$dir/$laid/backup.xml"
    [ "$laid" = unwitnessed ] ||
      laidHost put "${import}/rootCertificates/&import_mode=replace_all" "$dir/$laid/backup.xml" >/dev/null
    laidHost post "${export}/rootCertificates/&export_mode=all" >"$dir/$laid/stored.xml"
    want=$n
    [ "$laid" = witnessed ] || want=0
    witnesses=$(sqlite3 "$dir/$laid/stored.sqlite" "SELECT count(*) FROM property WHERE CAST(name AS TEXT) = 'CertificateFileWitness';")
    rm -rf "$dir/$laid/ROOT/..journals"
    if ! cmp -s "$dir/$laid/backup.xml" "$dir/$laid/stored.xml" || [ "$witnesses" -ne "$want" ]; then
      echo "the $laid state with its backup cannot be laid (the import of its own export changed it, or left $witnesses witnesses)" >&2
      exit 2
    fi
  done
}
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"
import="/importExport/?import_uri="
export="/importExport/?export_uri="

# The trial's private directory and database, as the stored state DIR holds
# them.
fresh() {  # DIR
  rm -rf "$work/private" "$work/kym.sqlite" "$work/kym.sqlite-wal" "$work/kym.sqlite-shm"
  mkdir -p "$work/private"
  cp -a "$1/ROOT" "$work/private/ROOT"
  cp "$1/stored.sqlite" "$work/kym.sqlite"
  stored=$1
  # A state stored with its backup: the export must stay that backup.
  backup=
  [ ! -f "$1/backup.xml" ] || backup=$1/backup.xml
}
# The trial's state kept aside, and laid again.
snapshot() {
  rm -rf "$work/snap"
  mkdir -p "$work/snap"
  # A killed process's committed pages may still be in the write-ahead log.
  cp -a "$work/private" "$work"/kym.sqlite* "$work/snap/"
}
restore() {
  rm -rf "$work/private" "$work/kym.sqlite" "$work/kym.sqlite-wal" "$work/kym.sqlite-shm"
  cp -a "$work/snap/private" "$work/snap"/kym.sqlite* "$work/"
}
seconds() { date +%s.%N; }
host() { $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" "$@"; }

# What the folder holds against the database as it stands, and a read of
# each collection; sets bad (files that do not go with the database, reads
# that fail) and left (files that no item names and journals), naming them
# in bad.txt.
check() {
  sqlite3 -separator ' ' "$work/kym.sqlite" "SELECT CAST(i.db AS TEXT), CAST(i.name AS TEXT), coalesce(CAST(p.value AS TEXT), '-')
    FROM item i LEFT JOIN property p ON p.item = i.id AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
    WHERE CAST(i.db AS TEXT) IN ('Root-Certificates', '++Server-Certificates');" >"$work/items.txt"
  (cd "$work/private/ROOT" && find . -mindepth 1 -maxdepth 1 -type f -printf '%P\0' | xargs -0r sha256sum --) |
    awk '{print $2, $1}' >"$work/now.sums"
  awk -v now="$work/now.sums" -v der="$derSum" -v p12="$p12Sum" '
    BEGIN { while ((getline line <now) > 0) { split(line, f, " "); file[f[1]] = f[2] } }
    {
      named[$2] = 1
      want = $3
      if (want == "-") want = $1 == "++Server-Certificates" ? p12 : der
      else if (want == "none") { if ($2 in file) print "bad " $2; next }
      else sub(/^sha256:/, "", want)
      if (!($2 in file) || file[$2] != want) print "bad " $2
    }
    END { for (n in file) if (!(n in named) && n != "notes") print "left " n }' "$work/items.txt" >"$work/verdict.txt"
  cmp -s "$work/private/ROOT/notes" "$stored/ROOT/notes" || echo "bad notes" >>"$work/verdict.txt"
  [ "$(stat -c %a "$work/private/ROOT/notes" 2>/dev/null)" = 640 ] || echo "bad notes' mode" >>"$work/verdict.txt"
  [ "$(readlink "$work/private/ROOT/notes-link" 2>/dev/null)" = notes ] || echo "bad notes-link" >>"$work/verdict.txt"
  cmp -s "$work/private/ROOT/operator/file" "$stored/ROOT/operator/file" || echo "bad operator/file" >>"$work/verdict.txt"
  (cd "$work/private/ROOT" && find . -mindepth 1 -maxdepth 1 ! -type f -printf '%P\n') | grep -vx -e notes-link -e operator |
    sed 's/^/left /' >>"$work/verdict.txt" || true
  (cd "$work/private" && find ROOT/..journals -mindepth 1 2>/dev/null) | sed 's/^/left /' >>"$work/verdict.txt" || true
  host get /rootCertificates/ get /serverCertificates/ >/dev/null 2>"$work/read.err" ||
    echo "bad a read of the certificates exits 1: $(head -c 200 "$work/read.err" | tr '\n' ' ')" >>"$work/verdict.txt"
  if [ -n "$backup" ]; then
    host post "${export}/rootCertificates/&export_mode=all" >"$work/export.xml" 2>/dev/null || true
    cmp -s "$work/export.xml" "$backup" || echo "bad the export is not the backup equal to what was stored" >>"$work/verdict.txt"
  fi
  bad=$(grep -c '^bad ' "$work/verdict.txt" || true)
  left=$(grep -c '^left ' "$work/verdict.txt" || true)
}
# One trial's line (LOST when a file does not go with the database, LEFT
# when only a file or journal stays); held counts the trials that held.
judge() {  # ROAD WHAT
  check
  trials=$((trials + 1))
  if [ "$bad" -eq 0 ] && [ "$left" -eq 0 ]; then
    held=$((held + 1))
    [ -z "$verbose" ] || printf '%-28s %s: held\n' "$1" "$2"
  else
    word=LEFT
    [ "$bad" -eq 0 ] || word=LOST
    printf '%-28s %s: files not going with the database %d, left %d: %s (%s)\n' "$1" "$2" "$bad" "$left" "$word" \
      "$(sed 's/^[a-z]* //' "$work/verdict.txt" | head -n 6 | tr '\n' ' ')"
  fi
}

: >"$work/summary.txt"
wanted() { [ -z "$only" ] || printf '%s\n' "$1" | grep -Eq -- "$only"; }
# A run that cannot reach the moment that its trial names (refused, ended
# before its kill, a step list that changed) is no trial: it is named and
# fails the script.
: >"$work/unreached.txt"
unreachable() {  # ROAD CAUSE
  printf '%-28s %s: NOT REACHED\n' "$1" "$2"
  echo "$partName $1" >>"$work/unreached.txt"
}
# The status of the first request that a JSON output answers ("none" when
# the request was not run; a read that answered a body counts as 200), and
# whether it is the one expected: 200 with no error, or "refused", any
# other status.
answerOf() {
  sed -n 's/.*"status":\([0-9]*\).*/\1/p; s/.*"hresult":"0x00000000","contentType".*/200/p' "$1" | head -n 1 | grep . || echo none
}
answers() {  # ANSWER EXPECTED [JSON]
  case $2 in
    200) [ "$1" = 200 ] && ! grep -q '"error"' "${3:-$work/t.answer}" ;;
    *) [ "$1" != none ] && [ "$1" != 200 ] ;;
  esac
}

# --- moments ----------------------------------------------------------------------------
if printf '%s\n' $parts | grep -qx moments; then
  partName=moments
  store "$work/big" "${RADKYM_TRIALS_CERTIFICATES:-1500}"
  # NAME|URL|BODY[|STATE], as in steps below.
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
server-delete_all|/serverCertificates/?mode=delete_all|
equal-replace_all|/rootCertificates/?mode=replace_all|backup.xml|witnessed
import-equal-replace_all|${import}/rootCertificates/&import_mode=replace_all|backup.xml|witnessed
unwitnessed-equal-replace_all|/rootCertificates/?mode=replace_all|backup.xml|unwitnessed
unwitnessed-import-equal-replace_all|${import}/rootCertificates/&import_mode=replace_all|backup.xml|unwitnessed"
  # The request with its answer as JSON in t.answer; ENDING "kill" ends
  # it before the host keeps it.
  request() {  # URL BODY [ENDING]
    set -- "$1" "${2:+$stored/$2}" "${3:-}"
    if [ -n "$3" ]; then
      RADKYM_HOST_TEST_END_BEFORE_COMMIT=$3 host --json put "$1" ${2:+"$2"} >"$work/t.answer" 2>"$work/t.err"
    else
      host --json put "$1" ${2:+"$2"} >"$work/t.answer" 2>"$work/t.err"
    fi
  }
  printf '%s\n' "$roads" >"$work/roads.txt"
  while IFS='|' read -r name url body laid; do
    wanted "$name" || continue
    from=$work/big${laid:+/$laid}
    # What the uninterrupted request must answer: a body with a refused
    # record fails, every other request is done.
    case $name in *failing*) expected=refused ;; *) expected=200 ;; esac
    # Its span: the least of RADKYM_TRIALS_SPAN_RUNS (3) uninterrupted
    # runs, each of which must answer as the road expects.
    span=
    run=1
    while [ $run -le "${RADKYM_TRIALS_SPAN_RUNS:-3}" ]; do
      fresh "$from"
      start=$(seconds)
      status=0
      request "$url" "$body" </dev/null || status=$?
      took=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN {printf "%.3f", b - a}')
      answered=$(answerOf "$work/t.answer")
      if ! answers "$answered" "$expected"; then
        unreachable "$name" "its uninterrupted run (exit $status) answered $answered, not $expected: $(head -c 200 "$work/t.err" | tr '\n' ' ')"
        span=
        break
      fi
      span=$(awk -v a="${span:-$took}" -v b="$took" 'BEGIN {printf "%.3f", a < b ? a : b}')
      run=$((run + 1))
    done
    [ -n "$span" ] || continue
    held=0
    trials=0
    reached=0
    inChange=0
    retried=0
    k=1
    while [ $k -le $((moments + 1)) ]; do
      status=0
      if [ $k -le "$moments" ]; then
        delay=$(awk -v s="$span" -v k="$k" -v n="$moments" 'BEGIN {printf "%.3f", s * k / (n + 1)}')
        moment="killed at $delay s"
        # A run that ended before its kill (a loaded machine runs faster
        # or slower) is no trial: it is run again, RADKYM_TRIALS_TRIES (5)
        # times at most.
        try=1
        while :; do
          fresh "$from"
          if [ -n "$body" ]; then
            $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" put "$url" "$stored/$body" >/dev/null 2>&1 &
          else
            $emulator "$host" --db "$work/kym.sqlite" --state "$work/state.txt" put "$url" >/dev/null 2>&1 &
          fi
          pid=$!
          sleep "$delay"
          kill -9 "$pid" 2>/dev/null || true
          status=0
          wait "$pid" 2>/dev/null || status=$?
          [ "$status" -ne 137 ] && [ "$try" -lt "${RADKYM_TRIALS_TRIES:-5}" ] || break
          try=$((try + 1))
          retried=$((retried + 1))
        done
      else
        fresh "$from"
        moment="killed at the end, before the host keeps it"
        request "$url" "$body" kill </dev/null || status=$?
      fi
      # Only a process that the kill ended reached its moment (a finished
      # one is reaped by wait, so a kill that came late still succeeds).
      if [ "$status" -ne 137 ]; then
        unreachable "$name" "$moment: the request was not killed (exit $status)"
        k=$((k + 1))
        continue
      fi
      reached=$((reached + 1))
      # Inside the request's change: its journal holds something.
      if [ -n "$(find "$work/private/ROOT/..journals" -mindepth 1 2>/dev/null | head -n 1)" ]; then
        inChange=$((inChange + 1))
        moment="$moment, inside its change"
      fi
      # The next start, with a read.
      host get /status/ >/dev/null 2>&1 || true
      judge "$name" "$moment"
      k=$((k + 1))
    done
    echo "moments $name $held $trials ${span}s,_${retried}_runs_again $reached $inChange" >>"$work/summary.txt"
  done <"$work/roads.txt"
fi

# --- steps ------------------------------------------------------------------------------
sanitized=$(sed -n 's/^RADKYM_SANITIZE:BOOL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if printf '%s\n' $parts | grep -qx steps && [ "$sanitized" = ON ]; then
  echo "steps: skipped, $build is sanitized (take build/host or build/i386)" >&2
elif printf '%s\n' $parts | grep -qx steps; then
  partName=steps
  shim=$build/bench/libradkym_fs_step_shim.so
  [ -f "$shim" ] || cmake --build "$build" --target radkym_fs_step_shim >/dev/null
  # The preload reaches the emulated process, not the emulator.
  if [ -n "$emulator" ]; then preloaded="$emulator -E LD_PRELOAD=$shim"; else preloaded="env LD_PRELOAD=$shim"; fi
  store "$work/small" "${RADKYM_TRIALS_STEP_CERTIFICATES:-8}"
  # NAME|URL|BODY[|STATE]: a STATE of store's lays the roots as it holds
  # them, and BODY is then its backup; a URL "start" is a start (a read of
  # the status) after a replace_all killed before the host kept it.
  roads="add|/rootCertificates/?mode=add|added.xml
replace|/rootCertificates/mode=replace&child=[@id='r00001']|one.xml
delete|/rootCertificates/[@id='r00001']|
merge_all|/rootCertificates/?mode=merge_all|merged.xml
replace_all|/rootCertificates/?mode=replace_all|succeeding.xml
failing-replace_all|/rootCertificates/?mode=replace_all|failing.xml
delete_all|/rootCertificates/?mode=delete_all|
import-replace_all|${import}/rootCertificates/&import_mode=replace_all|succeeding.xml
equal-replace_all|/rootCertificates/?mode=replace_all|backup.xml|witnessed
import-equal-replace_all|${import}/rootCertificates/&import_mode=replace_all|backup.xml|witnessed
unwitnessed-equal-replace_all|/rootCertificates/?mode=replace_all|backup.xml|unwitnessed
unwitnessed-import-equal-replace_all|${import}/rootCertificates/&import_mode=replace_all|backup.xml|unwitnessed
start-settle|start|"
  # The host preloaded: killed just before step AT (0: not), its steps
  # listed in LOG, its answers as JSON in t.answer and its exit status in
  # stepStatus.
  stepped() {  # AT LOG ARGUMENTS...
    at=$1
    log=$2
    shift 2
    rm -f "$log"
    stepStatus=0
    RADKYM_FS_STEP_UNDER=$work/private RADKYM_FS_STEP_AT=$at RADKYM_FS_STEP_LOG=$log \
      $preloaded "$host" --db "$work/kym.sqlite" --state "$work/state.txt" --json "$@" </dev/null \
      >"$work/t.answer" 2>"$work/t.err" || stepStatus=$?
  }
  # Whether the run just made was killed just before step N: ended by the
  # kill, with N steps listed. Names the run that was not.
  killedAt() {  # ROAD WHAT N LOG
    [ "$stepStatus" -eq 137 ] && [ "$(stepsOf "$4")" -eq "$3" ] && return 0
    unreachable "$1" "$2: the run ended after $(stepsOf "$4") steps, exit $stepStatus: $(head -c 160 "$work/t.err" | tr '\n' ' ')"
    return 1
  }
  stepsOf() { [ -f "$1" ] && wc -l <"$1" | tr -d ' ' || echo 0; }
  # The road's request (after its own preparation), killed at AT. False,
  # naming the cause, when the preparation did not reach its moment.
  road() {  # NAME URL BODY AT LOG
    name_=$1
    shift
    if [ "$1" = start ]; then
      killed=0
      RADKYM_HOST_TEST_END_BEFORE_COMMIT=kill host put "/rootCertificates/?mode=replace_all" "$stored/succeeding.xml" \
        </dev/null >/dev/null 2>&1 || killed=$?
      if [ "$killed" -ne 137 ] || [ -z "$(find "$work/private/ROOT/..journals" -mindepth 1 2>/dev/null | head -n 1)" ]; then
        unreachable "$name_" "the replace_all to settle was not killed before the host kept it, or left no journal (exit $killed)"
        return 1
      fi
      stepped "$3" "$4" get /status/
    elif [ -n "$2" ]; then
      stepped "$3" "$4" put "$1" "$stored/$2"
    else
      stepped "$3" "$4" put "$1"
    fi
  }
  # Step N of a list in words.
  stepName() { sed -n "${2}p" "$1" | cut -d' ' -f2- | sed "s|$work/private/||g"; }
  printf '%s\n' "$roads" >"$work/roads.txt"
  while IFS='|' read -r name url body laid; do
    wanted "steps-$name" || wanted "$name" || continue
    from=$work/small${laid:+/$laid}
    case $name in *failing*) expected=refused ;; *) expected=200 ;; esac
    fresh "$from"
    road "$name" "$url" "$body" 0 "$work/steps.log" || continue
    count=$(stepsOf "$work/steps.log")
    answered=$(answerOf "$work/t.answer")
    if [ "$stepStatus" -eq 137 ] || ! answers "$answered" "$expected" || [ "$count" -lt 1 ]; then
      unreachable "$name" "its uninterrupted run (exit $stepStatus, $count steps) answered $answered, not $expected: $(head -c 200 "$work/t.err" | tr '\n' ' ')"
      continue
    fi
    cp "$work/steps.log" "$work/steps-$name.log"
    held=0
    trials=0
    secondHeld=0
    secondTrials=0
    secondAt=$(awk -v c="$count" -v p="$secondPoints" 'BEGIN {for (k = 1; k <= p; k++) printf " %d", int(k * c / (p + 1)); print " " c " "}')
    n=1
    while [ $n -le "$count" ]; do
      if [ $((n % stepEvery)) -ne 0 ] && [ $n -ne "$count" ] && [ $n -ne 1 ]; then n=$((n + 1)); continue; fi
      what="killed before step $n of $count ($(stepName "$work/steps-$name.log" $n))"
      fresh "$from"
      if ! road "$name" "$url" "$body" "$n" "$work/killed.log" || ! killedAt "$name" "$what" "$n" "$work/killed.log"; then
        n=$((n + 1))
        continue
      fi
      snapshot
      # The next start, its steps listed.
      stepped 0 "$work/start.log" get /status/
      judge "$name" "$what, then a start"
      if printf "%s" "$secondAt" | grep -q " $n "; then
        starts=$(stepsOf "$work/start.log")
        cp "$work/start.log" "$work/start-steps.log"
        saved=$held/$trials
        held=0
        trials=0
        m=1
        while [ $m -le "$starts" ]; do
          restore
          stepped "$m" "$work/killed.log" get /status/
          whatStart="$what, the start killed before its step $m of $starts ($(stepName "$work/start-steps.log" $m))"
          if killedAt "$name" "$whatStart" "$m" "$work/killed.log"; then
            host get /status/ >/dev/null 2>&1 || true
            judge "$name" "$whatStart, a start"
          fi
          m=$((m + 1))
        done
        secondHeld=$((secondHeld + held))
        secondTrials=$((secondTrials + trials))
        held=${saved%/*}
        trials=${saved#*/}
      fi
      n=$((n + 1))
    done
    echo "steps $name $held $trials ${count}_steps" >>"$work/summary.txt"
    echo "steps-then-start $name $secondHeld $secondTrials -" >>"$work/summary.txt"
  done <"$work/roads.txt"
fi

echo
echo "part road: trials held / trials reached (an uninterrupted request takes; moments: kills inside its change)"
total=0
failedTrials=0
while read -r part name held trials span reached inChange; do
  extra=
  [ -z "${inChange:-}" ] || extra=", $inChange of $reached inside its change"
  missed=$(grep -cx -- "$part $name" "$work/unreached.txt" || true)
  [ "$part" = steps ] || [ "$part" = moments ] || missed=0
  [ "$missed" -eq 0 ] || extra="$extra, $missed NOT REACHED"
  printf '  %-16s %-30s %d / %d (%s%s)\n' "$part" "$name" "$held" "$trials" "$(echo "$span" | tr '_' ' ')" "$extra"
  total=$((total + trials))
  failedTrials=$((failedTrials + trials - held))
done <"$work/summary.txt"
unreached=$(wc -l <"$work/unreached.txt")
echo "$((total - failedTrials)) of $total trials held; $unreached runs did not reach the moment that they name"
[ "$unreached" -eq 0 ] || sort "$work/unreached.txt" | uniq -c | sed 's/^ */  not reached: /'
[ $failedTrials -eq 0 ] && [ "$unreached" -eq 0 ]
