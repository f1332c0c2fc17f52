#!/usr/bin/env bash
# Benchmarks the audio engine against mpv, cvlc and gst-play-1.0 on loopback
# streams (first sound, CPU and memory on 128 kbit/s MP3, sound share on a
# chained Ogg stream). The benchmark program starts Icecast2 and PulseAudio
# itself, as the end-to-end tests do. Not run in CI.
#
#   tools/bench-audio.sh [build folder] [extra benchmark options...]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"
shift || true

bash "$here/tools/install-bench-peers.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_GUI=OFF
fi
cmake --build "$build" -j2 --target audio_bench engine_play vv_engine

exec "$build/bench/audio/audio_bench" --benchmark_counters_tabular=true "$@"
