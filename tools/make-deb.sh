#!/usr/bin/env bash
# Builds the Debian package of the player: build-deb/velnor-radio_<version>_<arch>.deb,
# with its SHA-256 beside it (.deb.sha256, for sha256sum -c).
# The player is built with VELNOR_PACKAGED: it never checks for updates,
# the package manager updates it. Install it with
#   sudo apt-get install ./build-deb/velnor-radio_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_PACKAGED=ON \
    -DVELNOR_TESTS=OFF -DVELNOR_BENCH=OFF
cmake --build build-deb -j "${JOBS:-2}" --target velnor_player vv_engine
(cd build-deb && cpack -G DEB)
ls build-deb/*.deb build-deb/*.deb.sha256
