#!/bin/sh
# Every road of the certificate files' host cases, each ended by a failed
# commit and by a kill before the host keeps it (the suite runs one road of
# each kind): the long form of tests/kym/radkymHostCertificateFiles.cmake.
#
#   bench/certificate_host_roads.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/native (under the emulator that its toolchain
# file names, when it has one). Exits 1 when a case fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/figures_lib.sh"
build_host "${1:-}" "$root/build/native"
work_folder radkym-host-roads "${2:-}"
cmake -DHOST="$host" -DEMULATOR="$emulator" -DSOURCE_DIR="$root" -DWORK_DIR="$work" -DALL_ROADS=ON \
  -P "$root/tests/kym/radkymHostCertificateFiles.cmake"
