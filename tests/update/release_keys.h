// Signing releases in tests: with the throw-away key the build made (its
// public half is built into the programs) or with a key of nobody's.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "velnor_config.h"

struct SigningKey {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> Public{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> Secret{};
    bool Ok = false;

    // A fresh key pair nobody else has.
    static SigningKey Random() {
        SigningKey key;
        key.Ok =
            sodium_init() >= 0 && crypto_sign_keypair(key.Public.data(), key.Secret.data()) == 0;
        return key;
    }

    // The key pair of an Ed25519 PEM file made by tools/sign-release.sh: its
    // DER body is 48 bytes and ends with the 32-byte seed.
    static SigningKey FromPem(const std::string& path) {
        SigningKey key;
        std::string pem, body;
        if (sodium_init() < 0 || !ReadWholeFile(path, &pem))
            return key;
        size_t start = pem.find("-----\n");
        size_t end = pem.find("-----END");
        if (start == std::string::npos || end == std::string::npos)
            return key;
        body = pem.substr(start + 6, end - start - 6);
        unsigned char der[64];
        size_t length = 0;
        if (sodium_base642bin(der, sizeof der, body.data(), body.size(), "\n", &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0 ||
            length != 48)
            return key;
        key.Ok = crypto_sign_seed_keypair(key.Public.data(), key.Secret.data(), der + 16) == 0;
        return key;
    }

    // Standard base64 of the public key, as VELNOR_UPDATE_PUBLIC_KEY holds it.
    std::string PublicBase64() const { return Base64(Public.data(), Public.size()); }

    // "lastlite.bak.sig" for this version text and release file, signed for
    // a platform (this build's own unless named): platform LF version LF
    // the file's SHA-512 in lowercase hex.
    std::string Sign(std::string_view version, std::string_view release,
                     std::string_view platform = ReleasePlatform) const {
        unsigned char digest[crypto_hash_sha512_BYTES];
        crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(release.data()),
                           release.size());
        char hex[2 * sizeof digest + 1];
        sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
        std::string message(platform);
        message += '\n';
        message.append(version);
        message += '\n';
        message.append(hex);
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             Secret.data());
        return Base64(signature, sizeof signature) + "\n";
    }

    static std::string Base64(const unsigned char* data, size_t size) {
        std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
        text.resize(text.size() - 1);  // the terminating NUL
        return text;
    }
};

// The key whose public half this build carries: the throw-away test key.
// A build given a release key has no secret half here (Ok is false).
inline SigningKey BuiltInKey() {
    if (!TEST_KEY_BUILT_IN)
        return SigningKey{};
    return SigningKey::FromPem(TEST_UPDATE_KEY_PATH);
}
