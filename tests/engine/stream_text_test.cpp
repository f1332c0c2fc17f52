// The engine's text rules: tag values to UTF-8, tag merging, ICY titles,
// playlists.
#include "engine/stream_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TagTextToUtf8, KeepsUtf8AndRepairsSingleByteText) {
    // Both strings are raw bytes, so a wrong encoding shows up as a byte difference rather than as
    // similar-looking text.
    struct Case {
        std::string in;
        std::string out;
    };
    // Valid UTF-8 passes through, except that C1 code points are read again as Windows-1252: C2 80
    // is U+0080, which becomes the euro sign E2 82 AC. Text that is not UTF-8 is converted byte by
    // byte, so ED A0 80 turns into three characters: C3 AD, C2 A0 and E2 82 AC.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},                            // UTF-8 stays
        {"Caf\xe9", "Caf\xc3\xa9"},                                // Latin-1 byte
        {"\x80 \x92 \x9c", "\xe2\x82\xac \xe2\x80\x99 \xc5\x93"},  // Windows-1252 bytes
        {"\xc2\x80 5", "\xe2\x82\xac 5"},                  // C1 left by a Latin-1 decoding upstream
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},  // a surrogate is not UTF-8
        {"\x81", "\xc2\x81"},                              // undefined in 1252: kept as Latin-1
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagTextToUtf8(c.in), c.out) << c.in;
}

TEST(SplitStreamTitle, SplitsAtTheFirstSeparator) {
    EXPECT_EQ(SplitStreamTitle("A - B"), std::make_pair(std::string("A"), std::string("B")));
    // Later separators belong to the title, so a title may itself contain " - ".
    EXPECT_EQ(SplitStreamTitle("A - B - C"),
              std::make_pair(std::string("A"), std::string("B - C")));
    // A hyphen without a space on both sides does not split. The whole text then lands in the
    // second half, the title, and the artist stays empty.
    EXPECT_EQ(SplitStreamTitle("No separator-here"),
              std::make_pair(std::string(), std::string("No separator-here")));
    // A separator at position 0 still counts and is removed, leaving an empty artist.
    EXPECT_EQ(SplitStreamTitle(" - Only title"),
              std::make_pair(std::string(), std::string("Only title")));
    EXPECT_EQ(SplitStreamTitle(""), std::make_pair(std::string(), std::string()));
}

TEST(CapTagText, CutsOnCharacterBoundaries) {
    struct Case {
        std::string in;
        // A limit in bytes, not characters.
        size_t max;
        std::string out;
    };
    // A cut inside a character moves back to its start: 61 C3 A9 capped at 2 would end after C3,
    // so only the "a" remains. When the first character is already too long, the result is empty.
    const std::vector<Case> cases = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"a\xc3\xa9", 2, "a"},                         // é would be cut in half
        {"\xe2\x82\xac", 2, ""},                       // so would €
        {"\xf0\x9f\x8e\xb5x", 4, "\xf0\x9f\x8e\xb5"},  // a whole 4-byte character fits
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapTagText(c.in, c.max), c.out) << c.in << " at " << c.max;
}

