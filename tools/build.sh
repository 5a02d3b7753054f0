#!/usr/bin/env bash
# Configures and builds both builds: native (sanitized) and the 32-bit target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug -DRADKYM_SANITIZE=ON >/dev/null
cmake --build build/native -j "$jobs"

cmake -S . -B build/i386 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i386.cmake" >/dev/null
cmake --build build/i386 -j "$jobs"
