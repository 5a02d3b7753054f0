#!/usr/bin/env bash
# Configures and builds both builds: native (sanitized) and the 32-bit target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug -DRADKYM_SANITIZE=ON >/dev/null
cmake --build build/native -j "$jobs"

# Optimised as the server runs it; without debug information, which would
# add a fifth to its compile time on a small machine.
cmake -S . -B build/i386 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386.cmake" >/dev/null
cmake --build build/i386 -j "$jobs"
