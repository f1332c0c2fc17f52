// Releases signed by tools/sign-release.sh, one for each platform, from the
// build folder (signed there at configure time with the test key): this
// build installs only its own platform's, untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/files.h"
#include "update/release_signature.h"
#include "velnor_config.h"

namespace {

// Each case reads one platform's signed folder from disk and hands its version file, digest and
// signature text to ReleaseAccepted with the key built into this program. DigestOf serves the
// release from memory to the stream reader, and a read of 0 bytes marks the end. The platform is
// not an argument of the check, so the expected result comes from comparing the folder's name with
// ReleasePlatform.
Sha512Digest DigestOf(const std::string& bytes) {
    Sha512Digest digest{};
    size_t at = 0;
    EXPECT_TRUE(Sha512OfStream(
        [&](unsigned char* buffer, size_t capacity) -> long {
            size_t n = std::min(capacity, bytes.size() - at);
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return static_cast<long>(n);
        },
        &digest));
    return digest;
}

TEST(ReleaseSignedByTheTool, IsAcceptedOnlyForItsOwnPlatformAndUntouched) {
    struct {
        const char* platform;
        bool tampered;
        bool accepted;
    } cases[] = {
        {"windows-x86_64", false, std::string(ReleasePlatform) == "windows-x86_64"},
        {"linux-x86_64", false, std::string(ReleasePlatform) == "linux-x86_64"},
        {"windows-x86_64", true, false},
        {"linux-x86_64", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.tampered ? ", one byte changed" : ""));
        const std::string folder = std::string(SIGNED_RELEASES) + "/" + c.platform;
        std::string release = vvtest::ReadFile(folder + "/lastlite.bak");
        ASSERT_FALSE(release.empty());
        // The flip keeps the length and leaves the version and signature files as they were, so
        // the digest alone has to give the change away.
        if (c.tampered)
            release[0] ^= 1;
        EXPECT_EQ(ReleaseAccepted(DecodeReleaseKey(UpdatePublicKey), AppVersionText,
                                  vvtest::ReadFile(folder + "/lastlite.rqt"), DigestOf(release),
                                  vvtest::ReadFile(folder + "/lastlite.bak.sig")),
                  c.accepted);
    }
}

}  // namespace
