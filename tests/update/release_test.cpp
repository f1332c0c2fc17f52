// Release signatures: which releases the updater accepts, and the tool that
// makes keys and signs releases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "release_keys.h"
#include "tests/support/files.h"
#include "update/release_signature.h"

using vvtest::ReadFile;
using vvtest::TempDir;

namespace {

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

// Every way a release can be wrong ends the same: refused.
TEST(ReleaseSignature, AcceptsOnlyANewerVersionSignedWithTheKey) {
    SigningKey key = SigningKey::Random(), other = SigningKey::Random();
    std::optional<ReleaseKey> pub = DecodeReleaseKey(key.PublicBase64());
    ASSERT_TRUE(pub);
    std::string good = key.Sign("1.08.4", Release);
    std::string flipped = good;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';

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
        {"bit flipped", "1.08.4", Release, flipped, false},
        {"release changed", "1.08.4", Release + "x", good, false},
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
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseAccepted(pub, "1.08.3", c.versionFile, c.release, c.signature), c.accepted)
            << c.what;
    EXPECT_FALSE(ReleaseAccepted(std::nullopt, "1.08.3", "1.08.4", Release, good)) << "no key";
}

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
    std::optional<ReleaseKey> pub = DecodeReleaseKey(printed.substr(0, printed.size() - 1));
    ASSERT_TRUE(pub) << printed;
    EXPECT_EQ(SigningKey::FromPem(key).PublicBase64() + "\n", printed);
    EXPECT_NE(Shell(tool + "keygen " + key), "0") << "an existing key is never overwritten";

    std::string player = "player binary carrying 1.08.4 somewhere";
    ASSERT_TRUE(WriteWholeFile(dir.File("player"), player));
    const std::string out = dir.File("publish");
    ASSERT_EQ(Shell(tool + "sign " + key + " 1.08.4 " + dir.File("player") + " " + out), "0");
    EXPECT_EQ(ReadFile(out + "/lastlite.rqt"), "1.08.4\n");
    EXPECT_EQ(ReadFile(out + "/lastlite.bak"), player);
    EXPECT_TRUE(ReleaseAccepted(pub, "1.08.3", ReadFile(out + "/lastlite.rqt"),
                                ReadFile(out + "/lastlite.bak"),
                                ReadFile(out + "/lastlite.bak.sig")));

    // A player that does not carry the version would offer itself again
    // after the update; a version that is not digits and dots is refused.
    EXPECT_NE(Shell(tool + "sign " + key + " 1.08.5 " + dir.File("player") + " " + dir.File("x")),
              "0");
    EXPECT_NE(
        Shell(tool + "sign " + key + " 'v1.08.4' " + dir.File("player") + " " + dir.File("x")),
        "0");
    EXPECT_EQ(FileSize(dir.File("x")), -1);
}

}  // namespace
