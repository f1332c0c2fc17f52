#!/usr/bin/env bash
# Builds the Windows release files on Debian, from this tree:
#   build-windows/VelnorVovaviRadio-<version>-installer.exe  (per-user installer)
#   build-windows/VelnorVovaviRadio-<version>-portable.zip   (the same files, no installer)
# The player, cross-built with mingw-w64, and its engine library fmodex.dll.
# Give the release key as for a Linux release:
#   VELNOR_UPDATE_PUBLIC_KEY=<base64 key> bash tools/make-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --windows
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF -DVELNOR_BENCH=OFF \
    "-DVELNOR_UPDATE_PUBLIC_KEY=${VELNOR_UPDATE_PUBLIC_KEY:-}"
cmake --build build-windows -j "${JOBS:-2}" --target windows_package
ls build-windows/VelnorVovaviRadio-*-installer.exe build-windows/VelnorVovaviRadio-*-portable.zip
