#!/usr/bin/env bash
# Benchmarks the station lists at directory size on both platforms: a
# generated export of 50,000 stations turned into a catalogue by
# tools/make-catalogue, served on a loopback port, and the player (with the
# fake engine) started on it, on Linux (Qt, offscreen) and the Windows build
# under wine on a virtual display: start-up to the window with both lists
# filled, parse, sort and fill each, and the memory above a 50-station
# player. Builds both trees in Release (folders of their own) and prints one
# Markdown table. Not run in CI.
#
#   tools/bench-lists.sh [--build DIR] [--windows-build DIR] [benchmark options...]
#
# --build DIR          the Linux build folder (default: build-bench-lists)
# --windows-build DIR  the Windows build folder (default: build-bench-lists-win)
# --runs N             runs a cell, interleaved (default 5)
# --stations N         stations of the large catalogue (default 50000)
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-bench-lists"
windows="$here/build-bench-lists-win"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --windows-build) windows="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
JOBS=${JOBS:-2}

if [ ! -f "$windows/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DVELNOR_TESTS=OFF -DVELNOR_BENCH=ON
fi
cmake --build "$windows" -j "$JOBS" --target lists_probe vv_fake_engine
bash "$here/tools/wine-prefix.sh" "$windows"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF \
    -DVELNOR_BENCH=ON -DVELNOR_ENGINE=OFF
fi
cmake --build "$build" -j "$JOBS" --target lists_bench lists_probe vv_fake_engine

status=0
"$build/bench/lists/lists_bench" --windows "$windows" "${args[@]}" || status=$?
bash "$here/tools/wine-display.sh" end "$windows" > /dev/null 2>&1 || true
exit "$status"
