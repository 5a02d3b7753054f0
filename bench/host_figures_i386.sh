#!/bin/sh
# The address space of the real target: radkym-host of a 32-bit Release
# build, run under qemu-i386, imports a large body with replace_all onto an
# empty collection and then onto the collection of the same size that the
# first import stored, and downloads a large report file, each once under GNU
# time. The script prints
# each one's peak resident memory above that of a bare "get /version/" (the
# emulator's resident memory is about the guest's) next to the size of the
# work, and fails when either runs out of memory or the download differs
# from the file.
#
#   bench/host_figures_i386.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/i386-release (cmake -DCMAKE_BUILD_TYPE=Release
# -DRADKYM_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake); WORK_DIR, where
# the body, the report file and the database go (about 2 GiB), defaults to a
# new folder under ${TMPDIR:-/tmp}, removed at the end.
# RADKYM_FIGURES_IMPORT_MIB (256) sizes the import body and
# RADKYM_FIGURES_DOWNLOAD_MIB (1024) the report file; RADKYM_EMULATOR
# (qemu-i386) runs the program. Needs /usr/bin/time (Debian package time).
# It takes some minutes and is not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/i386-release}" && pwd)
host=$build/platform/host/cli/radkym-host
emulator=${RADKYM_EMULATOR:-qemu-i386}
[ -x "$host" ] || { echo "no radkym-host in $build" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
command -v "$emulator" >/dev/null || { echo "needs $emulator" >&2; exit 2; }
. "$root/bench/figures_lib.sh"
work_folder radkym-figures-i386 "${2:-}"
importMib=${RADKYM_FIGURES_IMPORT_MIB:-256}
downloadMib=${RADKYM_FIGURES_DOWNLOAD_MIB:-1024}


# --- the body and the file ------------------------------------------------
# Profiles whose descriptions are as long as a stored text may be: 527 bytes
# a record.
profiles $((importMib * 1048576 / 527)) 480 >"$work/import.xml"
mkdir -p "$work/authReports"
report_bytes $((downloadMib * 1048576)) >"$work/authReports/accepts_20990101.csv"
sed "s|^workingDir .*|workingDir $work|" "$root/platform/host/data/example-state.txt" >"$work/state.txt"

echo "radkym-host: $emulator $host"
echo "work folder: $work"
echo

db=$work/kym.db
rm -f "$db"
measure "$emulator" "$host" --db "$db" get /version/
base=$peak
row "baseline: get /version/" "$(mib "$base") MiB"

# The body lands first on an empty collection and then, once more, on the
# collection that it stored: a replace_all keeps a copy of what it replaces.
body=$(size_of "$work/import.xml")
for onto in "an empty collection" "a collection of the same size"; do
  measure "$emulator" "$host" --db "$db" put '/importExport/?import_uri=/profiles/&import_mode=replace_all' \
    "$work/import.xml"
  row "replace_all import ($(mib $((body / 1024))) MiB) onto $onto" \
    "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$body") x the body"
done
rm -f "$work/import.xml"

measure sh -c "'$emulator' '$host' --db '$db' --state '$work/state.txt' get \"/authReports/log[@id='accepts']/logFile=20990101&download=1\" >'$work/download'"
file=$(size_of "$work/authReports/accepts_20990101.csv")
row "download of a $(mib $((file / 1024))) MiB report file" "peak $(mib "$peak" "$base") MiB = $(ratio "$peak" "$file") x the file"
cmp -s "$work/download" "$work/authReports/accepts_20990101.csv" || { echo "the download differs from the file" >&2; exit 1; }
rm -f "$work/download"
