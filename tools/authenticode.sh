#!/usr/bin/env bash
# Authenticode signatures of the Windows programs and installer, made on
# Debian with osslsigncode (SHA-256).
#
#   bash tools/authenticode.sh sign FILE...
#       signs each file in place, with the certificate the environment names:
#         VELNOR_SIGN_CERT           the signing certificate: a PEM file (its
#                                    chain may follow it there) with its key in
#                                    VELNOR_SIGN_KEY, or a PKCS#12 file that
#                                    holds both
#         VELNOR_SIGN_KEY            the PEM key, when the certificate is PEM
#         VELNOR_SIGN_PASSWORD_FILE  a file holding the key's password (a
#                                    password is never taken on a command line)
#         VELNOR_TIMESTAMP_URL       an RFC 3161 time-stamp server; without one
#                                    the signatures carry no time stamp
#   bash tools/authenticode.sh check
#       the same settings checked without signing anything: one line says what
#       is wrong, exit code 1
#   bash tools/authenticode.sh testcert FOLDER
#       a throw-away certificate authority and code-signing certificate for
#       test builds: FOLDER/ca.pem (trust it to verify), FOLDER/signer.p12
#       with FOLDER/password.txt, and the same certificate and key as PEM
#       (signer.pem, signer.key); a time-stamp authority beside them
#       (tsa-ca.pem, tsa.pem, tsa.key) for a time-stamp server of a test.
set -euo pipefail

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
}

fail() {
    echo "authenticode: $*" >&2
    exit 1
}

is_pem() {
    grep -q -- '-----BEGIN' "$1" 2> /dev/null
}

check_settings() {
    command -v osslsigncode > /dev/null || fail "osslsigncode is not installed (bash tools/install-deps.sh --windows)"
    local cert=${VELNOR_SIGN_CERT:-}
    [ -n "$cert" ] || fail "VELNOR_SIGN_CERT is not set"
    [ -r "$cert" ] || fail "the certificate $cert can't be read"
    if is_pem "$cert"; then
        [ -n "${VELNOR_SIGN_KEY:-}" ] || fail "a PEM certificate needs its key in VELNOR_SIGN_KEY"
        [ -r "$VELNOR_SIGN_KEY" ] || fail "the key $VELNOR_SIGN_KEY can't be read"
    fi
    if [ -n "${VELNOR_SIGN_PASSWORD_FILE:-}" ] && [ ! -r "$VELNOR_SIGN_PASSWORD_FILE" ]; then
        fail "the password file $VELNOR_SIGN_PASSWORD_FILE can't be read"
    fi
    case ${VELNOR_TIMESTAMP_URL:-} in
        "" | http://* | https://*) ;;
        *) fail "VELNOR_TIMESTAMP_URL is not an http or https address" ;;
    esac
}

sign_one() {
    local file=$1
    local signed="$file.signing"
    local args=(sign -h sha256 -n "Velnor Vovavi Radio")
    if is_pem "$VELNOR_SIGN_CERT"; then
        args+=(-certs "$VELNOR_SIGN_CERT" -key "$VELNOR_SIGN_KEY")
    else
        args+=(-pkcs12 "$VELNOR_SIGN_CERT")
    fi
    # The password goes from its file to osslsigncode, which reads it itself.
    if [ -n "${VELNOR_SIGN_PASSWORD_FILE:-}" ]; then
        args+=(-readpass "$VELNOR_SIGN_PASSWORD_FILE")
    fi
    if [ -n "${VELNOR_TIMESTAMP_URL:-}" ]; then
        args+=(-ts "$VELNOR_TIMESTAMP_URL")
    fi
    rm -f "$signed"
    local out
    if ! out=$(osslsigncode "${args[@]}" -in "$file" -out "$signed" 2>&1); then
        rm -f "$signed"
        echo "$out" >&2
        fail "could not sign $file"
    fi
    # In place, keeping the file's mode (an executable stays one).
    chmod --reference="$file" "$signed"
    mv -f "$signed" "$file"
    echo "signed $(basename "$file")${VELNOR_TIMESTAMP_URL:+, time-stamped}"
}

make_test_certificates() {
    local dir=$1
    mkdir -p "$dir"
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    cat > "$work/ca.cnf" << 'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Velnor Vovavi Radio test CA
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
    local quiet=(-noenc)
    openssl req -x509 -newkey rsa:2048 "${quiet[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" \
        -days 3650 -config "$work/ca.cnf" -extensions ca 2> /dev/null
    openssl req -newkey rsa:2048 "${quiet[@]}" -keyout "$dir/signer.key" -out "$work/signer.csr" \
        -subj "/CN=Velnor Vovavi Radio test signer/O=Velnor" 2> /dev/null
    openssl x509 -req -in "$work/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -set_serial 2 -days 3650 -extfile "$work/ca.cnf" -extensions signer \
        -out "$dir/signer.pem" 2> /dev/null
    openssl rand -hex 16 > "$dir/password.txt"
    openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" \
        -certfile "$dir/ca.pem" -passout "file:$dir/password.txt" -out "$dir/signer.p12"
    # A time-stamp authority of its own, under a second test CA.
    openssl req -x509 -newkey rsa:2048 "${quiet[@]}" -keyout "$work/tsa-ca.key" \
        -out "$dir/tsa-ca.pem" -days 3650 -config "$work/ca.cnf" -extensions ca \
        -subj "/CN=Velnor Vovavi Radio test TSA CA" 2> /dev/null
    openssl req -newkey rsa:2048 "${quiet[@]}" -keyout "$dir/tsa.key" -out "$work/tsa.csr" \
        -subj "/CN=Velnor Vovavi Radio test time stamps" 2> /dev/null
    openssl x509 -req -in "$work/tsa.csr" -CA "$dir/tsa-ca.pem" -CAkey "$work/tsa-ca.key" \
        -set_serial 3 -days 3650 -extfile "$work/ca.cnf" -extensions tsa \
        -out "$dir/tsa.pem" 2> /dev/null
    chmod 600 "$dir"/*.key "$dir/password.txt" "$dir/signer.p12"
}

case ${1:-} in
    sign)
        shift
        [ $# -gt 0 ] || usage
        check_settings
        for file in "$@"; do
            sign_one "$file"
        done
        ;;
    check)
        check_settings
        ;;
    testcert)
        [ $# -eq 2 ] || usage
        make_test_certificates "$2"
        ;;
    *) usage ;;
esac
