#!/usr/bin/env bash
# Benchmarks the whole player from outside next to the engine alone,
# gst-play-1.0, mpv and cvlc on one loopback 128 kbit/s MP3 mount: first
# audio at the sound server (from the click on PLAY, and from the choice in
# the station list), CPU, steady RSS and USS while playing with the display
# turning, and gaps. The benchmark program starts Icecast2, PulseAudio and
# Xvfb itself, as the end-to-end tests do, and prints one Markdown table.
# Not run in CI.
#
#   tools/bench-player.sh [--build DIR] [benchmark options...]
#
# --build DIR     the Release build folder to build and measure
#                 (default: build-bench-player in the checkout)
# --baseline DIR  a second build folder of the player (e.g. an older commit),
#                 measured in the same runs as the row "player (baseline)"
# --windows DIR   a Windows build folder (tools/make-windows.sh's or a
#                 build-win): its player under wine on a row of its own
# --rounds N      rounds of runs (default 3); --runs N runs a round (default 5)
# --seconds N     seconds of playing measured per run (default 20)
# --only a,b      rows to run: player, baseline, wine, engine, gst-play, mpv, cvlc
# --hour          one player run of 60 minutes: RSS slope and every gap
# --verbose       each run's figures and the sound levels around its first audio
# --heaptrack F   the player once under heaptrack (start-up and --seconds of
#                 playing); the profile goes to F.zst, read by heaptrack_print
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-bench-player"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

bash "$here/tools/install-bench-peers.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_BENCH=ON
fi
cmake --build "$build" -j2 --target player_bench

exec "$build/bench/player/player_bench" --build "$build" "${args[@]}"
