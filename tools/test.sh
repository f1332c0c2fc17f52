#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
# unit, headless GUI and end-to-end tests (ctest), then a short bounded run
# of each fuzzer in a separate clang build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

JOBS=${JOBS:-2}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_WERROR=ON
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELNOR_FUZZ=ON -DVELNOR_GUI=OFF -DVELNOR_ENGINE=OFF -DVELNOR_BENCH=OFF
cmake --build build-fuzz -j "$JOBS"
ctest --test-dir build-fuzz --output-on-failure -L fuzz --timeout 300
