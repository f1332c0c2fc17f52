// Release signatures: which releases the updater accepts, and the tool that
// makes keys and signs releases for a platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "release_keys.h"
#include "tests/support/files.h"
#include "update/release_signature.h"
#include "velnor_config.h"

using vvtest::ReadFile;
using vvtest::TempDir;

namespace {

// Tests the updater's rule from two sides: releases signed in memory by SigningKey, and releases
// signed by the script run through a shell. Both end at ReleaseAccepted, which gets a decoded key,
// the running version, the raw version file, a digest and the raw signature text. The release
// bytes reach it only as the digest that DigestOf makes. In the script test the order counts,
// since later signings use the key and the player file written before them.
const std::string Release = std::string(
    "\x7F"
    "ELF new player\0\x01\x02",
    19);

TEST(ReleaseKey, OnlyBase64OfExactly32BytesIsAKey) {
    SigningKey key = SigningKey::Random();
    ASSERT_TRUE(key.Ok);
    std::optional<ReleaseKey> decoded = DecodeReleaseKey(key.PublicBase64());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), key.Public.begin()));

    std::string good = key.PublicBase64();
    // Several of these are well-formed base64 and fail on size alone: 64 zeros decode to 48 bytes,
    // and 31 bytes encode to 44 characters just as 32 do, so checking the text length would not be
    // enough.
    const std::string notKeys[] = {
        "",
        std::string(64, '0'),  // the hex placeholder of older builds
        good.substr(0, 43),    // padding missing
        good + "AAAA",         // 35 bytes
        good + " ",            // anything after it
        " " + good,
        "!" + good.substr(1),  // not base64
        SigningKey::Base64(key.Public.data(), 31),
    };
    for (const std::string& text : notKeys)
        EXPECT_FALSE(DecodeReleaseKey(text)) << '"' << text << '"';
}

// Serves the bytes in pieces as large as the reader's buffer allows; once all are taken, n is 0
// and the stream ends. EXPECT is used because ASSERT cannot return from a function that has a
// result.
Sha512Digest DigestOf(std::string_view bytes) {
    Sha512Digest digest{};
    size_t at = 0;
    EXPECT_TRUE(Sha512OfStream(
        [&](unsigned char* buffer, size_t capacity) -> long {
            size_t n = std::min(capacity, bytes.size() - at);
            std::copy_n(bytes.data() + at, n, buffer);
            at += n;
            return long(n);
        },
        &digest));
    return digest;
}

// The platform this build's updater is not.
const char* OtherPlatform() {
    return std::string_view(ReleasePlatform) == "linux-x86_64" ? "windows-x86_64" : "linux-x86_64";
}

TEST(ReleaseDigest, IsTheSha512OfTheWholeStreamReadInBlocks) {
    // The SHA-512 of "abc", and of a stream longer than one block of the
    // reader; a read error fails the digest.
    EXPECT_EQ(ReleaseMessage("p", "v", DigestOf("abc")),
              "p\nv\n"
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    std::string big(200000, 'x');
    // The two streams differ in one byte far from the start, so a digest that covered only the
    // beginning would come out equal.
    big[150000] = 'y';
    EXPECT_NE(DigestOf(big), DigestOf(std::string(200000, 'x')));
    Sha512Digest digest;
    EXPECT_FALSE(Sha512OfStream([](unsigned char*, size_t) -> long { return -1; }, &digest));
}

TEST(ReleaseBase64, DecodesOnlyStrictPaddedStandardBase64) {
    // An empty {} stands for a refusal, not for an empty string. In "TWE=" the last two bits of E
    // are 00 and are dropped; in "TWF=" they are 01, so a second spelling of "Ma" is refused.
    // "-_-_" is "+/+/" in the URL-safe alphabet.
    struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"TWFu", "Man"}, {"TWE=", "Ma"},   {"TQ==", "M"}, {"+/+/", "\xfb\xff\xbf"}, {"", {}},
        {"TWE", {}},     {"TQ=", {}},      {"TWF=", {}},  // stray bits
        {"T===", {}},    {"TQ==TWFu", {}}, {"TW Fu", {}}, {"TWFu\n", {}},           {"-_-_", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBase64(c.text), c.bytes) << '"' << c.text << '"';
}

