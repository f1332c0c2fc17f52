// The decoder's interleaved 16-bit PCM made into what the sound device
// takes: its channels (mono to stereo, down-mixes of more), its rate and
// its sample type, with the volume applied to every channel. Plain C++
// without the system's types, so its unit test runs anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class SampleType { Int16, Int32, Float32 };

// The speakers of a channel mask, in the bit order that interleaved
// channels follow.
namespace Speaker {
constexpr uint32_t FrontLeft = 0x1;
constexpr uint32_t FrontRight = 0x2;
constexpr uint32_t FrontCenter = 0x4;
constexpr uint32_t LowFrequency = 0x8;
constexpr uint32_t BackLeft = 0x10;
constexpr uint32_t BackRight = 0x20;
constexpr uint32_t FrontLeftOfCenter = 0x40;
constexpr uint32_t FrontRightOfCenter = 0x80;
constexpr uint32_t BackCenter = 0x100;
constexpr uint32_t SideLeft = 0x200;
constexpr uint32_t SideRight = 0x400;
}  // namespace Speaker

struct PcmFormat {
    unsigned Rate = 0;
    unsigned Channels = 0;
    SampleType Type = SampleType::Int16;
    uint32_t ChannelMask = 0;  // the speakers of the channels; 0: the usual ones for Channels
};

unsigned BytesPerFrame(const PcmFormat& format);

struct AudioConverter {
    unsigned FromRate = 0;
    unsigned FromChannels = 0;
    PcmFormat To;
    std::vector<float> Mix;      // To.Channels rows of FromChannels gains
    std::vector<float> Pending;  // input frames kept for the next output frames
    size_t Index = 0;            // the next output frame lies at Pending frame Index...
    uint64_t Phase = 0;          // ... plus Phase / To.Rate frames
    float Gain = -1.0f;          // the volume the last frame had; below 0 before the first
    std::vector<float> Resampled;
};

// Readies a conversion from 16-bit PCM at fromRate and fromChannels to to.
void StartConverter(AudioConverter* converter, unsigned fromRate, unsigned fromChannels,
                    const PcmFormat& to);

// Converts count interleaved samples (whole frames), appending whole frames
// of the device's format to *out. volume (0 to 1) scales every channel; a
// change from the last call's volume is ramped over 10 ms so that it does
// not click. A rate conversion holds back the last two input frames until
// the next call.
void ConvertAudio(AudioConverter* converter, const int16_t* samples, size_t count, float volume,
                  std::vector<uint8_t>* out);
