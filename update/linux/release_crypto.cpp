// The release check's two primitives on libsodium.
#include "update/release_crypto.h"

#include <sodium.h>

// Hashes a stream through one 64 KiB buffer and checks detached signatures; each function calls
// sodium_init itself, which may be repeated, so callers need no set-up or order.
bool Sha512OfStream(const std::function<long(unsigned char*, size_t)>& read, Sha512Digest* digest) {
    if (sodium_init() < 0)
        return false;
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    unsigned char block[64 * 1024];
    while (true) {
        long n = read(block, sizeof block);
        // A count above the buffer's size would make the hash read past its end, so it fails like
        // a read error, leaving digest unwritten.
        if (n < 0 || n > long(sizeof block))
            return false;
        // A short read, say 10 bytes, is hashed and reading goes on.
        if (n == 0)
            break;
        crypto_hash_sha512_update(&state, block, static_cast<unsigned long long>(n));
    }
    crypto_hash_sha512_final(&state, digest->data());
    return true;
}

bool Ed25519SignatureValid(const std::array<unsigned char, 32>& key,
                           const std::array<unsigned char, 64>& signature,
                           std::string_view message) {
    // A failed initialisation counts as an invalid signature.
    return sodium_init() >= 0 &&
           crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}
