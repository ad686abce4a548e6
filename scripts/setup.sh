#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test quillon.
# Does nothing when everything is present; never asks questions.
set -euo pipefail

packages=(clang-19 libclang-19-dev libclang-cpp19-dev llvm-19-dev
          libgtest-dev cmake g++ make zlib1g-dev libpng-dev libzstd-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
