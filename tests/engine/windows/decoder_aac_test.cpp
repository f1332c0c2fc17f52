// The Windows engine's decoders under wine: what they do with streams that
// never give a frame (the frames' own rules are in stream_format_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/windows/decoder.h"

namespace {

// Typed audio/aac but never a frame: the decoder gives up after 64 KiB
// (the open then fails with the format result) instead of reading forever.
TEST(AdtsFrames, AStreamWithoutFramesFailsAfterItsSearch) {
    Decoder decoder;
    decoder.Format = StreamFormat::Aac;
    const std::string noise(8192, '\x55');
    std::vector<int16_t> pcm;
    std::vector<RawTag> tags;
    int reads = 0;
    while (reads < 20 && Decode(&decoder, noise.data(), noise.size(), &pcm, &tags))
        ++reads;
    EXPECT_EQ(reads, 7) << "8 KiB reads taken before the decoder gave up";
    EXPECT_TRUE(pcm.empty());
    EndDecoder(&decoder);
}

}  // namespace
