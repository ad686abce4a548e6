#!/usr/bin/env bash
# Installs what is missing, builds the program alone (not the tests), runs
# `quillon eca` on the shipped example and shows the metadata file it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh quillon
cd examples
../build/quillon eca sensor.c
cat sensor.c.eca
