/*
 * Checks the text helpers with tables of input and expected output: UTF-8 decoding and repair,
 * Latin-1 conversion, length in UTF-16 units, number reading, ASCII case folding and replacement.
 * The functions are called directly and the tests share nothing but the replacement character's
 * bytes.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

const std::string Fffd = "\xEF\xBF\xBD";

TEST(Text, DecodeUtf8StopsAtNulAndReplacesInvalidSequences) {
    struct Case {
        std::string bytes;
        // A character cut short gives one replacement for the part that was valid so far (E2 82),
        // while bytes that can't form a character give one each (C0 80 gives two).
        std::string decoded;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {std::string("ab\0cd", 5), "ab"},
        {"caf\xE9!", "caf" + Fffd + "!"},                 // Latin-1 byte
        {"\xC0\x80", Fffd + Fffd},                        // overlong NUL
        {"\xED\xA0\x80", Fffd + Fffd + Fffd},             // surrogate
        {"x\xE2\x82", "x" + Fffd},                        // cut short at the end
        {"\xE2\x82,", Fffd + ","},                        // cut short by an ASCII byte
        {"\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        std::string out = DecodeUtf8(c.bytes);
        EXPECT_EQ(out, c.decoded) << c.bytes;
        EXPECT_TRUE(IsValidUtf8(out));
    }
    // Unlike DecodeUtf8, SanitizeUtf8 goes on past a NUL and keeps it.
    EXPECT_EQ(SanitizeUtf8(std::string("a\0\xFF", 3)), std::string("a\0", 2) + Fffd);
}

TEST(Text, Latin1AndLengthInUtf16Units) {
    EXPECT_EQ(Latin1ToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
    EXPECT_EQ(TextLength("abc"), 3u);
    EXPECT_EQ(TextLength("caf\xC3\xA9"), 4u);
    EXPECT_EQ(TextLength("\xF0\x9F\x98\x80"), 2u);  // a surrogate pair
}

TEST(Text, TextToInt64ReadsLikeThePlatformConversion) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    struct Case {
        const char* text;
        // Numbers out of range stop at the nearest limit, and a sign counts only if a digit
        // follows it directly, so "- 5" gives 0.
        int64_t value;
    } cases[] = {
        {"42", 42},
        {" \t-17px", -17},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"\n5", 0},  // only blanks and tabs are skipped
        {"9223372036854775807", max},
        {"9223372036854775808", max},
        {"99999999999999999999999", max},
        {"-9223372036854775808", min},
        {"-99999999999999999999999", min},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToInt64(c.text), c.value) << c.text;
}

TEST(Text, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(AsciiUpper("userpref \xC3\xA9"), "USERPREF \xC3\xA9");
    EXPECT_TRUE(EqualsIgnoreAsciiCase("UserFav", "USERFAV"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));  // é is not É
    EXPECT_FALSE(EqualsIgnoreAsciiCase("abc", "abcd"));
}

TEST(Text, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("1.08.3", ".", ""), "1083");
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // last "a" remains.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    // An empty search text leaves the input unchanged.
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

}  // namespace
