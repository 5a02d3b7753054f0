#!/usr/bin/env bash
# First run on a fresh machine: install, build both builds, try the host.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh
echo "--- radkym-host (32-bit, under qemu-i386) ---"
host="qemu-i386 build/i386/platform/host/cli/radkym-host"
$host classes
$host get /status/; echo
$host get /variables/; echo
