#!/usr/bin/env bash
# Builds the Windows release files on Debian, from this tree:
#   build-windows/VelnorVovaviRadio-<version>-installer.exe  (per-user installer)
#   build-windows/VelnorVovaviRadio-<version>-portable.zip   (the same files, no installer)
#   build-windows/SHA256SUMS                                 (the SHA-256 of both)
# The player, cross-built with mingw-w64, and its engine library fmodex.dll,
# stripped (their debug data stays beside them in build-windows as *.debug).
# Give the release key as for a Linux release:
#   VELNOR_UPDATE_PUBLIC_KEY=<base64 key> bash tools/make-windows.sh
# Authenticode signatures (the player, the updater before the player takes it
# in, fmodex.dll, the uninstaller and the installer), see tools/authenticode.sh:
#   VELNOR_SIGN_CERT=<cert.pem or .p12> [VELNOR_SIGN_KEY=<key.pem>]
#   [VELNOR_SIGN_PASSWORD_FILE=<file>] [VELNOR_TIMESTAMP_URL=<RFC 3161 server>]
# Manifests for winget and Scoop (build-windows/winget/, build-windows/scoop/),
# given the folder the release files will be downloaded from:
#   VELNOR_RELEASE_URL=https://downloads.example.net/velnor/1.08.4/
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --windows
if [ -n "${VELNOR_SIGN_CERT:-}" ]; then
    bash tools/authenticode.sh check
fi
# Paths only: a password is never given to cmake (its cache keeps what it is given).
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVELNOR_TESTS=OFF -DVELNOR_BENCH=OFF \
    "-DVELNOR_UPDATE_PUBLIC_KEY=${VELNOR_UPDATE_PUBLIC_KEY:-}" \
    "-DVELNOR_SIGN_CERT=${VELNOR_SIGN_CERT:-}" "-DVELNOR_SIGN_KEY=${VELNOR_SIGN_KEY:-}" \
    "-DVELNOR_SIGN_PASSWORD_FILE=${VELNOR_SIGN_PASSWORD_FILE:-}" \
    "-DVELNOR_TIMESTAMP_URL=${VELNOR_TIMESTAMP_URL:-}"
cmake --build build-windows -j "${JOBS:-2}" --target windows_package

version=$(sed -n 's/^set(VELNOR_APP_VERSION "\(.*\)")$/\1/p' CMakeLists.txt)
installer=build-windows/VelnorVovaviRadio-$version-installer.exe
zip=build-windows/VelnorVovaviRadio-$version-portable.zip
bash tools/package-manifests.sh "$installer" "$zip" build-windows
ls -l "$installer" "$zip"
if [ -z "${VELNOR_SIGN_CERT:-}" ]; then
    echo "UNSIGNED: VELNOR_SIGN_CERT is not set; the programs, fmodex.dll, the installer and" \
        "its uninstaller carry no Authenticode signature"
fi
