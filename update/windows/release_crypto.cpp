// The release signature's two primitives on libgcrypt (the Windows build).
// libgcrypt checks an Ed25519 signature only over a message shorter than
// 64 KiB (its S-expression lengths are 16 bits): the message here is the
// short platform, version and digest text, never the release itself.
#include "update/release_crypto.h"

#include <gcrypt.h>

#include <mutex>

namespace {

// libgcrypt must be initialised once before any other call; no secure
// memory is needed, nothing secret passes through it here.
bool Ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = gcry_check_version(GCRYPT_VERSION) != nullptr &&
                gcry_control(GCRYCTL_DISABLE_SECMEM, 0) == 0 &&
                gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0) == 0;
    });
    return ready;
}

// Frees an S-expression on every path.
struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

}  // namespace

bool Sha512OfStream(const std::function<long(unsigned char*, size_t)>& read, Sha512Digest* digest) {
    if (!Ready())
        return false;
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_SHA512, 0) != 0)
        return false;
    unsigned char buffer[65536];
    bool ok = true;
    while (true) {
        long got = read(buffer, sizeof buffer);
        if (got < 0 || static_cast<size_t>(got) > sizeof buffer) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        gcry_md_write(md, buffer, static_cast<size_t>(got));
    }
    const unsigned char* result = ok ? gcry_md_read(md, GCRY_MD_SHA512) : nullptr;
    if (result != nullptr)
        std::copy(result, result + digest->size(), digest->begin());
    gcry_md_close(md);
    return result != nullptr;
}

bool Ed25519SignatureValid(const std::array<unsigned char, 32>& key,
                           const std::array<unsigned char, 64>& signature,
                           std::string_view message) {
    if (!Ready() || message.size() >= 0xFFFF)
        return false;
    Sexp publicKey, data, sig;
    if (gcry_sexp_build(&publicKey.s, nullptr,
                        "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0 ||
        gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0 ||
        gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(),
                        32, signature.data() + 32) != 0)
        return false;
    return gcry_pk_verify(sig.s, data.s, publicKey.s) == 0;
}
