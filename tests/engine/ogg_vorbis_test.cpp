// The Windows engine's Ogg Vorbis decoding, on both hosts: real streams of
// several rates and channel counts play, and streams whose headers lie
// (tests/support/hostile_streams.h) fail or play without anything they say
// sizing memory.
#include "engine/ogg_vorbis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stream_format.h"
#include "tests/support/files.h"
#include "tests/support/hostile_streams.h"

namespace {

std::string Seed(const std::string& name) {
    const std::string bytes = vvtest::ReadFile(std::string(SEED_DIR) + "/ogg_vorbis/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// What a stream gave the decoder's caller, fed in reads of `read` bytes.
struct Decoded {
    bool Ok = true;
    std::string Failure;
    std::vector<unsigned> Rates;  // each rate in turn, as it changed
    unsigned Channels = 0;
    size_t Samples = 0;
    size_t LongestStep = 0;    // most samples one call gave
    size_t LongestStream = 0;  // most bytes held for stb_vorbis
    std::vector<RawTag> Tags;
};

Decoded DecodeAll(const std::string& stream, size_t read) {
    Decoded d;
    OggVorbisState ogg;
    std::vector<int16_t> pcm;
    for (size_t at = 0; at < stream.size() && d.Ok; at += read) {
        const std::string piece = stream.substr(at, read);
        bool first = true;
        do {
            pcm.clear();
            unsigned rate = 0;
            unsigned channels = 0;
            d.Ok = DecodeOggVorbis(&ogg, piece.data(), first ? piece.size() : 0, &pcm, &d.Tags,
                                   &rate, &channels);
            first = false;
            d.LongestStep = std::max(d.LongestStep, pcm.size());
            d.LongestStream = std::max(d.LongestStream, ogg.Stream.size());
            if (rate && (d.Rates.empty() || d.Rates.back() != rate))
                d.Rates.push_back(rate);
            if (channels)
                d.Channels = channels;
            d.Samples += pcm.size();
        } while (d.Ok && ogg.More);
    }
    d.Failure = ogg.Failure;
    EndOggVorbis(&ogg);
    return d;
}

std::string TagValue(const std::vector<RawTag>& tags, const std::string& name) {
    for (const RawTag& tag : tags)
        if (tag.Name == name)
            return tag.Value;
    return "<none>";
}

// Real streams made by ffmpeg (tests/fuzz/make-seeds.sh) play whatever way
// their bytes arrive, with their ARTIST and TITLE; a stream of more than
// two channels gives its first two; a chain starts again at each stream.
TEST(OggVorbis, RealStreamsPlayInAnyReads) {
    struct Case {
        const char* Name;
        std::vector<unsigned> Rates;
        unsigned Channels;
        size_t Samples;  // at least: most of what was encoded
        std::string Artist, Title;
    };
    const Case cases[] = {
        {"mono_8k.ogg", {8000}, 1, 1500, "Seed Artist", "Mono Seed"},
        {"stereo_44k.ogg", {44100}, 2, 12000, "Caf\xc3\xa9", "Stereo"},
        {"surround_48k.ogg", {48000}, 2, 6000, "<none>", "<none>"},
        {"chain.ogg", {8000, 22050}, 1, 5000, "Seed Artist", "Mono Seed"},
    };
    for (const Case& c : cases)
        for (size_t read : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
            const Decoded d = DecodeAll(Seed(c.Name), read);
            const std::string where = std::string(c.Name) + ", reads of " + std::to_string(read);
            ASSERT_TRUE(d.Ok) << where << ": " << d.Failure;
            EXPECT_EQ(d.Rates, c.Rates) << where;
            EXPECT_EQ(d.Channels, c.Channels) << where;
            EXPECT_GE(d.Samples, c.Samples) << where;
            EXPECT_EQ(TagValue(d.Tags, "artist"), c.Artist) << where;
            EXPECT_EQ(TagValue(d.Tags, "title"), c.Title) << where;
        }
    // The chain's second stream brings its own title.
    const Decoded chain = DecodeAll(Seed("chain.ogg"), 4096);
    ASSERT_EQ(chain.Tags.size(), 3u);
    EXPECT_EQ(chain.Tags.back().Value, "Second");
}

// Rates from 8,000 to 192,000 Hz and 1 to 8 channels play; an
// identification header that says anything else fails before the decoder
// starts, also at a chain's boundary (the first stream plays first).
TEST(OggVorbis, OnlyPlayableRatesAndChannelsStart) {
    const std::string mono = Seed("mono_8k.ogg");
    struct Case {
        uint32_t Rate;
        unsigned Channels;
        bool Plays;
    };
    const Case cases[] = {
        {8000, 1, true},    {192000, 1, true},       {44100, 1, true}, {7999, 1, false},
        {192001, 1, false}, {4294967295u, 1, false}, {0, 1, false},    {8000, 0, false},
        {8000, 9, false},   {8000, 255, false},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.Rate) + " Hz, " + std::to_string(c.Channels) + " channels";
        const Decoded alone = DecodeAll(vvtest::VorbisWithFormat(mono, c.Rate, c.Channels), 4096);
        EXPECT_EQ(alone.Ok, c.Plays) << what << ": " << alone.Failure;
        if (c.Plays) {
            EXPECT_EQ(alone.Rates, std::vector<unsigned>{c.Rate}) << what;
            continue;
        }
        EXPECT_TRUE(alone.Rates.empty()) << what;
        EXPECT_EQ(alone.Samples, 0u) << what;
        const Decoded chain = DecodeAll(vvtest::VorbisChainTo(mono, c.Rate, c.Channels), 4096);
        EXPECT_FALSE(chain.Ok) << what;
        EXPECT_EQ(chain.Rates, std::vector<unsigned>{8000}) << what;
        EXPECT_GT(chain.Samples, 1000u) << what << ": the first stream plays to its end";
    }
}

// Headers whose fields would size memory: a sparse codebook of 0xFFFFFF
// entries (16 MiB of code lengths before it is found broken) and a smaller
// over-subscribed one fail in the arena; a comment whose length says
// 0x7FFFFFF0 never reaches an allocation (the stream plays, the comment
// cut off is dropped, the one before it kept); a packet that never ends
// fails once it passes the longest packet, holding no more than that.
TEST(OggVorbis, LyingHeadersFailOrPlayWithinBounds) {
    const std::string mono = Seed("mono_8k.ogg");
    struct Case {
        const char* Name;
        std::string Stream;
        bool Plays;
        const char* Title;
    };
    const Case cases[] = {
        {"sparse codebook of 0xFFFFFF entries",
         vvtest::VorbisWithSetup(mono, vvtest::OversubscribedSetup(0xFFFFFF, 400)), false,
         "Mono Seed"},
        {"over-subscribed codebook that fits",
         vvtest::VorbisWithSetup(mono, vvtest::OversubscribedSetup(60000, 4000)), false,
         "Mono Seed"},
        {"comment claiming 0x7FFFFFF0 bytes",
         vvtest::VorbisWithComment(
             mono, vvtest::VorbisCommentClaiming(0x7FFFFFF0, "ARTIST=" + std::string(3000, 'a'))),
         true, "<none>"},
        {"a title, then a comment claiming 0x7FFFFFF0 bytes",
         vvtest::VorbisWithComment(
             mono, vvtest::VorbisCommentClaiming(0x7FFFFFF0, "TITLE=" + std::string(3000, 'b'),
                                                 {"TITLE=Kept"})),
         true, "Kept"},
        {"vendor claiming 0xFFFFFFFF bytes",
         vvtest::VorbisWithComment(mono, std::string("\x03vorbis\xFF\xFF\xFF\xFF", 11) + "x"), true,
         "<none>"},
        {"an audio packet that never ends", vvtest::VorbisEndlessPacket(mono, 40), false,
         "Mono Seed"},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodeAll(c.Stream, 4096);
        EXPECT_EQ(d.Ok, c.Plays) << c.Name << ": " << d.Failure;
        EXPECT_EQ(TagValue(d.Tags, "title"), c.Title) << c.Name;
        EXPECT_LE(d.LongestStream, LongestOggPacket + 2 * LongestOggPage) << c.Name;
        if (c.Plays)
            EXPECT_GT(d.Samples, 1000u) << c.Name;
        else
            EXPECT_FALSE(d.Failure.empty()) << c.Name;
    }
}

// Silence packets of one byte each (a long block with every channel
// unused): 537 bytes of a page stand for half a million samples. One call
// gives a bounded run and keeps the rest; calls without bytes give it all.
TEST(OggVorbis, TinyPacketsDecodeInBoundedRuns) {
    const std::string stereo = Seed("stereo_44k.ogg");
    const std::vector<std::string> packets = vvtest::OggPackets(stereo);
    std::string stream =
        vvtest::VorbisHeaderPages(vvtest::OggSerial(stereo), packets[0], packets[1], packets[2]);
    const int pages = 8;
    for (int p = 0; p < pages; ++p)
        stream += vvtest::OggPage(vvtest::OggSerial(stereo), 3 + p, 0, 0,
                                  std::vector<std::string>(255, std::string(1, '\x02')));
    const Decoded whole = DecodeAll(stream, stream.size());
    ASSERT_TRUE(whole.Ok) << whole.Failure;
    EXPECT_LE(whole.LongestStep, DecodedRunSamples + DecodedFrameSamples);
    // Every packet but the first gives a long block's half, per channel.
    EXPECT_GE(whole.Samples, size_t{pages} * 254 * 1024 * 2);
    EXPECT_EQ(DecodeAll(stream, 1000).Samples, whole.Samples);
}

// The comment header read as it passes, whatever way its bytes come: the
// first ARTIST and TITLE (names in any case), each cut to the kept length
// at a character's start; other names, a comment its packet cuts short and
// what follows it are dropped.
TEST(VorbisComments, ArtistAndTitleAreReadInAnyPieces) {
    const std::string longTitle = std::string(1023, 'x') + "\xc3\xa9" + "tail";
    struct Case {
        const char* Name;
        std::string Packet;
        std::vector<std::pair<std::string, std::string>> Tags;
        bool Failed;
    };
    const Case cases[] = {
        {"both",
         vvtest::VorbisComment({"ARTIST=A", "album=X", "Title=T"}),
         {{"artist", "A"}, {"title", "T"}},
         false},
        {"the first of each",
         vvtest::VorbisComment({"TITLE=1", "TITLE=2"}),
         {{"title", "1"}},
         false},
        {"a long title cut before a character it would split",
         vvtest::VorbisComment({"TITLE=" + longTitle}),
         {{"title", std::string(1023, 'x')}},
         false},
        {"names longer than any kept",
         vvtest::VorbisComment({std::string(40, 'T') + "=v"}),
         {},
         false},
        {"no equals sign", vvtest::VorbisComment({"TITLE"}), {}, false},
        {"empty value", vvtest::VorbisComment({"TITLE="}), {{"title", ""}}, false},
        {"cut short", vvtest::VorbisCommentClaiming(100, "TITLE=short"), {}, false},
        {"not a comment header", "\x05vorbis" + std::string(20, '\0'), {}, true},
    };
    for (const Case& c : cases)
        for (size_t piece : {size_t{1}, size_t{3}, size_t{5000}}) {
            VorbisCommentReader reader;
            for (size_t at = 0; at < c.Packet.size(); at += piece)
                ReadVorbisComment(&reader,
                                  reinterpret_cast<const unsigned char*>(c.Packet.data()) + at,
                                  std::min(piece, c.Packet.size() - at));
            std::vector<std::pair<std::string, std::string>> tags;
            for (const RawTag& tag : reader.Tags)
                tags.emplace_back(tag.Name, tag.Value);
            EXPECT_EQ(tags, c.Tags) << c.Name << ", pieces of " << piece;
            EXPECT_EQ(reader.Failed, c.Failed) << c.Name;
            EXPECT_LE(reader.Value.size(), LongestTagText + 1) << c.Name;
        }
}

}  // namespace
