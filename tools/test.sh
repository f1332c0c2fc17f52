#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, in four
# stages:
#   linux    the Linux build: unit, headless GUI and end-to-end tests (ctest)
#   asan     all but the end-to-end tests again under AddressSanitizer and UBSan
#   fuzz     a short bounded run of each fuzzer in a separate clang build
#   windows  the Windows build (mingw-w64) and its unit and window tests
#            under wine
#   bash tools/test.sh                  every stage
#   bash tools/test.sh linux windows    only those (any of the four, in any order)
# The Linux tests labelled "wine" run the Windows build's programs next to
# the real servers: they run when both linux and windows are given (the
# Windows tree is then built first), and are left out otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A stage=()
if [ $# -eq 0 ]; then
    set -- linux asan fuzz windows
fi
for s in "$@"; do
    case $s in
        linux | asan | fuzz | windows) stage[$s]=1 ;;
        *)
            echo "usage: $0 [linux] [asan] [fuzz] [windows]" >&2
            exit 2
            ;;
    esac
done

bash tools/install-deps.sh

JOBS=${JOBS:-2}

# The Windows build first, cross-built with mingw-w64 in its own folder with
# its own wine prefix: the Linux end-to-end tests labelled "wine" run its
# programs. One wine server serves the whole run and is ended on every way
# out, so nothing of wine is left running.
WINDOWS_BUILD=$PWD/build-win
if [ -n "${stage[windows]:-}" ]; then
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
fi

if [ -n "${stage[linux]:-}" ]; then
    if [ -n "${stage[windows]:-}" ]; then
        windows_dir=$WINDOWS_BUILD
        skip_wine=()
    else
        windows_dir=""
        skip_wine=(-LE wine)
    fi
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_WERROR=ON \
        -DVELNOR_WINDOWS_BUILD_DIR="$windows_dir"
    cmake --build build -j "$JOBS"
    ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600 "${skip_wine[@]}"
fi

# Every test but the end-to-end ones again, under AddressSanitizer and
# UBSan (the end-to-end runs pull in GStreamer, libsoup and D-Bus, whose
# internal one-time allocations would drown the report).
if [ -n "${stage[asan]:-}" ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENABLE_ASAN=ON -DVELNOR_BENCH=OFF \
        -DVELNOR_E2E_TESTS=OFF
    cmake --build build-asan -j "$JOBS"
    LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp" ASAN_OPTIONS=fast_unwind_on_malloc=0 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600 -LE e2e
fi

if [ -n "${stage[fuzz]:-}" ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELNOR_FUZZ=ON -DVELNOR_GUI=OFF -DVELNOR_ENGINE=OFF -DVELNOR_BENCH=OFF
    cmake --build build-fuzz -j "$JOBS" --target fuzzers
    ctest --test-dir build-fuzz --output-on-failure -j "$JOBS" -L fuzz --timeout 300
fi

# The unit tests of every layer below the GUI and the engine as Windows
# programs under wine.
if [ -n "${stage[windows]:-}" ]; then
    WINEDEBUG=-all ctest --test-dir build-win --output-on-failure -j "$JOBS" --timeout 300
fi
