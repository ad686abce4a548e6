#!/usr/bin/env bash
# Configures and builds into build/: quillon and its tests, or only the
# targets named as arguments (`bash scripts/build.sh quillon`).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build build -j "$(nproc)" ${targets[@]+"${targets[@]}"}
