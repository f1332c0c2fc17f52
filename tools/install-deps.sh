#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # platform layers
  qt6-base-dev libqt6dbus6 libcurl4-openssl-dev libsodium-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-tools
  glib-networking
  fonts-liberation2 fontconfig
  # real servers and tools used by the tests and the demo
  icecast2 ffmpeg pulseaudio pulseaudio-utils xvfb x11-apps x11-utils xdotool imagemagick
  python3 curl sox
  # the desktop: a private session bus and gdbus for the media-control tests,
  # the validators of the menu entry and the listing, the package's tools
  dbus-daemon libglib2.0-bin desktop-file-utils appstream dpkg-dev file qt6-qpa-plugins
  # a desktop for the end-to-end tests: window manager, XEmbed tray, text read off the screen
  openbox trayer tesseract-ocr tesseract-ocr-eng
  # the engine's https test: a TLS front and its certificates; release keys
  # and signatures (tools/sign-release.sh; the test build's key)
  socat openssl ca-certificates
  # the Windows GUI layer's image decoder (header only) and its window tests
  # under wine, which run in a virtual display
  libstb-dev
)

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
