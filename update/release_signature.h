// Release signatures. The release server publishes, beside the new player
// "lastlite.bak", its Ed25519 signature "lastlite.bak.sig": standard base64
// of 64 bytes over the published version text, one LF, then the whole file.
// Binding the version into the signature keeps a server from offering an
// old signed release as a new one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Where the release server keeps the three files, after its address.
inline constexpr char VersionFilePath[] = "/lastlite.rqt";
inline constexpr char ReleaseFilePath[] = "/lastlite.bak";
inline constexpr char SignatureFilePath[] = "/lastlite.bak.sig";

using ReleaseKey = std::array<unsigned char, 32>;

// The public key from standard base64 (with padding) of its 32 raw bytes;
// nothing for any text that does not decode to exactly 32 bytes, which
// means "no key".
std::optional<ReleaseKey> DecodeReleaseKey(std::string_view base64);

// The version as it is signed: the version file's text without leading and
// trailing blanks, tabs and line ends.
std::string SignedVersionText(std::string_view versionFile);

// What is signed: the signed version text, one LF, the release file.
std::string ReleaseMessage(std::string_view versionFile, std::string_view release);

// True when signatureFile (standard base64 with padding of 64 bytes;
// trailing blanks and line ends ignored) is key's signature of
// ReleaseMessage(versionFile, release).
bool ReleaseSignatureValid(const ReleaseKey& key, std::string_view versionFile,
                           std::string_view release, std::string_view signatureFile);

// True when the release may replace a player of version own: there is a
// key, the signature is valid, and the signed version is newer than own,
// part by part.
bool ReleaseAccepted(const std::optional<ReleaseKey>& key, std::string_view own,
                     std::string_view versionFile, std::string_view release,
                     std::string_view signatureFile);
