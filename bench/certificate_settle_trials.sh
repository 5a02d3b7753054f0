#!/bin/sh
# radkym-host processes on one database file and one private directory,
# the cases of tests/kym/radkymHostCertificateSettle.cmake with many draws:
# a process whose certificate commit failed sends a request drawn from every
# prefix of the host configuration, and its failed commit must be settled
# once that request is over. Prints the cases passed.
#
#   bench/certificate_settle_trials.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/native (under the emulator that its toolchain
# file names, when it has one); RADKYM_TRIALS_SEEDS (5) runs with the seeds
# 1 to n, each with RADKYM_TRIALS_DRAWS (100) draws beyond one of each
# prefix. Needs sqlite3. Exits 1 when a case fails. Not part of the tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
work_folder radkym-settle "${2:-}"
seed=1
while [ "$seed" -le "${RADKYM_TRIALS_SEEDS:-5}" ]; do
  cmake -DHOST="$host" -DEMULATOR="$emulator" -DSOURCE_DIR="$root" -DWORK_DIR="$work/$seed" \
    -DSEED="$seed" -DDRAWS="${RADKYM_TRIALS_DRAWS:-100}" -P "$root/tests/kym/radkymHostCertificateSettle.cmake"
  seed=$((seed + 1))
done
