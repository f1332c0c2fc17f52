#!/usr/bin/env bash
# Benchmarks the Windows engine (fmodex.dll under wine) against the Linux
# engine in one run, on a loopback ICY server that answers at once and on
# Icecast2: first audio at the null sink from the open, CPU while playing
# (wine's server and other processes on lines of their own), gaps. Builds
# both trees in Release (its own folders), then the benchmark program
# starts PulseAudio, Icecast2 and the loopback server itself, as the
# end-to-end tests do, and prints one Markdown table. Not run in CI.
#
#   tools/bench-engines.sh [--build DIR] [--windows-build DIR] [benchmark options...]
#
# --build DIR          the Linux build folder (default: build-bench-engines)
# --windows-build DIR  the Windows build folder (default: build-bench-engines-win)
# --runs N             runs a cell, interleaved (default 15)
# --seconds N          seconds of playing measured a run (default 10)
# --verbose            each run's figures
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-bench-engines"
windows="$here/build-bench-engines-win"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --windows-build) windows="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

if [ ! -f "$windows/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DVELNOR_GUI=OFF -DVELNOR_TESTS=OFF -DVELNOR_BENCH=ON
fi
cmake --build "$windows" -j2 --target vv_engine engine_play_win32
bash "$here/tools/wine-prefix.sh" "$windows"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_GUI=OFF \
    -DVELNOR_BENCH=ON
fi
cmake --build "$build" -j2 --target engines_bench engine_play vv_engine

exec "$build/bench/engines/engines_bench" --windows "$windows" "${args[@]}"
