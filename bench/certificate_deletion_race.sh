#!/bin/sh
# Certificate deletions beside other processes' writes and reads: a queue
# of requests, each run by a radkym-host process of its own, three at a
# time on one database file and one private directory. For each N in turn:
# the add of the root cN, a merge_all of a new root mN and of cN (as it was
# added, or with other bytes where RADKYM_RACE_MERGED=other), the deletion
# of cN, a listing of the roots and an export of them.
# Neighbours in the queue run at once, so the requests of one N meet those
# of the next and the reads of the last.
#
#   bench/certificate_deletion_race.sh [BUILD_DIR] [WORK_DIR]
#
# RADKYM_RACE_CYCLES (240) is how many N there are (five requests each).
# Counted: the deletions answered 200, those among them whose item is gone
# from the database while its file stays in ROOT/ (no item names it), and,
# after a last start, every file that no item names and every item whose
# file does not hold the bytes its witness names. Exits 1 when a deletion
# answered 200 left its file, or when any file or item does not go with the
# database. Needs sqlite3, sha256sum, openssl and xargs. Not part of the
# tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
for tool in sqlite3 openssl sha256sum xargs; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
work_folder radkym-deletion-race "${2:-}"
cycles=${RADKYM_RACE_CYCLES:-240}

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
$host --seed "$root/platform/host/data/example-kym.txt" get /status/ >/dev/null

# The queue: one line a request, "N KIND".
n=1
while [ $n -le "$cycles" ]; do
  printf '<rootCertificate id="c%d" description="added" data="%s"/>\n' $n "$added" >"$work/bodies/add$n.xml"
  printf '<rootCertificates><rootCertificate id="m%d" description="new" data="%s"/><rootCertificate id="c%d" description="merged" data="%s"/></rootCertificates>\n' \
    $n "$merged" $n "$again" >"$work/bodies/merge$n.xml"
  for kind in add merge delete list export; do echo "$n $kind"; done
  n=$((n + 1))
done >"$work/queue.txt"

cat >"$work/one.sh" <<'ONE'
#!/bin/sh
# One request of the queue: N KIND; its JSON answer in answers/KIND.N.
work=$1 host=$2 n=$3 kind=$4
case $kind in
  add) set -- put "/rootCertificates/?mode=add" "$work/bodies/add$n.xml" ;;
  merge) set -- put "/rootCertificates/?mode=merge_all" "$work/bodies/merge$n.xml" ;;
  delete) set -- put "/rootCertificates/[@id='c$n']" ;;
  list) set -- get /rootCertificates/ ;;
  *) set -- post "/importExport/?export_uri=/rootCertificates/&export_mode=all" ;;
esac
$host --json "$@" </dev/null >"$work/answers/$kind.$n" 2>&1 || true
ONE
began=$(date +%s)
xargs -P 3 -L 1 sh "$work/one.sh" "$work" "$host" <"$work/queue.txt"
took=$(($(date +%s) - began))
$host get /status/ >/dev/null 2>&1 || true

# What the database holds of the roots, and what ROOT/ holds.
sqlite3 -separator ' ' "$work/kym.sqlite" "SELECT CAST(i.name AS TEXT), coalesce(CAST(p.value AS TEXT), '-')
  FROM item i LEFT JOIN property p ON p.item = i.id AND CAST(p.name AS TEXT) = 'CertificateFileWitness'
  WHERE CAST(i.db AS TEXT) IN ('Root-Certificates', '++Server-Certificates');" >"$work/items.txt"
(cd "$work/private/ROOT" && find . -mindepth 1 -maxdepth 1 -type f -printf '%P\0' | xargs -0r sha256sum --) |
  awk '{print $2, $1}' >"$work/files.txt"

deleted=0
stayed=0
: >"$work/stayed.txt"
n=1
while [ $n -le "$cycles" ]; do
  if grep -q '"status":200' "$work/answers/delete.$n" && ! grep -q '"error"' "$work/answers/delete.$n"; then
    deleted=$((deleted + 1))
    if ! grep -q "^c$n " "$work/items.txt" && [ -e "$work/private/ROOT/c$n" ]; then
      stayed=$((stayed + 1))
      echo "c$n" >>"$work/stayed.txt"
    fi
  fi
  n=$((n + 1))
done
# Every file against the items, after the last start.
awk -v items="$work/items.txt" '
  BEGIN { while ((getline line <items) > 0) { split(line, f, " "); witness[f[1]] = f[2] } }
  !($1 in witness) { print $1 ": named by no item"; next }
  witness[$1] != "-" && witness[$1] != "sha256:" $2 { print $1 ": other bytes than its witness names" }
' "$work/files.txt" >"$work/problems.txt"
awk -v files="$work/files.txt" '
  BEGIN { while ((getline line <files) > 0) { split(line, f, " "); file[f[1]] = 1 } }
  $2 ~ /^sha256:/ && !($1 in file) { print $1 ": its witness names bytes, no file" }
' "$work/items.txt" >>"$work/problems.txt"
[ ! -d "$work/private/.ROOT-journal" ] || [ -z "$(ls -A "$work/private/.ROOT-journal")" ] ||
  echo ".ROOT-journal: $(ls -A "$work/private/.ROOT-journal" | tr '\n' ' ')left" >>"$work/problems.txt"

# A write's status; a read's "shown", or "failed" when it answers an error.
statuses() {
  for answer in "$work"/answers/"$1".*; do
    if grep -q '"status":' "$answer"; then sed -n 's/.*"status":\([0-9]*\).*/\1/p' "$answer" | head -n 1
    elif grep -q '"error"' "$answer"; then echo failed
    else echo shown; fi
  done | sort | uniq -c | awk '{printf "%s%s x%s", (NR > 1 ? ", " : ""), $2, $1}'
}
echo "$((cycles * 5)) requests, 3 at a time, in $took s (the merge sends cN with ${RADKYM_RACE_MERGED:-same} bytes)"
for kind in add merge delete list export; do echo "  $kind: $(statuses $kind)"; done
echo "deletions answered 200: $deleted; of them, file left with the item gone: $stayed$( [ "$stayed" -eq 0 ] || printf ' (%s)' "$(tr '\n' ' ' <"$work/stayed.txt")")"
echo "files or items that do not go with the database: $(wc -l <"$work/problems.txt")"
head -n 10 "$work/problems.txt" | sed 's/^/  /'
[ "$stayed" -eq 0 ] && [ ! -s "$work/problems.txt" ]
