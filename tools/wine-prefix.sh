#!/usr/bin/env bash
# Makes the wine prefix of a Windows build folder: tools/wine-prefix.sh DIR
# gives DIR/wineprefix. Idempotent: a finished prefix is left as it is.
# Nothing of it reaches the host's menus or file associations, and the
# crash debugger is off, so a crashing program ends (exit code 5) instead of
# hanging in the debugger.
set -euo pipefail

dir=${1:?usage: wine-prefix.sh BUILD_DIR}
mkdir -p "$dir"
export WINEPREFIX
WINEPREFIX=$(cd "$dir" && pwd)/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No display is needed to make it; a GUI test brings its own.
unset DISPLAY

done_mark=$WINEPREFIX/.velnor-ready
[ -e "$done_mark" ] && exit 0

# Two test programs started at once must not both make it.
mkdir -p "$WINEPREFIX"
exec 9> "$WINEPREFIX.lock"
flock 9
[ -e "$done_mark" ] && exit 0

timeout 300 wineboot -i > /dev/null 2>&1
timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f > /dev/null 2>&1
# Everything written to disk before the prefix counts as made.
timeout 60 wineserver -w
touch "$done_mark"
