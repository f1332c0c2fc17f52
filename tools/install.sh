#!/usr/bin/env bash
# Builds the player and installs it for the current user: the program folder
# ~/.local/share/velnor-radio (the player, its engine library, and its
# settings file once it runs), the launcher ~/.local/bin/velnor-radio, the
# menu entry, the icon and the software-centre listing under ~/.local/share.
#   bash tools/install.sh              build and install
#   bash tools/install.sh --catalogue-server URL
#                                      the same, with a launcher that points
#                                      the player at that catalogue server
#                                      (VELNOR_CATALOGUE_SERVER; the user's own
#                                      environment still goes first)
#   bash tools/install.sh uninstall    remove what the install put there
#                                      (the settings file stays)
# PREFIX=/some/where installs under that prefix instead of ~/.local.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-$HOME/.local}

usage() {
    echo "usage: $0 [--catalogue-server URL | uninstall]" >&2
    exit 2
}
if [ "${1:-}" = uninstall ]; then
    [ $# -eq 1 ] || usage
    exec cmake -DPREFIX="$prefix" -P tools/uninstall.cmake
fi
server=""
case $# in
    0) ;;
    2) [ "$1" = --catalogue-server ] || usage; server=$2 ;;
    *) usage ;;
esac
# The player's rule for a catalogue server: http or https, a host, no blank,
# control character, quote, query or fragment.
if [ $# -eq 2 ] && ! [[ $server =~ ^[Hh][Tt][Tt][Pp][Ss]?://[^/] && ! $server =~ [[:space:][:cntrl:]\'\"?#] ]]; then
    echo "install.sh: the catalogue server must be an http or https address: $server" >&2
    exit 2
fi

# Only what building and running need: the test and demo stack is the
# test command's business.
bash tools/install-deps.sh --run
# A build folder of its own: the test build keeps its settings.
cmake -S . -B build-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF \
    -DVELNOR_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build-install -j "${JOBS:-2}" --target velnor_player vv_engine
VELNOR_INSTALL_CATALOGUE_SERVER=$server cmake --install build-install
# Menus that read the desktop database see the new entry at once.
if command -v update-desktop-database > /dev/null; then
    update-desktop-database -q "$prefix/share/applications" 2> /dev/null || true
fi
echo "Installed. Start it from the menu, or run $prefix/bin/velnor-radio"
if [ -n "$server" ]; then
    echo "It fetches its stations from $server."
else
    built_in=$(sed -n 's/^VELNOR_CATALOGUE_SERVER:STRING=//p' build-install/CMakeCache.txt 2> /dev/null || true)
    [ -n "$built_in" ] || built_in="the one of its build"
    echo "It fetches its stations from the catalogue server built in, $built_in;" \
        "give --catalogue-server URL to point it at another."
fi
