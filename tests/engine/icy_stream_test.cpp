// The Windows engine's answer heads and ICY metadata, on both hosts: a
// block is taken out of the audio whatever way its bytes arrive, and one
// that stops half-way keeps what came for the next read (so the reader
// never waits inside it).
#include "engine/icy_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A metadata block as a server sends it: its length byte, the text padded.
std::string Block(const std::string& text) {
    const size_t units = (text.size() + 15) / 16;
    return std::string(1, static_cast<char>(units)) + text +
           std::string(units * 16 - text.size(), '\0');
}

TEST(IcyBody, BlocksLeaveTheAudioInAnyReads) {
    const std::string a(16, 'a'), b(16, 'b'), c(16, 'c'), d(5, 'd');
    const std::string body = a + Block("StreamTitle='One - Song';StreamUrl='';") + b +
                             std::string(1, '\0') + c + Block("StreamTitle='It's';") + d;
    for (size_t read : {size_t{1}, size_t{2}, size_t{16}, size_t{17}, size_t{1000}}) {
        IcyBody icy;
        StartIcyBody(&icy, 16);
        std::string audio;
        std::vector<std::string> titles;
        for (size_t at = 0; at < body.size(); at += read) {
            std::string piece = body.substr(at, read);
            std::string title;
            bool changed = false;
            const size_t got = TakeIcyBytes(&icy, piece.data(), piece.size(), &title, &changed);
            ASSERT_LE(got, piece.size());
            audio.append(piece, 0, got);
            if (changed)
                titles.push_back(title);
            EXPECT_LE(icy.Block.size(), 255u * 16);
        }
        EXPECT_EQ(audio, a + b + c + d) << "reads of " << read;
        // A read that holds two blocks gives the later title.
        const std::vector<std::string> expected =
            read <= 17 ? std::vector<std::string>{"One - Song", "It's"}
                       : std::vector<std::string>{"It's"};
        EXPECT_EQ(titles, expected) << "reads of " << read;
    }
}

// A server that sends the length byte and part of a block, then nothing:
// each read gives what audio there is and returns; the block goes on where
// it stopped when its bytes come.
TEST(IcyBody, AStalledBlockKeepsItsPlace) {
    IcyBody icy;
    StartIcyBody(&icy, 4);
    std::string first = "wxyz" + Block("StreamTitle='Late';").substr(0, 6);
    std::string title;
    bool changed = false;
    EXPECT_EQ(TakeIcyBytes(&icy, first.data(), first.size(), &title, &changed), 4u);
    EXPECT_EQ(first.substr(0, 4), "wxyz");
    EXPECT_FALSE(changed);
    EXPECT_TRUE(icy.InBlock);
    std::string rest = Block("StreamTitle='Late';").substr(6) + "1234";
    EXPECT_EQ(TakeIcyBytes(&icy, rest.data(), rest.size(), &title, &changed), 4u);
    EXPECT_EQ(rest.substr(0, 4), "1234");
    EXPECT_TRUE(changed);
    EXPECT_EQ(title, "Late");
}

TEST(IcyBody, WithoutAnIntervalEveryByteIsAudio) {
    IcyBody icy;
    StartIcyBody(&icy, 0);
    std::string bytes = std::string("\x05StreamTitle='x';", 17);
    std::string title;
    bool changed = false;
    EXPECT_EQ(TakeIcyBytes(&icy, bytes.data(), bytes.size(), &title, &changed), bytes.size());
    EXPECT_FALSE(changed);
}

TEST(AnswerHead, StatusAndFieldsAreRead) {
    struct Case {
        const char* Head;
        bool Ok;
        int Status;
        const char* Type;
        size_t MetaInterval;
        const char* Location;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: Audio/MPEG; charset=x \r\nicy-metaint: 16000\r\n", true,
         200, "audio/mpeg", 16000, ""},
        {"ICY 200 OK\r\nicy-metaint:8192\r\ncontent-type:audio/aacp\r\n", true, 200, "audio/aacp",
         8192, ""},
        {"HTTP/1.1 302 Found\r\nLOCATION:  http://127.0.0.1/x \r\n", true, 302, "", 0,
         "http://127.0.0.1/x"},
        {"HTTP/1.0 200 OK\r\nicy-metaint: -5\r\n", true, 200, "", 0, ""},
        {"HTTP/1.0 200 OK\r\nicy-metaint: 99999999999999999999\r\n", true, 200, "", 0, ""},
        {"HTTP/1.0 200 OK\r\nx-icy-metaint: 10\r\n", true, 200, "", 0, ""},
        {"HTTP/1.0 2000000000000 OK\r\n", false, 0, "", 0, ""},
        {"HTTP/1.0 20\r\n", false, 0, "", 0, ""},
        {"RTSP/1.0 200 OK\r\n", false, 0, "", 0, ""},
        {"HTTP/1.0\r\n", false, 0, "", 0, ""},
        {"", false, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        AnswerHead answer;
        EXPECT_EQ(ParseAnswerHead(c.Head, &answer), c.Ok) << c.Head;
        if (!c.Ok)
            continue;
        EXPECT_EQ(answer.Status, c.Status) << c.Head;
        EXPECT_EQ(answer.ContentType, c.Type) << c.Head;
        EXPECT_EQ(answer.MetaInterval, c.MetaInterval) << c.Head;
        EXPECT_EQ(answer.Location, c.Location) << c.Head;
    }
}

}  // namespace
