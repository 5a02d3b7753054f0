#!/bin/sh
# The instructions that radkym-host runs for an add of one root certificate
# and for the listing of the collection while the certificate folder holds,
# beside the one item's file, N files that no item names, counted by
# callgrind, for two builds side by side. Both start from the same stored
# state: one item with its witness, written by a first add through the same
# build, then the N other files put in its folder. A run without a request
# (a liveness read) is taken off, so that what is counted is the request.
# Prints each build's counts and the second's as a ratio of the first's.
#
# With RADKYM_FIGURES_KIND set, the N are items ahead of that one in key
# order, stored through the same build by one merge_all:
#   nobytes     stored without bytes (data="")
#   missing     stored with bytes, their files then removed
#   otherbytes  stored with bytes, their files then holding other bytes
#
#   bench/certificate_folder_counts.sh OLD_BUILD_DIR NEW_BUILD_DIR [N ...]
#
# Build dirs of native builds without the sanitizers (Release), as
#   cmake -S . -B build/perf -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/perf --target radkym-host radKym
# Without N, RADKYM_FIGURES_FILES ("5000 20000") lists them. Needs valgrind
# and about 10 MiB under $TMPDIR per 1000 files. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,23p' "$0" >&2; exit 2; }
kind=${RADKYM_FIGURES_KIND:-others}
case $kind in others | nobytes | missing | otherbytes) ;; *) echo "unknown RADKYM_FIGURES_KIND $kind" >&2; exit 2 ;; esac
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 2; }
old=$1
new=$2
shift 2
[ $# -gt 0 ] || set -- ${RADKYM_FIGURES_FILES:-5000 20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/radkym-certificate-folder-counts-XXXXXX")
trap 'rm -rf "$work"' EXIT

der=$root/tests/kym/data/root-ca.der
hex=$(od -An -v -tx1 "$der" | tr -d ' \n')
printf '<rootCertificate id="r0" description="kept" data="%s"/>\n' "$hex" >"$work/first.xml"
printf '<rootCertificate id="r1" description="added" data="%s"/>\n' "$hex" >"$work/add.xml"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"

# N files of a certificate's size under names that no item gives, made with
# a few processes rather than one per file.
others() {  # N
  rm -rf "$work/others" "$work/block"
  mkdir "$work/others"
  cp "$der" "$work/block"
  copies=1
  while [ "$copies" -lt "$1" ]; do
    cat "$work/block" "$work/block" >"$work/block2"
    mv "$work/block2" "$work/block"
    copies=$((copies * 2))
  done
  size=$(wc -c <"$der" | tr -d ' ')
  head -c $(($1 * size)) "$work/block" | split -a 6 -d -b "$size" - "$work/others/n"
  rm "$work/block"
}

# The items ahead of r0 in key order, for a kind other than others.
ahead() {  # N
  awk -v n="$1" -v hex="$hex" -v kind="$kind" 'BEGIN {
    print "<rootCertificates>"
    for (i = 0; i < n; i++)
      printf "<rootCertificate id=\"a%06d\" data=\"%s\"/>\n", i, kind == "nobytes" ? "" : hex
    print "</rootCertificates>" }' >"$work/ahead.xml"
}

# The stored state of a build: a database that is new but for the item of
# a first add (so the item carries its witness), then the other files, or
# the items ahead.
lay() {  # BUILD
  rm -rf "$work/private" "$work/kym.sqlite"
  mkdir -p "$work/private"
  "$1/platform/host/cli/radkym-host" --db "$work/kym.sqlite" --state "$work/state.txt" \
    put '/rootCertificates/?mode=add' "$work/first.xml" >/dev/null || return 1
  case $kind in
    others) cp -a "$work/others/." "$work/private/ROOT/" ;;
    *)
      "$1/platform/host/cli/radkym-host" --db "$work/kym.sqlite" --state "$work/state.txt" \
        put '/rootCertificates/?mode=merge_all' "$work/ahead.xml" >/dev/null || return 1
      case $kind in
        missing) find "$work/private/ROOT" -name 'a*' -exec rm {} + ;;
        otherbytes) find "$work/private/ROOT" -name 'a*' -exec cp "$root/tests/kym/data/crafted-names.der" {} \; ;;
      esac
      ;;
  esac
}

# Instructions of one run of radkym-host from the stored state, in $counted;
# exits 1 with the cause when the state cannot be laid, the run fails or
# nothing was counted, so that a refusal is never counted as the work.
instructions() {  # BUILD ARGS...
  build=$1
  shift
  lay "$build" || { echo "the stored state cannot be laid with $build" >&2; exit 1; }
  status=0
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind.log" \
    "$build/platform/host/cli/radkym-host" --db "$work/kym.sqlite" --state "$work/state.txt" "$@" \
    >"$work/answer.txt" 2>"$work/stderr.txt" || status=$?
  # A listing that leaves out the items whose files are missing or hold
  # other bytes ends with 1, as it should.
  if [ "$status" -ne 0 ] && { [ "$status" -ne 1 ] || [ "${leavesOut:-}" != yes ]; }; then
    echo "the run failed with $build: $*" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
  counted=$(awk '/Collected :/ {print $NF}' "$work/callgrind.log")
  case $counted in
    '' | *[!0-9]*) echo "callgrind counted nothing for $build: $*" >&2; exit 1 ;;
  esac
}

for files in "$@"; do
  if [ "$kind" = others ]; then others "$files"; else ahead "$files"; fi
  results=
  for build in "$old" "$new"; do
    instructions "$build" get /status/
    base=$counted
    instructions "$build" put '/rootCertificates/?mode=add' "$work/add.xml"
    grep -q '200 OK' "$work/answer.txt" || { echo "the add was not stored with $build:" >&2; cat "$work/answer.txt" >&2; exit 1; }
    add=$((counted - base))
    leavesOut=no
    case $kind in missing | otherbytes) leavesOut=yes ;; esac
    instructions "$build" get /rootCertificates/
    leavesOut=no
    grep -q 'id="r0"' "$work/answer.txt" || { echo "the listing did not show the item with $build" >&2; exit 1; }
    read=$((counted - base))
    echo "$build: $files $kind: add of one root $add instructions, read $read"
    results="$results $add $read"
  done
  echo "$results" | awk -v n="$files" -v k="$kind" '{ printf "new / old, %d %s: add %.4f, read %.4f\n", n, k, $3 / $1, $4 / $2 }'
done
