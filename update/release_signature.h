// Release signatures. The release server publishes, beside the new player
// "lastlite.bak", its Ed25519 signature "lastlite.bak.sig" (standard base64
// of 64 bytes) over three lines: the platform the release is built for, the
// published version text, and the SHA-512 of the whole file in lowercase hex.
// Binding the version keeps a server from offering an old signed release as
// a new one; binding the platform keeps a release of one platform off the
// other, as both are signed with one key. The file itself is hashed block by
// block, so the signed message stays a few hundred bytes whatever its size.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "update/release_crypto.h"


using ReleaseKey = std::array<unsigned char, 32>;

// Strict standard base64: the standard alphabet, padding required, nothing
// else (no blanks, no line ends). Nothing for any other text.
std::optional<std::string> DecodeBase64(std::string_view text);

// The public key from standard base64 (with padding) of its 32 raw bytes;
// nothing for any text that does not decode to exactly 32 bytes, which
// means "no key".
std::optional<ReleaseKey> DecodeReleaseKey(std::string_view base64);

// The version as it is signed: the version file's text without leading and
// trailing blanks, tabs and line ends.
std::string SignedVersionText(std::string_view versionFile);

// What is signed: platform, LF, the signed version text, LF, the release
// file's SHA-512 as 128 lowercase hex digits.
std::string ReleaseMessage(std::string_view platform, std::string_view versionFile,
                           const Sha512Digest& release);

// True when signatureFile (standard base64 with padding of 64 bytes;
// trailing blanks and line ends ignored) is key's signature of
// ReleaseMessage(platform, versionFile, release).
bool ReleaseSignatureValid(const ReleaseKey& key, std::string_view platform,
                           std::string_view versionFile, const Sha512Digest& release,
                           std::string_view signatureFile);

// True when the release may replace a player of version own: there is a
// key, the signature is valid for this build's platform (ReleasePlatform),
// and the signed version is newer than own, part by part.
bool ReleaseAccepted(const std::optional<ReleaseKey>& key, std::string_view own,
                     std::string_view versionFile, const Sha512Digest& release,
                     std::string_view signatureFile);
