#!/bin/sh
# The instructions that radkym-host runs for a certificate write and a
# certificate read of N root certificates (each with its file), counted by
# callgrind, for two builds side by side: the write is a replace_all that
# writes every certificate again, the read a listing of the collection.
# Each starts from the same stored state; a run without a request (a
# liveness read) is taken off, so that what is counted is the request.
# Prints each build's counts and the second's as a ratio of the first's.
#
#   bench/certificate_instruction_counts.sh OLD_BUILD_DIR NEW_BUILD_DIR [WORK_DIR]
#
# Build dirs of native builds without the sanitizers (Release), as
#   cmake -S . -B build/perf -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/perf --target radkym-host radKym
# RADKYM_FIGURES_CERTIFICATES (1000) is N. Needs valgrind. Not part of the
# tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 2; }
count=${RADKYM_FIGURES_CERTIFICATES:-1000}
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/radkym-certificate-counts-XXXXXX")}
[ $# -ge 3 ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

der=$root/tests/kym/data/root-ca.der
hex=$(od -An -v -tx1 "$der" | tr -d ' \n')
awk -v n="$count" 'BEGIN { for (i = 1; i <= n; i++) printf "prop Root-Certificates r%05d Description string \"root %d\"\n", i, i }' \
  >"$work/seed.txt"
awk -v n="$count" -v hex="$hex" 'BEGIN {
  print "<rootCertificates>"
  for (i = 1; i <= n; i++) printf "<rootCertificate id=\"r%05d\" description=\"root %d\" data=\"%s\"/>\n", i, i, hex
  print "</rootCertificates>" }' >"$work/body.xml"
printf 'privateDir %s/private/\n' "$work" >"$work/state.txt"
mkdir -p "$work/files"
i=1
while [ $i -le "$count" ]; do cp "$der" "$work/files/$(printf 'r%05d' $i)"; i=$((i + 1)); done

# The stored state of a build: its database and the files, written again by
# a first replace_all, so that every item carries its witness.
lay() {  # BUILD
  rm -rf "$work/private" "$work/kym.sqlite"
  mkdir -p "$work/private"
  cp -a "$work/files" "$work/private/ROOT"
  "$1/platform/host/cli/radkym-host" --db "$work/kym.sqlite" --seed "$work/seed.txt" --state "$work/state.txt" \
    put '/rootCertificates/?mode=replace_all' "$work/body.xml" >/dev/null
}

# Instructions of one run of radkym-host from the stored state, in $counted;
# exits 1 with the cause when the state cannot be laid or nothing was
# counted.
instructions() {  # BUILD ARGS...
  build=$1
  shift
  lay "$build" || { echo "the stored state cannot be laid with $build" >&2; exit 1; }
  counted=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/platform/host/cli/radkym-host" \
    --db "$work/kym.sqlite" --state "$work/state.txt" "$@" 2>&1 >/dev/null | awk '/Collected :/ {print $NF}')
  case $counted in
    '' | *[!0-9]*) echo "callgrind counted nothing for $build: $*" >&2; exit 1 ;;
  esac
}

results=
for build in "$1" "$2"; do
  instructions "$build" get /status/
  base=$counted
  instructions "$build" put '/rootCertificates/?mode=replace_all' "$work/body.xml"
  write=$((counted - base))
  instructions "$build" get /rootCertificates/
  read=$((counted - base))
  echo "$build: write of $count roots $write instructions, read $read"
  results="$results $write $read"
done
echo "$results" | awk '{ printf "new / old: write %.4f, read %.4f\n", $3 / $1, $4 / $2 }'
