#!/usr/bin/env bash
# Builds the player and installs it for the current user: the program folder
# ~/.local/share/velnor-radio (the player, its engine library, and its
# settings file once it runs), the launcher ~/.local/bin/velnor-radio, the
# menu entry, the icon and the software-centre listing under ~/.local/share.
#   bash tools/install.sh              build and install
#   bash tools/install.sh uninstall    remove what the install put there
#                                      (the settings file stays)
# PREFIX=/some/where installs under that prefix instead of ~/.local.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-$HOME/.local}

if [ "${1:-}" = uninstall ]; then
    exec cmake -DPREFIX="$prefix" -P tools/uninstall.cmake
fi
[ $# -eq 0 ] || { echo "usage: $0 [uninstall]" >&2; exit 2; }

# Only what building and running need: the test and demo stack is the
# test command's business.
bash tools/install-deps.sh --run
# A build folder of its own: the test build keeps its settings.
cmake -S . -B build-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF \
    -DVELNOR_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build-install -j "${JOBS:-2}" --target velnor_player vv_engine
cmake --install build-install
# Menus that read the desktop database see the new entry at once.
if command -v update-desktop-database > /dev/null; then
    update-desktop-database -q "$prefix/share/applications" 2> /dev/null || true
fi
echo "Installed. Start it from the menu, or run $prefix/bin/velnor-radio"