// Every way a release can be wrong ends the same: refused.
TEST(ReleaseSignature, AcceptsOnlyANewerVersionSignedWithTheKeyForThisPlatform) {
    SigningKey key = SigningKey::Random(), other = SigningKey::Random();
    std::optional<ReleaseKey> pub = DecodeReleaseKey(key.PublicBase64());
    ASSERT_TRUE(pub);
    std::string good = key.Sign("1.08.4", Release);
    std::string flipped = good;
    // The changed character is still base64 and the length stays, so the text decodes to 64 bytes
    // and the refusal must come from the signature check.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    // The same signature over the old form (version, LF, whole file) is no
    // longer one the updater takes.
    std::string oldForm;
    {
        // Signed with the accepted key, so the form of the message is the only thing wrong with
        // it.
        std::string message = "1.08.4\n" + Release;
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             key.Secret.data());
        oldForm = SigningKey::Base64(signature, sizeof signature);
    }

    // A signature is 88 characters, the last two being padding, and Sign adds a line feed. So 88
    // characters drop only the line feed, 86 lose the padding too, and 60 decode cleanly to just
    // 45 bytes. The version file is given raw, while the signature covers the version without the
    // blanks around it.
    struct Case {
        const char* what;
        std::string versionFile;
        std::string release;
        std::string signature;
        bool accepted;
    } cases[] = {
        {"good", "1.08.4", Release, good, true},
        {"line end and blanks around the version", " \t1.08.4\r\n", Release, good, true},
        {"signature without line end", "1.08.4\n", Release, good.substr(0, 88), true},
        {"signature with CR LF and blanks after it", "1.08.4", Release,
         good.substr(0, 88) + " \r\n\r\n", true},
        {"1.10.0 signed", "1.10.0\n", Release, key.Sign("1.10.0", Release), true},
        {"signed for the other platform", "1.08.4", Release,
         key.Sign("1.08.4", Release, OtherPlatform()), false},
        {"signed for no platform", "1.08.4", Release, key.Sign("1.08.4", Release, ""), false},
        {"the old form", "1.08.4", Release, oldForm, false},
        {"bit flipped", "1.08.4", Release, flipped, false},
        {"release changed", "1.08.4", Release + "x", good, false},
        {"release cut short", "1.08.4", Release.substr(0, 18), good, false},
        {"another key", "1.08.4", Release, other.Sign("1.08.4", Release), false},
        {"missing", "1.08.4", Release, "", false},
        {"truncated", "1.08.4", Release, good.substr(0, 60), false},
        {"padding missing", "1.08.4", Release, good.substr(0, 86), false},
        {"garbage", "1.08.4", Release, "<html>Not Found</html>", false},
        {"blank before it", "1.08.4", Release, " " + good, false},
        {"signed for another version", "1.08.5", Release, good, false},
        {"old release signed as it was", "1.08.2", Release, key.Sign("1.08.2", Release), false},
        {"the same version", "1.08.3", Release, key.Sign("1.08.3", Release), false},
        {"empty version file", "", Release, key.Sign("", Release), false},
    };
    // The running version is 1.08.3, so 1.08.2 and 1.08.3 are refused although their signatures
    // are good, and 1.10.0 is newer because 10 is compared with 8 as a number.
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseAccepted(pub, "1.08.3", c.versionFile, DigestOf(c.release), c.signature),
                  c.accepted)
            << c.what;
    // Everything else here is valid, so a build without a usable key must refuse each release
    // rather than skip the check.
    EXPECT_FALSE(ReleaseAccepted(std::nullopt, "1.08.3", "1.08.4", DigestOf(Release), good))
        << "no key";
}

// Gives the status of std::system as text: "0" is success, and a failure is some other number,
// such as 256 for exit code 1 on Linux. The parentheses let a redirection inside the command keep
// its own target while the rest of the output is dropped.
std::string Shell(const std::string& command) {
    return std::to_string(std::system(("( " + command + " ) >/dev/null 2>&1").c_str()));
}

