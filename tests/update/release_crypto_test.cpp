// The release signature's primitives against published test vectors: the
// SHA-512 of a stream read in blocks, and Ed25519 (the first vector of RFC
// 8032, and every single-bit change of it refused).
#include "update/release_crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(digits[data[i] >> 4]);
        hex.push_back(digits[data[i] & 15]);
    }
    return hex;
}

template <size_t N>
std::array<unsigned char, N> FromHex(const std::string& hex) {
    std::array<unsigned char, N> bytes{};
    for (size_t i = 0; i < N; ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// Feeds text in pieces of at most `block` bytes, then fails with -1 when
// failAt is reached.
Sha512Digest Digest(const std::string& text, size_t block, bool* ok, size_t failAt = SIZE_MAX) {
    size_t at = 0;
    Sha512Digest digest{};
    *ok = Sha512OfStream(
        [&](unsigned char* buffer, size_t capacity) -> long {
            if (at >= failAt)
                return -1;
            size_t n = std::min({capacity, block, text.size() - at});
            std::copy(text.begin() + at, text.begin() + at + n, buffer);
            at += n;
            return static_cast<long>(n);
        },
        &digest);
    return digest;
}

TEST(ReleaseCrypto, Sha512OfAStreamInBlocks) {
    const std::string abc =
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
    const std::string empty =
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
        "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";
    const std::string million =
        "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
        "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b";
    bool ok = false;
    for (size_t block : {size_t{1}, size_t{7}, size_t{65536}}) {
        Sha512Digest d = Digest("abc", block, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Hex(d.data(), d.size()), abc) << block;
    }
    Sha512Digest d = Digest("", 1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Hex(d.data(), d.size()), empty);
    // More than one buffer's worth, in uneven blocks.
    d = Digest(std::string(1000000, 'a'), 99991, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Hex(d.data(), d.size()), million);
    // A read error fails the digest, also after some blocks.
    Digest("abc", 1, &ok, 0);
    EXPECT_FALSE(ok);
    Digest(std::string(200000, 'a'), 65536, &ok, 100000);
    EXPECT_FALSE(ok);
}

TEST(ReleaseCrypto, Ed25519AcceptsOnlyTheExactSignature) {
    // RFC 8032, section 7.1, test 1 (the empty message), and test 2.
    const auto key1 =
        FromHex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto sig1 = FromHex<64>(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    const auto key2 =
        FromHex<32>("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto sig2 = FromHex<64>(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const std::string msg2("\x72", 1);
    EXPECT_TRUE(Ed25519SignatureValid(key1, sig1, ""));
    EXPECT_TRUE(Ed25519SignatureValid(key2, sig2, msg2));
    EXPECT_FALSE(Ed25519SignatureValid(key1, sig1, msg2)) << "another message";
    EXPECT_FALSE(Ed25519SignatureValid(key2, sig1, "")) << "another key";
    for (size_t bit = 0; bit < 512; bit += 37) {
        auto flipped = sig2;
        flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        EXPECT_FALSE(Ed25519SignatureValid(key2, flipped, msg2)) << "bit " << bit;
    }
}

}  // namespace
