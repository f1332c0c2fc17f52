#include "update/release_signature.h"

#include <sodium.h>

#include "update/version.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes strict standard base64 (padding required, nothing else allowed)
// into exactly out.size() bytes.
template <size_t N>
bool DecodeExactly(std::string_view text, std::array<unsigned char, N>* out) {
    if (text.empty() || sodium_init() < 0)
        return false;
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out->data(), out->size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return length == N && end == text.data() + text.size();
}

}  // namespace

std::optional<ReleaseKey> DecodeReleaseKey(std::string_view base64) {
    ReleaseKey key;
    if (!DecodeExactly(base64, &key))
        return std::nullopt;
    return key;
}

std::string SignedVersionText(std::string_view versionFile) {
    while (!versionFile.empty() && IsBlank(versionFile.front()))
        versionFile.remove_prefix(1);
    while (!versionFile.empty() && IsBlank(versionFile.back()))
        versionFile.remove_suffix(1);
    return std::string(versionFile);
}

std::string ReleaseMessage(std::string_view versionFile, std::string_view release) {
    std::string message = SignedVersionText(versionFile);
    message.reserve(message.size() + 1 + release.size());
    message += '\n';
    message.append(release);
    return message;
}

bool ReleaseSignatureValid(const ReleaseKey& key, std::string_view versionFile,
                           std::string_view release, std::string_view signatureFile) {
    while (!signatureFile.empty() && IsBlank(signatureFile.back()))
        signatureFile.remove_suffix(1);
    std::array<unsigned char, crypto_sign_BYTES> signature;
    if (!DecodeExactly(signatureFile, &signature))
        return false;
    std::string message = ReleaseMessage(versionFile, release);
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

bool ReleaseAccepted(const std::optional<ReleaseKey>& key, std::string_view own,
                     std::string_view versionFile, std::string_view release,
                     std::string_view signatureFile) {
    if (!key || !ReleaseSignatureValid(*key, versionFile, release, signatureFile))
        return false;
    return VersionIsNewer(own, SignedVersionText(versionFile));
}
