#!/usr/bin/env bash
# Builds the program with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCIRRA_WERROR=ON
cmake --build build
# Many tests wait in real time, so run more of them than there are cores.
jobs=$(( $(nproc) < 4 ? 4 : $(nproc) ))
ctest --test-dir build --output-on-failure -j"$jobs"
