/*
 * Decides whether a release may replace the running player, from its hash, the version text and
 * the signature text. ReleaseAccepted leads: ReleaseSignatureValid decodes the signature, rebuilds
 * the signed text with ReleaseMessage and hands both to Ed25519SignatureValid, and only then are
 * the versions compared. Keys and signatures pass through the same strict base64 decoder, which
 * refuses a text rather than repairing it. No state is kept between calls.
 */
#include "update/release_signature.h"

#include <algorithm>

#include "update/version.h"
#include "velnor_config.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of a standard base64 letter, -1 for anything else.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The size is checked before the copy, since out holds exactly N bytes; on failure out is left as
// it was.
template <size_t N>
bool DecodeExactly(std::string_view text, std::array<unsigned char, N>* out) {
    std::optional<std::string> bytes = DecodeBase64(text);
    if (!bytes || bytes->size() != N)
        return false;
    std::copy(bytes->begin(), bytes->end(), out->begin());
    return true;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding only at the very end: "xx==" or "xxx=".
        int pad = 0;
        if (last && text[i + 3] == '=')
            pad = text[i + 2] == '=' ? 2 : 1;
        int v[4] = {0, 0, 0, 0};
        // Only the counted padding is skipped: an '=' anywhere else, as in "ab=c", gets -1 from
        // Base64Value and the whole text is refused.
        for (int k = 0; k < 4 - pad; k++) {
            v[k] = Base64Value(text[i + k]);
            if (v[k] < 0)
                return std::nullopt;
        }
        // Four letters of 6 bits make 24 bits, the first letter highest. "TWE=" gives 19, 22, 4,
        // 0, so 0x4D6100: bytes 4D and 61, low byte zero. "TWF=" would give 0x4D6140 and is
        // refused.
        unsigned bits =
            unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        // The bits below the last byte must be zero: one text per byte string.
        if ((pad == 1 && (bits & 0xFF) != 0) || (pad == 2 && (bits & 0xFFFF) != 0))
            return std::nullopt;
        out.push_back(char(bits >> 16));
        if (pad < 2)
            out.push_back(char(bits >> 8 & 0xFF));
        if (pad < 1)
            out.push_back(char(bits & 0xFF));
    }
    return out;
}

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

std::string ReleaseMessage(std::string_view platform, std::string_view versionFile,
                           const Sha512Digest& release) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string message(platform);
    message += '\n';
    message += SignedVersionText(versionFile);
    message += '\n';
    for (unsigned char byte : release) {
        // High half first: 0xA7 becomes "a7".
        message += Hex[byte >> 4];
        message += Hex[byte & 15];
    }
    return message;
}

bool ReleaseSignatureValid(const ReleaseKey& key, std::string_view platform,
                           std::string_view versionFile, const Sha512Digest& release,
                           std::string_view signatureFile) {
    // DecodeBase64 takes no blanks, so a final line end must go first. A 64-byte signature is then
    // 88 letters, "==" included.
    while (!signatureFile.empty() && IsBlank(signatureFile.back()))
        signatureFile.remove_suffix(1);
    std::array<unsigned char, 64> signature;
    if (!DecodeExactly(signatureFile, &signature))
        return false;
    return Ed25519SignatureValid(key, signature, ReleaseMessage(platform, versionFile, release));
}

bool ReleaseAccepted(const std::optional<ReleaseKey>& key, std::string_view own,
                     std::string_view versionFile, const Sha512Digest& release,
                     std::string_view signatureFile) {
    if (!key || !ReleaseSignatureValid(*key, ReleasePlatform, versionFile, release, signatureFile))
        return false;
    // Compares the same trimmed text the signature covers, so the version judged here is the
    // signed one. An equal version is not newer and is refused.
    return VersionIsNewer(own, SignedVersionText(versionFile));
}
