#!/usr/bin/env bash
# Builds the program with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCIRRA_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)"
