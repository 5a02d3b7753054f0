#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a bounded time
# (RADKYM_FUZZ_SECONDS, default 60), as many at once as there are cores.
# Fails when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${RADKYM_FUZZ_SECONDS:-60}
jobs=$(nproc)
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADKYM_SANITIZE=ON -DRADKYM_FUZZ=ON -DRADKYM_TESTS=OFF \
  -DRADKYM_FUZZ_SECONDS="$seconds" >/dev/null
targets=$(cmake --build build/fuzz --target help | sed -n 's/^\.\.\. \(fuzz_.*_run\)$/\1/p')
# Every fuzzer first, with all cores; then the runs side by side, each with
# its own log, printed whole once it has ended. A target whose inputs keep
# leaving memory behind makes libFuzzer stop checking each input for leaks;
# that is told beside its result.
cmake --build build/fuzz -j "$jobs" --target $(printf '%s\n' $targets | sed 's/^fuzz_\(.*\)_run$/\1_fuzz/')
logs=build/fuzz/logs
mkdir -p "$logs"
status=0
printf '%s\n' $targets | xargs -P "$jobs" -I{} sh -c \
  'if cmake --build build/fuzz --target {} >"$0/{}.log" 2>&1; then echo "--- {} (${1}s): passed"; else echo "--- {} (${1}s): FAILED"; cat "$0/{}.log"; exit 1; fi
   if grep -q "disabled leak detection" "$0/{}.log"; then echo "--- {}: leak detection turned off after $(grep -B1 "disabled leak detection" "$0/{}.log" | sed -n "1s/^#\([0-9]*\).*/\1/p") runs"; fi' \
  "$logs" "$seconds" || status=1
exit $status
