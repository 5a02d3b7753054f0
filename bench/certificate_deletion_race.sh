#!/bin/sh
# Certificate deletions beside other processes' writes and reads, three
# radkym-host processes at a time on one database file and one private
# directory. The pattern, for each N in turn: the add of the root cN, a
# merge_all of a new root and of cN (as it was added, or with other bytes
# where RADKYM_RACE_MERGED=other), the deletion of cN, a listing of the
# roots and an export of them. Two layouts (RADKYM_RACE_LAYOUT):
#   processes  three processes that live the whole run, each sending the
#              pattern for every N (the same ids: one's deletion meets
#              another's add, merge and settle); a process settles its own
#              journal as its next request begins
#   queue      one process a request, three at a time, taking the pattern's
#              requests in order; a process settles its journal as it ends
# RADKYM_RACE_WINDOW_MS=W (0) widens the time between the end of each
# request and its host's commit by a drawn 0 to W ms, as a slow disk's
# commit does, through the tests' hold at the step request-ended.
#
#   bench/certificate_deletion_race.sh [BUILD_DIR] [WORK_DIR]
#
# RADKYM_RACE_CYCLES (80 with processes, 240 with queue) is how many N
# there are: 1,200 requests either way. Counted: the deletions answered
# 200 and, once every process has ended and a last start has run, the ids
# cN whose item is gone while their file stays in ROOT/ (only a deletion
# answered 200 takes an item), every other file that no item names, and
# every item whose file does not hold the bytes its witness names. Exits 1
# when any is found. Needs sqlite3, sha256sum, openssl and xargs. Not part
# of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
need_tools sqlite3 openssl sha256sum xargs
work_folder radkym-deletion-race "${2:-}"
layout=${RADKYM_RACE_LAYOUT:-processes}
case $layout in
  processes) cycles=${RADKYM_RACE_CYCLES:-80} ;;
  queue) cycles=${RADKYM_RACE_CYCLES:-240} ;;
  *) echo "RADKYM_RACE_LAYOUT is processes or queue" >&2; exit 2 ;;
esac
window=${RADKYM_RACE_WINDOW_MS:-0}

hexOf() { od -An -v -tx1 "$1" | tr -d ' \n'; }
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/merged.key" \
  -subj "/CN=RadKym Race Root" -days 3650 -outform DER -out "$work/merged.der" 2>/dev/null
added=$(hexOf "$root/tests/kym/data/root-ca.der")
merged=$(hexOf "$work/merged.der")
# The bytes that the merge sends for cN.
case ${RADKYM_RACE_MERGED:-same} in
  same) again=$added ;;
  other) again=$merged ;;
  *) echo "RADKYM_RACE_MERGED is same or other" >&2; exit 2 ;;
esac

mkdir -p "$work/private" "$work/bodies" "$work/answers"
cp -R "$root/platform/host/example-private/ROOT" "$work/private/ROOT"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"
host="$emulator $host --db $work/kym.sqlite --state $work/state.txt"
# RADKYM_RACE_ROOTS (0) roots more, each with its file: the longer a
# listing or an export holds the folder, the more often a settle waits
# for it beside a deletion.
extra=${RADKYM_RACE_ROOTS:-0}
{
  cat "$root/platform/host/data/example-kym.txt"
  awk -v n="$extra" 'BEGIN {for (i = 1; i <= n; i++) printf "prop Root-Certificates r%04d Description string \"root %d\"\n", i, i}'
} >"$work/seed.txt"
i=1
while [ $i -le "$extra" ]; do cp "$root/tests/kym/data/root-ca.der" "$work/private/ROOT/$(printf 'r%04d' $i)"; i=$((i + 1)); done
$host --seed "$work/seed.txt" get /status/ >/dev/null

# The pattern's bodies; the new root of a merge is the process's own.
n=1
while [ $n -le "$cycles" ]; do
  printf '<rootCertificate id="c%d" description="added" data="%s"/>\n' $n "$added" >"$work/bodies/add$n.xml"
  for p in 0 1 2 3; do
    printf '<rootCertificates><rootCertificate id="m%d-%d" description="new" data="%s"/><rootCertificate id="c%d" description="merged" data="%s"/></rootCertificates>\n' \
      $p $n "$merged" $n "$again" >"$work/bodies/merge$p-$n.xml"
  done
  n=$((n + 1))
done
# The requests of the pattern for N, as a request file holds them.
pattern() {  # N PROCESS
  echo "put /rootCertificates/?mode=add $work/bodies/add$1.xml"
  echo "put /rootCertificates/?mode=merge_all $work/bodies/merge$2-$1.xml"
  echo "put /rootCertificates/[@id='c$1']"
  echo "get /rootCertificates/"
  echo "post /importExport/?export_uri=/rootCertificates/&export_mode=all"
}
# Runs the requests of a file in one process, its JSON answers in a file;
# with a window, the process waits at the end of each request, before its
# host commits, for a drawn 0 to WINDOW ms.
cat >"$work/run.sh" <<'RUN'
#!/bin/sh
host=$1 window=$2 requests=$3 answers=$4
if [ "$window" -eq 0 ]; then
  exec $host --json --requests "$requests" </dev/null >"$answers" 2>&1
fi
marker=$answers.held
RADKYM_TEST_JOURNAL_HOLD="request-ended:$marker" $host --json --requests "$requests" </dev/null >"$answers" 2>&1 &
pid=$!
while kill -0 $pid 2>/dev/null; do
  if [ -e "$marker" ]; then
    sleep "$(awk -v r="$(od -An -N2 -tu2 /dev/urandom)" -v w="$window" 'BEGIN {printf "%.3f", r % (w + 1) / 1000}')"
    rm -f "$marker"
  fi
  sleep 0.002
