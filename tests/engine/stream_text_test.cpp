// The engine's text rules: tag values to UTF-8, ICY titles, playlists.
#include "engine/stream_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TagTextToUtf8, KeepsUtf8AndRepairsSingleByteText) {
    struct Case {
        std::string in;
        std::string out;
    };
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
    EXPECT_EQ(SplitStreamTitle("A - B - C"),
              std::make_pair(std::string("A"), std::string("B - C")));
    EXPECT_EQ(SplitStreamTitle("No separator-here"),
              std::make_pair(std::string(), std::string("No separator-here")));
    EXPECT_EQ(SplitStreamTitle(" - Only title"),
              std::make_pair(std::string(), std::string("Only title")));
    EXPECT_EQ(SplitStreamTitle(""), std::make_pair(std::string(), std::string()));
}

TEST(Urls, OnlyHttpAndPlaylistNames) {
    EXPECT_TRUE(IsHttpUrl("http://a/b"));
    EXPECT_TRUE(IsHttpUrl("HTTPS://a/b"));
    for (const char* bad :
         {"file:///etc/passwd", "fd://0", "error", "", "httpx://a", "ftp://a/b.mp3"})
        EXPECT_FALSE(IsHttpUrl(bad)) << bad;
    EXPECT_TRUE(HasPlaylistExtension("http://a/listen.PLS"));
    EXPECT_TRUE(HasPlaylistExtension("http://a/x.m3u?sid=1"));
    EXPECT_FALSE(HasPlaylistExtension("http://a/x.m3u8"));
    EXPECT_FALSE(HasPlaylistExtension("http://a/stream.mp3#x.pls"));
    EXPECT_TRUE(IsPlaylistContentType("audio/x-scpls"));
    EXPECT_TRUE(IsPlaylistContentType("Audio/X-MpegURL; charset=utf-8"));
    EXPECT_FALSE(IsPlaylistContentType("audio/mpeg"));
}

TEST(ParsePlaylist, PlsAndM3u) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> urls;
    };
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