// The tool's keys and signatures are the ones the updater checks.
TEST(SignReleaseTool, MakesAKeyAndSignsWhatTheUpdaterAccepts) {
    TempDir dir;
    const std::string tool = "bash " SOURCE_DIR "/tools/sign-release.sh ";
    const std::string key = dir.File("release.pem");
    ASSERT_EQ(Shell(tool + "keygen " + key + " > " + dir.File("public.txt")), "0");
    std::string printed = ReadFile(dir.File("public.txt"));
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), '\n');
    // The line feed has to go first, as DecodeReleaseKey takes nothing after the key.
    std::optional<ReleaseKey> pub = DecodeReleaseKey(printed.substr(0, printed.size() - 1));
    ASSERT_TRUE(pub) << printed;
    // FromPem derives the public half from the seed in the file, so this ties the printed key to
    // the stored one.
    EXPECT_EQ(SigningKey::FromPem(key).PublicBase64() + "\n", printed);
    EXPECT_NE(Shell(tool + "keygen " + key), "0") << "an existing key is never overwritten";
    // Nor is anything written through a link that leads nowhere yet.
    ASSERT_EQ(symlink(dir.File("planted.pem").c_str(), dir.File("link.pem").c_str()), 0);
    EXPECT_NE(Shell(tool + "keygen " + dir.File("link.pem")), "0");
    EXPECT_EQ(FileSize(dir.File("planted.pem")), -1);

    // A release signed for a platform is accepted by that platform's updater
    // only; without the argument the tool signs for Linux.
    std::string player = std::string(
        "player binary carrying \0"
        "1.08.4\0 somewhere",
        37);
    ASSERT_TRUE(WriteWholeFile(dir.File("player"), player));
    struct {
        const char* platformArgument;
        const char* platform;
    } platforms[] = {{"", "linux-x86_64"},
                     {" linux-x86_64", "linux-x86_64"},
                     {" windows-x86_64", "windows-x86_64"}};
    for (const auto& p : platforms) {
        // The argument starts with a blank, which makes it a word of its own in the command. The
        // same blank ends up in the folder name, as in "publish linux-x86_64/", hence the quotes
        // around the folder below.
        const std::string out = dir.File("publish") + p.platformArgument + "/";
        ASSERT_EQ(Shell(tool + "sign " + key + " 1.08.4 " + dir.File("player") + " '" + out + "'" +
                        p.platformArgument),
                  "0")
            << p.platformArgument;
        EXPECT_EQ(ReadFile(out + "lastlite.rqt"), "1.08.4\n");
        EXPECT_EQ(ReadFile(out + "lastlite.bak"), player);
        // On a Linux build the first two rows are accepted and the third is refused; on a Windows
        // build it is the other way round.
        EXPECT_EQ(ReleaseAccepted(pub, "1.08.3", ReadFile(out + "lastlite.rqt"),
                                  DigestOf(ReadFile(out + "lastlite.bak")),
                                  ReadFile(out + "lastlite.bak.sig")),
                  std::string_view(p.platform) == ReleasePlatform)
            << p.platformArgument;
    }

    // A player that does not carry the version as a whole would offer itself
    // again after the update; a version that is not digits and dots, or an
    // unknown platform, is refused.
    struct {
        const char* carries;
        const char* version;
        const char* platform;
    } refused[] = {
        {"1.08.4", "1.08.5", ""},     {"11.08.45", "1.08.4", ""},
        {"1.08.4.1", "1.08.4", ""},   {"1x08y4", "1.08.4", ""},
        {"v1.08.4", "'v1.08.4'", ""}, {"1.08.4", "1.08.4", " macos-arm64"},
    };
    ASSERT_EQ(Shell("mkdir " + dir.File("linked")), "0");
    // The output name already exists as a link to a missing file, so writing through it would
    // create "planted".
    ASSERT_EQ(symlink(dir.File("planted").c_str(), dir.File("linked/lastlite.bak").c_str()), 0);
    EXPECT_NE(
        Shell(tool + "sign " + key + " 1.08.4 " + dir.File("player") + " " + dir.File("linked")),
        "0");
    EXPECT_EQ(FileSize(dir.File("planted")), -1) << "written through a link";
    for (const auto& r : refused) {
        ASSERT_TRUE(ReplaceFileAtomically(dir.File("other"), std::string("<") + r.carries + ">"));
        EXPECT_NE(Shell(tool + "sign " + key + " " + r.version + " " + dir.File("other") + " " +
                        dir.File("x") + r.platform),
                  "0")
            << r.carries << " " << r.version << r.platform;
    }
    // A folder would give -2, so -1 shows that none of the refused calls got as far as making the
    // output folder.
    EXPECT_EQ(FileSize(dir.File("x")), -1);
}

}  // namespace