done
wait $pid
RUN
began=$(date +%s)
if [ "$layout" = processes ]; then
  for p in 1 2 3; do
    n=1
    while [ $n -le "$cycles" ]; do pattern $n $p; n=$((n + 1)); done >"$work/process$p.req"
    sh "$work/run.sh" "$host" "$window" "$work/process$p.req" "$work/answers/process$p" &
    eval "process$p=\$!"
  done
  for p in 1 2 3; do eval "wait \$process$p" || true; done
else
  n=1
  while [ $n -le "$cycles" ]; do pattern $n 0; n=$((n + 1)); done >"$work/queue.req"
  # One request of the queue a process: the line's number.
  cat >"$work/one.sh" <<'ONE'
#!/bin/sh
work=$1 host=$2 window=$3 line=$4
sed -n "${line}p" "$work/queue.req" >"$work/answers/q$line.req"
sh "$work/run.sh" "$host" "$window" "$work/answers/q$line.req" "$work/answers/q$line" || true
rm -f "$work/answers/q$line.req"
ONE
  seq 1 "$(wc -l <"$work/queue.req")" | xargs -P 3 -n 1 sh "$work/one.sh" "$work" "$host" "$window"
fi
took=$(($(date +%s) - began))
$host get /status/ >/dev/null 2>&1 || true

# What the database holds of the roots, and what ROOT/ holds.
sqlite3 -separator ' ' "$work/kym.sqlite" "SELECT CAST(i.name AS TEXT), coalesce(CAST(p.value AS TEXT), '-')
  FROM item i LEFT JOIN property p ON p.item = i.id AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
  WHERE CAST(i.db AS TEXT) IN ('Root-Certificates', '++Server-Certificates');" >"$work/items.txt"
(cd "$work/private/ROOT" && find . -mindepth 1 -maxdepth 1 -type f -printf '%P\0' | xargs -0r sha256sum --) |
  awk '{print $2, $1}' >"$work/files.txt"

cat "$work"/answers/* >"$work/answers.txt"
deleted=$(grep "\"request\":\"put /rootCertificates/\[@id=" "$work/answers.txt" | grep -c '"status":200' || true)
# The ids whose item is gone and whose file stayed.
awk -v items="$work/items.txt" '
  BEGIN { while ((getline line <items) > 0) { split(line, f, " "); item[f[1]] = 1 } }
  $1 ~ /^c[0-9]+$/ && !($1 in item) { print $1 }
' "$work/files.txt" >"$work/stayed.txt"
stayed=$(wc -l <"$work/stayed.txt")
# Every file against the items, after the last start.
awk -v items="$work/items.txt" '
  BEGIN { while ((getline line <items) > 0) { split(line, f, " "); witness[f[1]] = f[2] } }
  !($1 in witness) { if ($1 !~ /^c[0-9]+$/) print $1 ": named by no item"; next }
  witness[$1] != "-" && witness[$1] != "sha256:" $2 { print $1 ": other bytes than its witness names" }
' "$work/files.txt" >"$work/problems.txt"
awk -v files="$work/files.txt" '
  BEGIN { while ((getline line <files) > 0) { split(line, f, " "); file[f[1]] = 1 } }
  $2 ~ /^sha256:/ && !($1 in file) { print $1 ": its witness names bytes, no file" }
' "$work/items.txt" >>"$work/problems.txt"
[ ! -d "$work/private/ROOT/..journals" ] || [ -z "$(ls -A "$work/private/ROOT/..journals")" ] ||
  echo "ROOT/..journals: $(ls -A "$work/private/ROOT/..journals" | tr '\n' ' ')left" >>"$work/problems.txt"

# The statuses that the requests of a kind answered (a read's "shown", or
# "failed" when it answers an error).
statuses() {  # PREFIX
  awk -v prefix="\"request\":\"$1" '
    index($0, prefix) == 0 { next }
    match($0, /"status":[0-9]+/) { n[substr($0, RSTART + 9, RLENGTH - 9)]++; next }
    /"error"/ { n["failed"]++; next }
    { n["shown"]++ }
    END { for (k in n) printf "%s%s x%d", (c++ ? ", " : ""), k, n[k] }' "$work/answers.txt"
}
requests=$((cycles * 5))
[ "$layout" = queue ] || requests=$((requests * 3))
echo "$(grep -c '"request"' "$work/answers.txt") answers to $requests requests, 3 processes at a time ($layout, $extra roots more$( [ "$window" -eq 0 ] || echo ", commits 0-$window ms late")), in $took s; the merge sends cN with ${RADKYM_RACE_MERGED:-same} bytes"
echo "  add: $(statuses 'put /rootCertificates/?mode=add')"
echo "  merge_all: $(statuses 'put /rootCertificates/?mode=merge_all')"
echo "  deletion: $(statuses "put /rootCertificates/[@id=")"
echo "  listing: $(statuses 'get /rootCertificates/')"
echo "  export: $(statuses 'post /importExport/')"
echo "deletions answered 200: $deleted; ids whose item is gone while their file stayed: $stayed$( [ "$stayed" -eq 0 ] || printf ' (%s)' "$(tr '\n' ' ' <"$work/stayed.txt")")"
echo "files or items that do not go with the database: $(wc -l <"$work/problems.txt")"
head -n 10 "$work/problems.txt" | sed 's/^/  /'
[ "$stayed" -eq 0 ] && [ ! -s "$work/problems.txt" ]
