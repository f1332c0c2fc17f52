#!/usr/bin/env bash
# Installs what is needed, builds the player, starts the local demo server
# and runs the player against it. The player keeps its settings file in
# build/demo-home; the server stops when the player ends.
#
#   bash tools/run-demo.sh [--internet] [--port N] [--no-build]
#                          [--build-dir DIR] [--state DIR]
#   --internet       also list a few public radio stations, genre "(Internet)",
#                    that play where the machine is online
#   --port N         the demo server's port on 127.0.0.1 (default 8000)
#   --no-build       run what the build folder already holds
#   --build-dir DIR  the build folder (default build)
#   --state DIR      where the server's state (DIR/demo-server) and the
#                    player's settings (DIR/demo-home) go (default: the
#                    build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=tools/demo/groups.sh
. "$root/tools/demo/groups.sh"

usage() {
    sed -n '6,15p' "$0" >&2
    exit 2
}
internet=()
port=8000
build_programs=1
build="$root/build"
state=""
while [ $# -gt 0 ]; do
    case $1 in
        --internet) internet=(--internet) ;;
        --port) port=${2:-}; shift ;;
        --no-build) build_programs=0 ;;
        --build-dir) build=${2:-}; shift ;;
        --state) state=${2:-}; shift ;;
        *) usage ;;
    esac
    shift
done
[[ "$port" =~ ^[0-9]+$ ]] && [ -n "$build" ] || usage

# Root builds and runs only a tree of root's own: a tree another user can
# change would have root run that user's program. That user runs it.
if [ "$(id -u)" -eq 0 ]; then
    for path in "$root" "$build" "$build/VELNOR_VOVAVI_VEDIRavod.exe"; do
        [ -e "$path" ] || continue
        owner=$(stat -c %u "$path")
        if [ "$owner" != 0 ]; then
            echo "run-demo: $path belongs to $(id -nu "$owner" 2> /dev/null || echo "user $owner"), not root;" \
                "run this script as that user" >&2
            exit 1
        fi
    done
fi

if [ $build_programs -eq 1 ]; then
    bash tools/install-deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build" -j "${JOBS:-2}" --target velnor_player vv_engine
fi
build=$(cd "$build" && pwd)
state=${state:-$build}
mkdir -p "$state"
state=$(cd "$state" && pwd)
server="$state/demo-server"
home="$state/demo-home"

private=""
finish() {
    bash "$root/tools/demo-server.sh" stop "$server"
    [ -z "$private" ] || rm -rf "$private"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
bash "$root/tools/demo-server.sh" start "$server" "$port" "${internet[@]}"

# A sound server: the desktop's when there is one, else a private PulseAudio
# whose socket, cookie and runtime files stay in a folder of its own.
if ! pactl info > /dev/null 2>&1; then
    private=$(mktemp -d)
    mkdir -m 700 "$private/home" "$private/run"
    spawn "$server" pulse "$server/log/pulse.out" \
        env HOME="$private/home" XDG_RUNTIME_DIR="$private/run" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        -L "module-native-protocol-unix socket=$private/pulse.sock auth-anonymous=1" \
        -L "module-always-sink"
    export PULSE_SERVER="unix:$private/pulse.sock"
    for _ in $(seq 1 50); do
        pactl info > /dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info > /dev/null 2>&1 ||
        echo "the private sound server did not start; see $server/log/pulse.out" >&2
fi
# No display: run in a virtual one so the demo still starts (nothing to see).
# Xvfb picks a free display number itself and writes it to descriptor 3.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    spawn "$server" xvfb "$server/log/xvfb.out" \
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$server/xvfb.display"
    number=""
    for _ in $(seq 1 100); do
        # Only a whole line counts: the number may arrive in pieces.
        read -r number < "$server/xvfb.display" 2> /dev/null && break
        number=""
        sleep 0.1
    done
    [[ "$number" =~ ^[0-9]+$ ]] || { echo "Xvfb did not start; see $server/log/xvfb.out" >&2; exit 1; }
    export DISPLAY=":$number"
    echo "no display: the player runs in the virtual display $DISPLAY"
fi

export VELNOR_CATALOGUE_SERVER="http://127.0.0.1:$port"
mkdir -p "$home"
cd "$home"
"$build/VELNOR_VOVAVI_VEDIRavod.exe"
