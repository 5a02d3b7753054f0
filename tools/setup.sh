#!/usr/bin/env bash
# First run on a fresh machine: installs what is missing, builds only what
# radkym-host needs (radKym.so, the platform stand-ins and radkym-host; no
# tests, no benchmarks) in build/host, and tries it. tools/test.sh builds
# and runs everything.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# Native and unoptimised: the quickest build to try the library with.
cmake -S . -B build/host -DRADKYM_TESTS=OFF >/dev/null
cmake --build build/host -j "$(nproc)" --target radkym-host
echo "--- radkym-host (build/host) ---"
h=build/host/platform/host/cli/radkym-host
$h classes
$h --state platform/host/data/example-state.txt get /status/ get /variables/ get /snmp/uptime
echo
