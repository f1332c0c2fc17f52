#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
# unit, headless GUI and end-to-end tests (ctest), all but the
# end-to-end ones again under the sanitizers, then a short bounded run of each
# fuzzer in a separate clang build, and last the Windows build's unit tests
# under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

JOBS=${JOBS:-2}

# The Windows build first, cross-built with mingw-w64 in its own folder with
# its own wine prefix: the Linux end-to-end tests labelled "wine" run its
# programs. One wine server serves the whole run and is ended on every way
# out, so nothing of wine is left running.
WINDOWS_BUILD=$PWD/build-win
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-win -j "$JOBS"
bash tools/wine-prefix.sh "$WINDOWS_BUILD"
end_wine() {
    WINEPREFIX=$WINDOWS_BUILD/wineprefix wineserver -k 2> /dev/null || true
    bash tools/wine-display.sh end "$WINDOWS_BUILD" 2> /dev/null || true
}
trap end_wine EXIT
WINEPREFIX=$WINDOWS_BUILD/wineprefix wineserver -p < /dev/null > /dev/null 2>&1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_WERROR=ON \
    -DVELNOR_WINDOWS_BUILD_DIR="$WINDOWS_BUILD"
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600

# Every test but the end-to-end ones again, under AddressSanitizer and
# UBSan (the end-to-end runs pull in GStreamer, libsoup and D-Bus, whose
# internal one-time allocations would drown the report).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENABLE_ASAN=ON -DVELNOR_BENCH=OFF \
    -DVELNOR_E2E_TESTS=OFF
cmake --build build-asan -j "$JOBS"
LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp" ASAN_OPTIONS=fast_unwind_on_malloc=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600 -LE e2e

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELNOR_FUZZ=ON -DVELNOR_GUI=OFF -DVELNOR_ENGINE=OFF -DVELNOR_BENCH=OFF
cmake --build build-fuzz -j "$JOBS" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -j "$JOBS" -L fuzz --timeout 300

# The unit tests of every layer below the GUI and the engine as Windows
# programs under wine.
WINEDEBUG=-all ctest --test-dir build-win --output-on-failure -j "$JOBS" --timeout 300
