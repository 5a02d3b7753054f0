#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a bounded time
# (RADKYM_FUZZ_SECONDS, default 60). Fails when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${RADKYM_FUZZ_SECONDS:-60}
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADKYM_SANITIZE=ON -DRADKYM_FUZZ=ON -DRADKYM_TESTS=OFF \
  -DRADKYM_FUZZ_SECONDS="$seconds" >/dev/null
targets=$(cmake --build build/fuzz --target help | sed -n 's/^\.\.\. \(fuzz_.*_run\)$/\1/p')
for t in $targets; do
  echo "--- $t (${seconds}s)"
  cmake --build build/fuzz -j "$(nproc)" --target "$t"
done
