#!/usr/bin/env bash
# Builds the whole suite under ThreadSanitizer (build/tsan) and runs its
# tests: every program must link and run beside ThreadSanitizer's runtime
# (which owns the allocator, so the tests that count allocations skip).
# Not part of tools/test.sh: a third full build. Extra arguments go to ctest
# (tools/tsan.sh -R test_jix); RADKYM_JOBS sets the parallelism (default:
# the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${RADKYM_JOBS:-$(nproc)}
flags="-fsanitize=thread -fno-omit-frame-pointer"

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DRADKYM_SANITIZE=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" "$@"
