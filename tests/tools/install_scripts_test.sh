#!/usr/bin/env bash
# The two scripts a user runs first, on stand-ins for the package tools and
# the build:
#   install_scripts_test.sh SOURCE_DIR
# install.sh asks only for what building and running the player need (the
# test and demo stack is the test command's); run-demo.sh as root refuses a
# tree of another user's before it builds or starts anything.
set -uo pipefail
src=$1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- install.sh: every package counts as missing; apt-get notes what it is
# asked for; cmake does nothing.
mkdir "$tmp/bin"
for tool in dpkg-query debconf-set-selections update-desktop-database systemctl service; do
    printf '#!/bin/sh\nexit 1\n' > "$tmp/bin/$tool"
done
printf '#!/bin/sh\n[ "$1" = install ] && shift 4 && printf "%%s\\n" "$@" >> "%s/asked"\nexit 0\n' \
    "$tmp" > "$tmp/bin/apt-get"
printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/cmake"
printf '#!/bin/sh\nexec "$@"\n' > "$tmp/bin/sudo"
chmod +x "$tmp/bin"/*
PATH="$tmp/bin:$PATH" HOME="$tmp/home" bash "$src/tools/install.sh" > "$tmp/install.out" 2>&1 ||
    fail "install.sh failed: $(cat "$tmp/install.out")"
for needed in cmake qt6-base-dev libsodium-dev libcurl4-openssl-dev gstreamer1.0-plugins-good; do
    grep -qx "$needed" "$tmp/asked" || fail "install.sh did not ask for $needed"
done
for test_only in icecast2 xvfb tesseract-ocr clang libgtest-dev xdotool openbox ffmpeg; do
    grep -qx "$test_only" "$tmp/asked" && fail "install.sh asked for $test_only, which only the tests use"
done
# --catalogue-server goes to the install step, which writes it into the
# launcher; an address the player would refuse stops before anything runs.
printf '#!/bin/sh\n[ "$1" = --install ] && printf "%%s\\n" "${VELNOR_INSTALL_CATALOGUE_SERVER-unset}" >> "%s/server"\nexit 0\n' \
    "$tmp" > "$tmp/bin/cmake"
PATH="$tmp/bin:$PATH" HOME="$tmp/home" bash "$src/tools/install.sh" \
    --catalogue-server http://radio.example.net:8080 > "$tmp/install.out" 2>&1 ||
    fail "install.sh --catalogue-server failed: $(cat "$tmp/install.out")"
[ "$(cat "$tmp/server" 2> /dev/null)" = http://radio.example.net:8080 ] ||
    fail "the install step was not given the server: $(cat "$tmp/server" 2> /dev/null)"
grep -q "http://radio.example.net:8080" "$tmp/install.out" || fail "install.sh did not say where the stations come from"
rm -f "$tmp/server"
for bad in ftp://radio.example.net "http://a b" "http://x'y" http:///path "http://x/?q" ""; do
    PATH="$tmp/bin:$PATH" HOME="$tmp/home" bash "$src/tools/install.sh" --catalogue-server "$bad" \
        > "$tmp/install.out" 2>&1
    [ $? -eq 2 ] || fail "install.sh took the catalogue server '$bad'"
done
[ ! -e "$tmp/server" ] || fail "install.sh installed with a refused catalogue server"
printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/cmake"

# The test command still gets all of it.
rm -f "$tmp/asked"
PATH="$tmp/bin:$PATH" bash "$src/tools/install-deps.sh" > /dev/null 2>&1 || fail "install-deps.sh failed"
for any in cmake qt6-base-dev icecast2 xvfb tesseract-ocr clang; do
    grep -qx "$any" "$tmp/asked" || fail "install-deps.sh did not ask for $any"
done

# --- run-demo.sh as root: a build of another user's is refused before
# anything runs; its program would have run as root.
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$tmp/foreign-build" "$tmp/state"
    printf '#!/bin/sh\ntouch "%s/ran-as-root"\n' "$tmp" > "$tmp/foreign-build/VELNOR_VOVAVI_VEDIRavod.exe"
    chmod 755 "$tmp/foreign-build/VELNOR_VOVAVI_VEDIRavod.exe"
    chown -R nobody "$tmp/foreign-build"
    out=$(bash "$src/tools/run-demo.sh" --no-build --build-dir "$tmp/foreign-build" \
        --state "$tmp/state" --port 9 2>&1)
    [ $? -eq 1 ] || fail "run-demo.sh ran a build of another user's as root"
    [[ "$out" == *"not root"* ]] || fail "no reason given: $out"
    [ ! -e "$tmp/ran-as-root" ] || fail "the other user's program ran as root"
    [ -z "$(ls -A "$tmp/state")" ] || fail "the demo started before the refusal"
fi

[ $failures -eq 0 ] || exit 1
echo "install scripts: all checks passed"
