#!/usr/bin/env bash
# Installs the players the benchmarks compare against (mpv, cvlc,
# gst-play-1.0) and the heap profiler of tools/bench-player.sh --heaptrack. They are needed by tools/bench-audio.sh and
# tools/bench-player.sh only, never by the build or the tests. A peer that
# cannot be installed is reported here and shows as missing in the tables.
set -uo pipefail

peers=(mpv vlc-bin vlc-plugin-base gstreamer1.0-plugins-base-apps heaptrack)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || {
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
} || echo "install-bench-peers: could not install ${missing[*]}" >&2
exit 0
