#!/usr/bin/env bash
# Installs what is needed, builds the player, starts the local demo server
# on 127.0.0.1:8000 and runs the player against it. The player keeps its
# settings file in build/demo-home; the server stops when the player ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "${JOBS:-2}" --target velnor_player vv_engine

root=$(pwd)
state="$root/build/demo-server"
trap 'bash "$root/tools/demo-server.sh" stop "$state"' EXIT
bash "$root/tools/demo-server.sh" start "$state" 8000

# A sound server: the desktop's when there is one, else a private PulseAudio.
if ! pactl info > /dev/null 2>&1; then
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
        -L "module-always-sink" > "$state/log/pulse.out" 2>&1 &
    echo $! > "$state/pulse.pid"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock"
fi
# No display: run in a virtual one so the demo still starts (nothing to see).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    echo $! > "$state/xvfb.pid"
    export DISPLAY=:77
    echo "no display: the player runs in a virtual display :77"
fi

mkdir -p "$root/build/demo-home"
cd "$root/build/demo-home"
"$root/build/VELNOR_VOVAVI_VEDIRavod.exe"
