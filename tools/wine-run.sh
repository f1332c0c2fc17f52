#!/usr/bin/env bash
# Runs a Windows program under wine in a build folder's own prefix:
# tools/wine-run.sh BUILD_DIR PROGRAM [ARGUMENTS...], in BUILD_DIR/wineprefix
# (made by tools/wine-prefix.sh). The Windows build's ctest
# runs every test program through it, so a bare `ctest` in that folder
# works: the prefix is made on first use, and a wine server stays up for a
# minute after the last program so the next one starts in a tenth of a
# second instead of two (tools/test.sh ends it at once when done).
set -euo pipefail

build=${1:?usage: wine-run.sh BUILD_DIR PROGRAM [ARGUMENTS...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/wine-prefix.sh" "$build"

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Its output must not hold ctest's pipes open.
wineserver -p60 < /dev/null > /dev/null 2>&1 || true

# Wine's own helpers (services, the desktop) that a program happens to start
# inherit its output and outlive it, so a caller reading the output through
# a pipe would wait for them. The program writes to a file instead, which
# is passed on once it has ended.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
wine "$@" < /dev/null > "$out" 2>&1 || status=$?
cat "$out"
exit "$status"
