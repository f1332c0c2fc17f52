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

# The players compared against are needed here only, not by the build or tests.
peers=(mpv vlc-bin vlc-plugin-base gstreamer1.0-plugins-base-apps)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || {
    $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  }
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_GUI=OFF
fi
cmake --build "$build" -j2 --target audio_bench engine_play vv_engine

exec "$build/bench/audio/audio_bench" --benchmark_counters_tabular=true "$@"
