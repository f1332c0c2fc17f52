// The decoder's 16-bit PCM made into the sound device's format: channels,
// rate and sample type, fed in uneven pieces as the stream brings them.
#include "engine/windows/audio_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Speaker;

constexpr double Pi = 3.14159265358979323846;
constexpr float Half = 0.70710678f;

// Input channel c: a sine of 440 * (c + 1) Hz at 0.3 of full scale.
double Tone(unsigned channel, double seconds) {
    return 0.3 * std::sin(2 * Pi * 440.0 * (channel + 1) * seconds);
}

std::vector<int16_t> Tones(unsigned rate, unsigned channels, size_t frames) {
    std::vector<int16_t> samples;
    for (size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(std::lrint(Tone(c, double(f) / rate) * 32768)));
    return samples;
}

// The device's samples as floats of full scale 1.
std::vector<float> Samples(const std::vector<uint8_t>& bytes, SampleType type) {
    std::vector<float> samples;
    const size_t size = type == SampleType::Int16 ? 2 : 4;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        if (type == SampleType::Float32) {
            float value;
            std::memcpy(&value, &bytes[at], 4);
            samples.push_back(value);
        } else if (type == SampleType::Int16) {
            int16_t value;
            std::memcpy(&value, &bytes[at], 2);
            samples.push_back(value / 32768.0f);
        } else {
            int32_t value;
            std::memcpy(&value, &bytes[at], 4);
            samples.push_back(static_cast<float>(value / 2147483648.0));
        }
    }
    return samples;
}

// Converts samples in pieces of uneven size, as the decoder hands them on.
std::vector<uint8_t> ConvertInPieces(AudioConverter* converter, const std::vector<int16_t>& input,
                                     unsigned channels, float volume = 1.0f) {
    std::vector<uint8_t> out;
    const size_t pieces[] = {1000, 1, 333, 2, 1152};
    size_t at = 0;
    for (size_t i = 0; at < input.size(); ++i) {
        const size_t take = std::min(pieces[i % 5] * channels, input.size() - at);
        ConvertAudio(converter, input.data() + at, take, volume, &out);
        at += take;
    }
    return out;
}

struct Case {
    const char* Name;
    unsigned FromRate, FromChannels;
    PcmFormat To;
    std::vector<std::vector<float>> Mix;  // per device channel, the gain of each input channel
};

const float DownLeft = 1 / (1 + 2 * Half);  // a front side with the centre and its back side
const float QuadFront = 1 / (1 + Half);     // a front side with the centre

