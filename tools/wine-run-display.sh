#!/usr/bin/env bash
# Runs a Windows program that opens windows under wine, in a virtual X
# display of its own: tools/wine-run-display.sh BUILD_DIR PROGRAM [ARGS...].
# Wine's desktop process belongs to the display it was started on, and a
# desktop started without one makes every later window fail; so these
# programs use a prefix of their own (BUILD_DIR/display/wineprefix), whose
# server ends with each program. Tests run through it take the ctest lock
# "wine-display", one at a time.
set -euo pipefail

build=${1:?usage: wine-run-display.sh BUILD_DIR PROGRAM [ARGUMENTS...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/wine-prefix.sh" "$build/display"

export WINEPREFIX=$build/display/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The program writes to a file: wine's helpers would hold a pipe open.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" wine "$@" < /dev/null > "$out" 2>&1 ||
    status=$?
timeout 30 wineserver -k > /dev/null 2>&1 || true
cat "$out"
exit "$status"
