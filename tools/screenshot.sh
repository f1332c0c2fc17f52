#!/usr/bin/env bash
# Takes the README's picture: the player playing a demo station, in a
# virtual display, against the local demo server on a free port and a
# private sound server. Writes docs/screenshot.png (or the path given).
#   bash tools/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
output=${1:-$root/docs/screenshot.png}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "${JOBS:-2}" --target velnor_player vv_engine > /dev/null

work=$(mktemp -d)
chmod 755 "$work"  # as root Icecast runs as nobody, who must reach its files here
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    bash "$root/tools/demo-server.sh" stop "$work/server" > /dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tries=$1
    shift
    for _ in $(seq 1 "$tries"); do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bash tools/demo-server.sh start "$work/server" "$port" > /dev/null
base="http://127.0.0.1:$port"

export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=shot" > "$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock"
wait_for 100 pactl info

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
exec 3>&-
wait_for 100 test -s "$work/display"
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

# The player's folder knows the demo station, so PLAY plays it.
mkdir -p "$work/home"
printf '\xef\xbb\xbf\r\n[USERPREF]\r\nLAST=(Demo) Velnor Tone A,%s/demo.mp3\r\nPLAN=0\r\nWX=0\r\nWY=0\r\nVOL=0.75\r\nLNG=US\r\n' \
    "$base" > "$work/home/user_radio.rqt"
(cd "$work/home" && VELNOR_CATALOGUE_SERVER=$base exec "$root/build/VELNOR_VOVAVI_VEDIRavod.exe") \
    > "$work/player.log" 2>&1 &
pids+=($!)
wait_for 300 xdotool search --onlyvisible --name 'VELNOR RADIO' ||
    { cat "$work/player.log" >&2; echo "the player's window did not appear" >&2; exit 1; }
window=$(xdotool search --onlyvisible --name 'VELNOR RADIO' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"

# PLAY; the demo stream names its song a moment after the server starts,
# and the display shows it once the audio carrying it plays.
xdotool mousemove $((X + 35)) $((Y + 86)) click 1 mousemove $((X + 200)) $((Y + 12))
sleep 8

import -window "$window" "$output"
xdotool mousemove $((X + 463)) $((Y + 12)) click 1
echo "wrote $output"
