#!/usr/bin/env bash
# The virtual display of a Windows build's window tests and the wine server
# of their prefix (BUILD_DIR/display/wineprefix), kept up between programs:
#   tools/wine-display.sh start BUILD_DIR   prints the display (":N"),
#                                           starting both when they are not up
#   tools/wine-display.sh end BUILD_DIR     ends both
# Wine's desktop process belongs to the display it was started on, so the
# server and the display go together: a cold start of both costs about 5 s,
# which every window test paid when each had a display of its own.
set -euo pipefail

verb=${1:?usage: wine-display.sh start|end BUILD_DIR}
build=${2:?usage: wine-display.sh start|end BUILD_DIR}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
session=$build/display
export WINEPREFIX=$session/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

mkdir -p "$session"
exec 8> "$session/display.lock"
flock 8

alive() { [ -s "$session/xvfb.pid" ] && kill -0 "$(cat "$session/xvfb.pid")" 2> /dev/null; }

end_session() {
    timeout 30 wineserver -k 8>&- > /dev/null 2>&1 || true
    if alive; then
        kill "$(cat "$session/xvfb.pid")" 2> /dev/null || true
    fi
    rm -f "$session/xvfb.pid" "$session/xvfb.display"
}

case "$verb" in
    end)
        end_session
        ;;
    start)
        if ! alive || [ ! -s "$session/xvfb.display" ]; then
            # A server left from a display that is gone would make every window fail.
            end_session
            bash "$here/wine-prefix.sh" "$session"
            # No window manager runs on this display: wine is told so, else
            # hiding or closing a window waits 2 s for one to answer.
            if [ ! -e "$WINEPREFIX/.velnor-unmanaged" ]; then
                (unset DISPLAY; timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' \
                    /v Managed /t REG_SZ /d N /f 8>&- < /dev/null > /dev/null 2>&1) &&
                    touch "$WINEPREFIX/.velnor-unmanaged"
                # Its server started wine's desktop without a display.
                timeout 30 wineserver -k 8>&- > /dev/null 2>&1 || true
                timeout 30 wineserver -w 8>&- > /dev/null 2>&1 || true
            fi
            fd_file=$session/xvfb.fd
            rm -f "$fd_file"
            # Detached, with no pipe of the caller's held open.
            setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
                3> "$fd_file" 8>&- < /dev/null > /dev/null 2>&1 &
            echo $! > "$session/xvfb.pid"
            for _ in $(seq 100); do
                [ -s "$fd_file" ] && break
                sleep 0.1
            done
            if [ ! -s "$fd_file" ]; then
                echo "wine-display: Xvfb did not start" >&2
                end_session
                exit 1
            fi
            echo ":$(head -n 1 "$fd_file")" > "$session/xvfb.display"
            # The server stays until "end"; its output must not hold a pipe open.
            DISPLAY=$(cat "$session/xvfb.display") wineserver -p 8>&- < /dev/null > /dev/null 2>&1 || true
        fi
        cat "$session/xvfb.display"
        ;;
    *)
        echo "usage: wine-display.sh start|end BUILD_DIR" >&2
        exit 2
        ;;
esac
