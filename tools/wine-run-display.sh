#!/usr/bin/env bash
# Runs a Windows program that opens windows under wine, on the virtual
# display of the build's window tests: tools/wine-run-display.sh BUILD_DIR
# PROGRAM [ARGS...]. The display and its prefix (BUILD_DIR/display/wineprefix)
# stay up between programs (tools/wine-display.sh; the ctest fixture "wine"
# ends them after the last Windows test). Tests run through it take the
# ctest lock "wine-display", one at a time: they share one desktop.
set -euo pipefail

build=${1:?usage: wine-run-display.sh BUILD_DIR PROGRAM [ARGUMENTS...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
display=$(bash "$here/wine-display.sh" start "$build")

export WINEPREFIX
WINEPREFIX=$(cd "$build" && pwd)/display/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The program writes to a file: wine's helpers would hold a pipe open.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
DISPLAY=$display wine "$@" < /dev/null > "$out" 2>&1 || status=$?
cat "$out"
exit "$status"
