#include "update/version.h"

#include <gtest/gtest.h>

namespace {

TEST(Version, ComparesPartByPartAsNumbers) {
    struct Case {
        const char* server;
        bool newer;
    } cases[] = {
        {"1.08.4\r\n", true},
        {"1.08.4", true},
        {"1.10.0", true},
        {"1.9", true},
        {"2.0", true},
        {"2", true},
        {"1.08.3.1", true},
        {" \t1.08.4\n", true},
        {"1.08.3", false},
        {"1.08.3\r\n", false},
        {"1.8.3", false},     // the same number written without the zero
        {"1.08.3.0", false},  // a missing part counts as 0
        {"1.08.2", false},
        {"1.08", false},
        {"0.99", false},
        {"", false},
        {"<html>404</html>", false},
        {"\xEF\xBB\xBF"
         "9.0",
         false},  // a byte-order mark before the digits
        {"-2.0", false},
        {"v2.0", false},
        {"1.08.4 beta.9", true},  // what follows the version is not part of it
        {"99999999999999999999.0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionIsNewer("1.08.3", c.server), c.newer) << c.server;
    EXPECT_TRUE(VersionIsNewer("1.10.0", "1.10.1"));
    EXPECT_FALSE(VersionIsNewer("1.10.0", "1.9.9"));
}

}  // namespace
