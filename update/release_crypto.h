#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

using Sha512Digest = std::array<unsigned char, 64>;

// SHA-512 of everything `read` yields: it is called with a buffer and its
// capacity and returns the bytes it put there, 0 at the end, -1 on a read
// error (then the result is false). The file is hashed block by block,
// never held whole in memory.
bool Sha512OfStream(const std::function<long(unsigned char*, size_t)>& read, Sha512Digest* digest);

// True when signature is key's Ed25519 signature of message (a short text:
// the platform, version and digest lines).
bool Ed25519SignatureValid(const std::array<unsigned char, 32>& key,
                           const std::array<unsigned char, 64>& signature,
                           std::string_view message);
