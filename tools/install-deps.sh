#!/usr/bin/env bash
# Installs the Debian packages the project needs.
#   bash tools/install-deps.sh          everything: building, running, the
#                                       tests, the benchmarks and the demo
#   bash tools/install-deps.sh --run    only what building and running the
#                                       player need (tools/install.sh)
#   bash tools/install-deps.sh --windows
#                                       only what building the Windows
#                                       release files needs (tools/make-windows.sh)
# Idempotent: packages already present are left alone.
set -euo pipefail

# Building the player and its engine, and running them on a desktop.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6dbus6 qt6-qpa-plugins libcurl4-openssl-dev libcurl3-gnutls libsodium-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-pulseaudio
  glib-networking ca-certificates
  fonts-liberation2 fontconfig
  # the lists' filter folds text with a table made from the Unicode data
  unicode-data python3
)
# The tests, benchmarks and demo on top of that.
TEST_PACKAGES=(
  # build checks, sanitizers and fuzzers, test and benchmark libraries
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gstreamer1.0-tools
  # real servers and tools used by the tests and the demo
  icecast2 ffmpeg pulseaudio pulseaudio-utils xvfb x11-apps x11-utils xdotool imagemagick
  python3 python3-yaml curl sox
  # oggenc beside ffmpeg for the Vorbis decoder's memory (bench/engines/vorbis_arena)
  vorbis-tools
  # the desktop: a private session bus and gdbus for the media-control tests,
  # the validators of the menu entry and the listing, the package's tools
  dbus-daemon libglib2.0-bin desktop-file-utils appstream dpkg-dev file
  # a desktop for the end-to-end tests: window manager, XEmbed tray, text read off the screen
  openbox trayer tesseract-ocr tesseract-ocr-eng
  # the engine's https test: a TLS front and its certificates; release keys
  # and signatures (tools/sign-release.sh; the test build's key)
  socat openssl ca-certificates
  # the Windows programs' tests under wine, GoogleTest's sources for them
  wine wine64 googletest
)
# The Windows programs, installer and archive (tools/make-windows.sh, and
# the test command): the cross compiler with the posix thread model,
# libgcrypt and zlib for Windows, the image and Vorbis decoders, NSIS; the
# Authenticode signatures (osslsigncode 2.5 of Debian 12's main archive, and
# openssl for a test build's throw-away certificate); the Unicode data of the
# lists' filter table.
WINDOWS_PACKAGES=(
  cmake ninja-build g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev libz-mingw-w64-dev
  libstb-dev nsis zip osslsigncode openssl unicode-data python3
)

case "${1:-}" in
  --run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  --windows) PACKAGES=("${WINDOWS_PACKAGES[@]}") ;;
  "") PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--run | --windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# icecast2's package asks debconf questions; answer them with the defaults.
echo "icecast2 icecast2/icecast-setup boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The demo and the tests run Icecast2 themselves on loopback; a system
# service that the package may have just started would hold port 8000 on
# every interface.
if printf '%s\n' "${missing[@]}" | grep -qx icecast2; then
    if command -v systemctl > /dev/null && [ -d /run/systemd/system ]; then
        $SUDO systemctl disable --now icecast2 > /dev/null 2>&1 || true
    else
        $SUDO service icecast2 stop > /dev/null 2>&1 || true
    fi
fi