const Case Cases[] = {
    {"44.1 kHz stereo into 48 kHz float stereo",
     44100,
     2,
     {48000, 2, SampleType::Float32, FrontLeft | FrontRight},
     {{1, 0}, {0, 1}}},
    {"mono into float stereo",
     48000,
     1,
     {48000, 2, SampleType::Float32, FrontLeft | FrontRight},
     {{1}, {1}}},
    {"stereo into 32-bit stereo at 48 kHz, no mask",
     44100,
     2,
     {48000, 2, SampleType::Int32, 0},
     {{1, 0}, {0, 1}}},
    {"48 kHz stereo into 44.1 kHz 16-bit mono",
     48000,
     2,
     {44100, 1, SampleType::Int16, FrontCenter},
     {{0.5f, 0.5f}}},
    {"22.05 kHz mono into 48 kHz 5.1",
     22050,
     1,
     {48000, 6, SampleType::Float32, 0x3f},
     {{1}, {1}, {0}, {0}, {0}, {0}}},
    {"32 kHz stereo into 48 kHz 7.1",
     32000,
     2,
     {48000, 8, SampleType::Float32, 0x63f},
     {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    // 6 channels: front left and right, centre, low frequencies, back left and right.
    {"5.1 down to float stereo, the low frequencies dropped",
     48000,
     6,
     {48000, 2, SampleType::Float32, FrontLeft | FrontRight},
     {{DownLeft, 0, Half* DownLeft, 0, Half* DownLeft, 0},
      {0, DownLeft, Half* DownLeft, 0, 0, Half* DownLeft}}},
    {"5.1 at 44.1 kHz into 48 kHz quad",
     44100,
     6,
     {48000, 4, SampleType::Float32, FrontLeft | FrontRight | BackLeft | BackRight},
     {{QuadFront, 0, Half* QuadFront, 0, 0, 0},
      {0, QuadFront, Half* QuadFront, 0, 0, 0},
      {0, 0, 0, 0, 1, 0},
      {0, 0, 0, 0, 0, 1}}},
};

// Each device channel carries its mix of the input tones at the device's
// rate: output frame k is the input at k / device rate seconds.
TEST(AudioConvert, ChannelsRateAndSampleTypeFollowTheDevice) {
    for (const Case& test : Cases) {
        SCOPED_TRACE(test.Name);
        const size_t inFrames = test.FromRate / 10;  // 100 ms
        AudioConverter converter;
        StartConverter(&converter, test.FromRate, test.FromChannels, test.To);
        const std::vector<float> out =
            Samples(ConvertInPieces(&converter, Tones(test.FromRate, test.FromChannels, inFrames),
                                    test.FromChannels),
                    test.To.Type);
        ASSERT_EQ(out.size() % test.To.Channels, 0u);
        const size_t outFrames = out.size() / test.To.Channels;
        // All but the two input frames held back for the next piece.
        const double ratio = double(test.To.Rate) / test.FromRate;
        const double expected = double(inFrames) * ratio;
        EXPECT_LE(double(outFrames), expected + 1) << "frames out";
        EXPECT_GE(double(outFrames), expected - 2 * ratio - 1) << "frames out";
        double worst = 0;
        // The first frames mix in the silence before the stream.
        for (size_t k = 4; k < outFrames; ++k) {
            const double seconds = double(k) / test.To.Rate;
            for (unsigned r = 0; r < test.To.Channels; ++r) {
                double want = 0;
                for (unsigned c = 0; c < test.FromChannels; ++c)
                    want += test.Mix[r][c] * Tone(c, seconds);
                worst = std::max(worst, std::abs(out[k * test.To.Channels + r] - want));
            }
        }
        // Within a few steps of 16 bits where the rate changes (the
        // interpolation), within rounding where it does not.
        EXPECT_LT(worst, test.FromRate == test.To.Rate ? 1e-4 : 2e-3);
    }
}

// At the decoder's own format the samples come out unchanged, the extremes
// too; at a lower volume each channel is scaled.
TEST(AudioConvert, SameFormatIsExactAndVolumeScalesEveryChannel) {
    const std::vector<int16_t> input = {-32768, 32767, -1, 1, 0, 12345, 32767, -32768};
    AudioConverter converter;
    StartConverter(&converter, 44100, 2, {44100, 2, SampleType::Int16, 0});
    std::vector<uint8_t> out;
    ConvertAudio(&converter, input.data(), input.size(), 1.0f, &out);
    ASSERT_EQ(out.size(), input.size() * 2);
    EXPECT_EQ(std::memcmp(out.data(), input.data(), out.size()), 0);

    StartConverter(&converter, 44100, 2, {44100, 2, SampleType::Float32, 0});
    out.clear();
    ConvertAudio(&converter, input.data(), input.size(), 0.25f, &out);
    const std::vector<float> quarter = Samples(out, SampleType::Float32);
    ASSERT_EQ(quarter.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_FLOAT_EQ(quarter[i], input[i] / 32768.0f * 0.25f) << i;
}

// A new volume is ramped in over 10 ms, without a jump, and then held.
TEST(AudioConvert, AVolumeChangeIsRampedIn) {
    const unsigned rate = 48000;
    const std::vector<int16_t> steady(rate / 20, 16384);  // 50 ms of mono at half scale
    AudioConverter converter;
    StartConverter(&converter, rate, 1, {rate, 1, SampleType::Float32, 0});
    std::vector<uint8_t> out;
    ConvertAudio(&converter, steady.data(), steady.size(), 1.0f, &out);
    ConvertAudio(&converter, steady.data(), steady.size(), 0.2f, &out);
    const std::vector<float> samples = Samples(out, SampleType::Float32);
    ASSERT_EQ(samples.size(), 2 * steady.size());
    const size_t change = steady.size(), ramp = rate / 100;
    EXPECT_FLOAT_EQ(samples[change - 1], 0.5f);
    for (size_t i = change; i < change + ramp; ++i) {
        EXPECT_LE(samples[i], samples[i - 1]) << i;
        EXPECT_LT(samples[i - 1] - samples[i], 0.5f * 0.8f / ramp * 1.01f) << i;
    }
    EXPECT_FLOAT_EQ(samples[change + ramp], 0.1f);
    EXPECT_FLOAT_EQ(samples.back(), 0.1f);
}

}  // namespace
