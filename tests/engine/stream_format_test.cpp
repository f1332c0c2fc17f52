// The frame headers and the cut between frames, on both hosts: the Media
// Foundation AAC decoder takes exactly one frame per input sample, so the
// cut between ADTS frames must hold whatever way the bytes arrive; a
// stream's format is known by its type or its first bytes.
#include "engine/stream_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An ADTS frame of AAC LC, 44.1 kHz stereo, `length` bytes with its header
// (9 with a CRC), its payload all `fill`.
std::string Frame(unsigned length, char fill, bool crc = false) {
    const unsigned rateIndex = 4;
    const unsigned channels = 2;
    std::string frame = {'\xFF',
                         static_cast<char>(crc ? 0xF0 : 0xF1),
                         static_cast<char>((1u << 6) | (rateIndex << 2) | (channels >> 2)),
                         static_cast<char>(((channels & 3u) << 6) | (length >> 11)),
                         static_cast<char>((length >> 3) & 0xFF),
                         static_cast<char>(((length & 7u) << 5) | 0x1F),
                         '\xFC'};
    if (crc)
        frame += "\x12\x34";
    frame.append(length - frame.size(), fill);
    return frame;
}

// The bytes cut into reads of `size` bytes.
std::vector<std::string> Reads(const std::string& bytes, size_t size) {
    std::vector<std::string> reads;
    for (size_t at = 0; at < bytes.size(); at += size)
        reads.push_back(bytes.substr(at, size));
    return reads;
}

TEST(AdtsFrames, EachFrameComesOutWholeAndAlone) {
    const std::string a = Frame(200, 'a');
    const std::string b = Frame(371, 'b');
    const std::string c = Frame(96, 'c');
    const std::string d = Frame(512, 'd');
    // A header that parses but whose length ends where no frame begins.
    const std::string stray = Frame(40, 'x').substr(0, 7) + "\x01\x02";
    struct Case {
        const char* Name;
        std::vector<std::string> Reads;
        std::vector<std::string> Frames;  // cut so far
        std::string Left;                 // kept for the next read
    };
    const std::string all = a + b + c + d;
    const Case cases[] = {
        // A frame counts once the next one's header is there.
        {"whole frames in one read", {all}, {a, b, c}, d},
        {"a read per byte", Reads(all, 1), {a, b, c}, d},
        {"reads of 7 bytes", Reads(all, 7), {a, b, c}, d},
        {"reads of 300 bytes", Reads(all, 300), {a, b, c}, d},
        {"a frame split across reads", {a + b.substr(0, 100), b.substr(100) + c, d}, {a, b, c}, d},
        {"garbage and a stray sync word before the first frame",
         {std::string("ICY junk \xFF more") + stray + a + b},
         {a},
         b},
        {"a frame cut short inside the stream", {a + b.substr(0, 150) + c + d}, {a, c}, d},
        {"a truncated frame at the end", {a + b + c.substr(0, 50)}, {a, b}, c.substr(0, 50)},
        {"frames with a CRC",
         {Frame(120, 'e', true) + Frame(130, 'f', true) + Frame(140, 'g', true)},
         {Frame(120, 'e', true), Frame(130, 'f', true)},
         Frame(140, 'g', true)},
        {"no sync word at all", {std::string(5000, '\x55')}, {}, ""},
    };
    for (const Case& c : cases) {
        std::string input;
        std::vector<std::string> frames;
        for (const std::string& read : c.Reads) {
            input += read;
            SplitAdtsFrames(&input, &frames);
        }
        EXPECT_EQ(frames, c.Frames) << c.Name;
        EXPECT_EQ(input, c.Left) << c.Name;
    }
}

TEST(AdtsFrames, StreamsAreKnownByTypeOrBySyncWords) {
    const std::string adts = Frame(200, 'a') + Frame(200, 'b') + Frame(200, 'c');
    // Two MPEG Layer III frames (128 kbit/s, 44.1 kHz): 417 bytes each.
    std::string mp3 = "\xFF\xFB\x90\x64" + std::string(413, '\0');
    mp3 += mp3;
    struct Case {
        const char* Type;
        std::string First;
        StreamFormat Format;
    };
    const Case cases[] = {
        {"audio/aac", "", StreamFormat::Aac},
        {"audio/aacp", "", StreamFormat::Aac},
        {"audio/x-aac", "", StreamFormat::Aac},
        {"application/octet-stream", adts, StreamFormat::Aac},
        {"", std::string("\x00\x01junk", 6) + adts, StreamFormat::Aac},
        {"application/octet-stream", mp3, StreamFormat::Mp3},
        {"audio/mpeg", adts, StreamFormat::Mp3},
        {"application/octet-stream", Frame(200, 'a'), StreamFormat::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatOfStream(c.Type, c.First), c.Format) << c.Type << " " << c.First.size();
}

}  // namespace
