#!/usr/bin/env bash
# Builds both builds and runs every test: native under the sanitizers (among
# them a short run of every benchmark), 32-bit under qemu-i386.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
jobs=$(nproc)
status=0
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/native --output-on-failure -j "$jobs" || status=1
ctest --test-dir build/i386 --output-on-failure -j "$jobs" || status=1
# Each target fuzzes 30 s here, so that the run stays short on 2 cores;
# longer runs take RADKYM_FUZZ_SECONDS.
RADKYM_FUZZ_SECONDS=${RADKYM_FUZZ_SECONDS:-30} tools/fuzz.sh || status=1
exit $status
