#!/usr/bin/env bash
# Installs what the two builds need on Debian 12, and nothing when all is there.
set -euo pipefail

packages=(cmake make g++ g++-multilib clang libclang-rt-14-dev pkg-config qemu-user
  libexpat1-dev libssl-dev libsqlite3-dev sqlite3 libgtest-dev libbenchmark-dev
  libexpat1-dev:i386 libssl-dev:i386 libsqlite3-dev:i386 libgtest-dev:i386)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
