#!/bin/sh
# radkym-host processes on one database file and one private directory,
# many rounds of each case of tests/kym/radkymHostCertificateProcesses.cmake:
# a process that goes on after its commit failed while another reads,
# replaces and deletes its certificate; and a killed replace_all's journal
# with a start and a merge_all that run at once. Prints the cases passed.
#
#   bench/certificate_process_trials.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/native (under the emulator that its toolchain
# file names, when it has one); RADKYM_TRIALS_ROUNDS (20) rounds of each
# case. Needs sqlite3. Exits 1 when a case fails. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
work_folder radkym-processes "${2:-}"
cmake -DHOST="$host" -DEMULATOR="$emulator" -DSOURCE_DIR="$root" -DWORK_DIR="$work" \
  -DROUNDS="${RADKYM_TRIALS_ROUNDS:-20}" -P "$root/tests/kym/radkymHostCertificateProcesses.cmake"
