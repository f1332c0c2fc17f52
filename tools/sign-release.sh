#!/usr/bin/env bash
# Release keys and signatures for the updater (Ed25519, with openssl).
#
#   sign-release.sh keygen KEYFILE
#       Makes a new key pair in KEYFILE (PEM, readable by you only; an
#       existing file is never overwritten) and prints the public key.
#   sign-release.sh pubkey KEYFILE
#       Prints the public key: standard base64 of its raw 32 bytes, the value
#       of the build setting VELNOR_UPDATE_PUBLIC_KEY.
#   sign-release.sh sign KEYFILE VERSION PLAYER OUTDIR [PLATFORM]
#       Writes the three files the release server publishes into OUTDIR:
#       lastlite.rqt (VERSION), lastlite.bak (a copy of PLAYER) and
#       lastlite.bak.sig (base64 of the signature over three lines: PLATFORM,
#       VERSION, and the SHA-512 of PLAYER in lowercase hex). PLATFORM is
#       linux-x86_64 (the default) or windows-x86_64: an updater installs
#       only a release signed for its own platform. The server keeps a
#       Windows release at its root and a Linux release in its folder linux/.
#
# Keep KEYFILE out of every repository: whoever holds it can sign releases.
set -euo pipefail

die() {
    echo "sign-release: $*" >&2
    exit 1
}

usage() {
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

command -v openssl > /dev/null || die "openssl is needed (apt-get install openssl)"

# True when the name exists in any form, a link that leads nowhere included
# (test -e follows links and would let one be written through).
exists() {
    [ -e "$1" ] || [ -L "$1" ]
}

public_key() {
    local der
    der=$(mktemp)
    trap 'rm -f "$der"' RETURN
    openssl pkey -in "$1" -pubout -outform DER -out "$der" 2> /dev/null ||
        die "$1 is not a readable private key"
    # An Ed25519 public key in DER is 44 bytes; the raw key is the last 32.
    [ "$(stat -c %s "$der")" -eq 44 ] || die "$1 is not an Ed25519 key"
    tail -c 32 "$der" | base64 -w0
    echo
}

case "${1:-}" in
keygen)
    [ $# -eq 2 ] || usage
    key=$2
    ! exists "$key" || die "$key exists; it is not overwritten"
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$key" 2> /dev/null) ||
        die "could not write $key"
    public_key "$key"
    ;;
pubkey)
    [ $# -eq 2 ] || usage
    public_key "$2"
    ;;
sign)
    [ $# -eq 5 ] || [ $# -eq 6 ] || usage
    key=$2 version=$3 player=$4 out=$5 platform=${6:-linux-x86_64}
    [[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || die "the version must be digits and dots: $version"
    case $platform in
    linux-x86_64 | windows-x86_64) ;;
    *) die "the platform must be linux-x86_64 or windows-x86_64: $platform" ;;
    esac
    [ -f "$player" ] && [ -s "$player" ] || die "$player is not a file"
    # A player built with another version would find itself outdated after
    # the update and offer it again at every start. The version must stand
    # whole: 1.08.4 inside 11.08.45 or 1.08.4.1 is another version.
    pattern="(?<![0-9.])${version//./\\.}(?!\\.?[0-9])"
    grep -qaP -- "$pattern" "$player" ||
        die "$player does not carry the version text $version (built with VELNOR_APP_VERSION=$version?)"
    mkdir -p "$out"
    for name in lastlite.bak lastlite.bak.sig lastlite.rqt; do
        [ ! -L "$out/$name" ] || die "$out/$name is a link; it is not written through"
    done
    message=$(mktemp)
    signature=$(mktemp)
    trap 'rm -f "$message" "$signature"' EXIT
    digest=$(sha512sum < "$player") || die "could not read $player"
    printf '%s\n%s\n%s' "$platform" "$version" "${digest%% *}" > "$message"
    openssl pkeyutl -sign -rawin -inkey "$key" -in "$message" -out "$signature" 2> /dev/null ||
        die "could not sign with $key"
    openssl pkeyutl -verify -rawin -inkey "$key" -in "$message" -sigfile "$signature" > /dev/null ||
        die "the new signature does not verify"
    cp "$player" "$out/lastlite.bak"
    { base64 -w0 "$signature"; echo; } > "$out/lastlite.bak.sig"
    printf '%s\n' "$version" > "$out/lastlite.rqt"
    echo "sign-release: $out/lastlite.rqt, lastlite.bak and lastlite.bak.sig for $version on $platform"
    ;;
*)
    usage
    ;;
esac
