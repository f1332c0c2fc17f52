#!/usr/bin/env bash
# Takes the README's picture of the Windows updater under wine,
# docs/screenshot-windows-updater.png: the update path's wine test saves
# the updater's window while the release server holds the download after
# its first 64 KiB.
#
#   tools/screenshot-windows-updater.sh [LINUX_BUILD]
#
# LINUX_BUILD (default: build) is a Linux build configured with
# VELNOR_WINDOWS_BUILD_DIR naming a Windows build (see README.md).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
test=$build/tests/update/update_wine_e2e_tests
out=$(cd "$here/.." && pwd)/docs/screenshot-windows-updater.png
[ -x "$test" ] || {
    echo "screenshot-windows-updater: no $test: build the Linux tree with VELNOR_WINDOWS_BUILD_DIR" >&2
    exit 1
}
rm -f "$out"
VELNOR_UPDATER_SCREENSHOT=$out "$test" --gtest_filter='*UpdatesOnly*'
[ -s "$out" ] || {
    echo "screenshot-windows-updater: no picture was taken (was the test skipped?)" >&2
    exit 1
}
echo "$out"