TEST(MergeTags, SongsReplaceSongsAndEveryValueIsCapped) {
    // Must stay longer than LongestTagText, or the capping cases would prove nothing.
    const std::string longText(3000, 'x');
    const std::string capped(LongestTagText, 'x');
    // 1023 bytes and a two-byte é: the é does not fit.
    const std::string almost = std::string(LongestTagText - 1, 'a') + "\xc3\xa9";
    struct Case {
        const char* what;
        TagSet before;
        std::vector<RawTag> list;
        // Only when this is set is a title split into artist and title.
        bool icy;
        TagSet after;
    };
    // Incoming names are matched and stored in upper case. A new ICY title also removes the old
    // ARTIST, which would otherwise be shown with the wrong song, while ORGANIZATION survives.
    // Splitting has to come before capping: in the 6003-byte title the separator sits at byte
    // 3000, so capping first would cut it off and lose the artist.
    const std::vector<Case> cases = {
        {"icy title splits", {}, {{"title", "A - B"}}, true, {{"ARTIST", "A"}, {"TITLE", "B"}}},
        {"icy title alone drops the old artist",
         {{"ARTIST", "A"}, {"TITLE", "B"}, {"ORGANIZATION", "Radio"}},
         {{"title", "Only a title"}},
         true,
         {{"ORGANIZATION", "Radio"}, {"TITLE", "Only a title"}}},
        {"a title of a file stream stays whole",
         {},
         {{"title", "A - B"}},
         false,
         {{"TITLE", "A - B"}}},
        {"other names replace only themselves",
         {{"TITLE", "t"}, {"ALBUM", "old"}},
         {{"album", "new"}, {"organization", "org"}},
         false,
         {{"TITLE", "t"}, {"ALBUM", "new"}, {"ORGANIZATION", "org"}}},
        {"latin-1 values become utf-8",
         {},
         {{"artist", "Caf\xe9"}},
         false,
         {{"ARTIST", "Caf\xc3\xa9"}}},
        {"a long value is capped", {}, {{"title", longText}}, false, {{"TITLE", capped}}},
        {"the cap keeps whole characters",
         {},
         {{"title", almost}},
         false,
         {{"TITLE", almost.substr(0, LongestTagText - 1)}}},
        {"icy artist and title are capped apart",
         {},
         {{"title", longText + " - " + longText}},
         true,
         {{"ARTIST", capped}, {"TITLE", capped}}},
        {"an empty list changes nothing", {{"TITLE", "t"}}, {}, true, {{"TITLE", "t"}}},
    };
    for (const Case& c : cases) {
        // MergeTags edits the set in place, so it works on a copy of the constant case.
        TagSet tags = c.before;
        MergeTags(&tags, c.list, c.icy);
        EXPECT_EQ(tags, c.after) << c.what;
    }
}

TEST(Urls, OnlyHttpAndPlaylistNames) {
    EXPECT_TRUE(IsHttpUrl("http://a/b"));
    EXPECT_TRUE(IsHttpUrl("HTTPS://a/b"));
    for (const char* bad :
         {"file:///etc/passwd", "fd://0", "error", "", "httpx://a", "ftp://a/b.mp3"})
        EXPECT_FALSE(IsHttpUrl(bad)) << bad;
    EXPECT_TRUE(HasPlaylistExtension("http://a/listen.PLS"));
    // The query is left out when the extension is read.
    EXPECT_TRUE(HasPlaylistExtension("http://a/x.m3u?sid=1"));
    EXPECT_FALSE(HasPlaylistExtension("http://a/x.m3u8"));
    // A fragment is left out too, so the name here ends in .mp3.
    EXPECT_FALSE(HasPlaylistExtension("http://a/stream.mp3#x.pls"));
    EXPECT_TRUE(IsPlaylistContentType("audio/x-scpls"));
    // Letter case and parameters after the semicolon do not matter.
    EXPECT_TRUE(IsPlaylistContentType("Audio/X-MpegURL; charset=utf-8"));
    EXPECT_FALSE(IsPlaylistContentType("audio/mpeg"));
}

TEST(ParsePlaylist, PlsAndM3u) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> urls;
    };
    // PLS entries follow their File numbers, not their lines, so File1 comes first though File2 is
    // written above it. An EXT-X tag empties the whole result, even with an absolute http line
    // present. The binary case passes its length because the string would otherwise end before its
    // final zero byte.
    const std::vector<Case> cases = {
        {"pls in entry order",
         "[playlist]\r\nFile2=http://b/2\r\nTitle1=x\r\nFile1=http://a/1\r\nNumberOfEntries=2\r\n",
         {"http://a/1", "http://b/2"}},
        {"pls with bom and odd case",
         "\xEF\xBB\xBF[Playlist]\nfile1 = https://a/1 \n",
         {"https://a/1"}},
        {"pls drops other schemes",
         "[playlist]\nFile1=file:///dev/zero\nFile2=http://a/2\n",
         {"http://a/2"}},
        {"m3u with comments",
         "#EXTM3U\n#EXTINF:-1,Name\nhttp://a/1\n\nhttp://b/2\r\n",
         {"http://a/1", "http://b/2"}},
        {"m3u drops paths", "relative.mp3\n/abs.mp3\nhttp://a/1\n", {"http://a/1"}},
        {"hls is a stream", "#EXTM3U\n#EXT-X-TARGETDURATION:2\nseg0.ts\nhttp://a/seg1.ts\n", {}},
        {"empty", "", {}},
        {"binary", std::string("\xff\xfb\x90\x00", 4), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePlaylist(c.body), c.urls) << c.what;
}

}  // namespace
