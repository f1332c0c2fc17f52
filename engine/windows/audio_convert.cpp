// Channels through a matrix of gains made from the speakers on each side;
// the rate by cubic (Catmull-Rom) interpolation, which keeps a 44.1 kHz
// stream clean at 48 kHz without the cost of a filter bank. There is no
// low-pass before a rate is lowered: decoded radio has little above 16 kHz,
// so the usual 48 to 44.1 kHz step folds next to nothing back.
#include "engine/windows/audio_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace Speaker;

constexpr float Half = 0.70710678f;  // -3 dB: one channel shared between two speakers

// The speakers a stream of that many channels has when nothing says.
uint32_t UsualMask(unsigned channels) {
    switch (channels) {
        case 1:
            return FrontCenter;
        case 2:
            return FrontLeft | FrontRight;
        case 3:
            return FrontLeft | FrontRight | FrontCenter;
        case 4:
            return FrontLeft | FrontRight | BackLeft | BackRight;
        case 5:
            return FrontLeft | FrontRight | FrontCenter | BackLeft | BackRight;
        case 6:
            return FrontLeft | FrontRight | FrontCenter | LowFrequency | BackLeft | BackRight;
        case 7:
            return FrontLeft | FrontRight | FrontCenter | LowFrequency | BackCenter | SideLeft |
                   SideRight;
        case 8:
            return FrontLeft | FrontRight | FrontCenter | LowFrequency | BackLeft | BackRight |
                   SideLeft | SideRight;
        default:
            return 0;
    }
}

// The speaker of each channel: the mask's bits from the lowest; 0 for
// channels the mask does not cover.
std::vector<uint32_t> SpeakersOf(unsigned channels, uint32_t mask) {
    std::vector<uint32_t> speakers(channels, 0);
    unsigned channel = 0;
    for (uint32_t bit = 1; bit != 0 && channel < channels; bit <<= 1)
        if (mask & bit)
            speakers[channel++] = bit;
    return speakers;
}

// Where an input speaker that the device lacks goes instead: up to two
// speakers with their gain.
struct Route {
    uint32_t First, Second;
    float Gain;
};

std::vector<Route> RoutesFor(uint32_t speaker) {
    switch (speaker) {
        case FrontCenter:
            return {{FrontLeft, FrontRight, Half}};
        case FrontLeftOfCenter:
            return {{FrontLeft, 0, 1.0f}};
        case FrontRightOfCenter:
            return {{FrontRight, 0, 1.0f}};
        case BackLeft:
            return {{SideLeft, 0, 1.0f}, {FrontLeft, 0, Half}};
        case BackRight:
            return {{SideRight, 0, 1.0f}, {FrontRight, 0, Half}};
        case SideLeft:
            return {{BackLeft, 0, 1.0f}, {FrontLeft, 0, Half}};
        case SideRight:
            return {{BackRight, 0, 1.0f}, {FrontRight, 0, Half}};
        case BackCenter:
            return {{BackLeft, BackRight, Half},
                    {SideLeft, SideRight, Half},
                    {FrontLeft, FrontRight, Half}};
        default:
            return {};  // the low-frequency channel has no place without its speaker
    }
}

std::vector<float> MixFor(unsigned fromChannels, const PcmFormat& to) {
    const unsigned rows = to.Channels;
    std::vector<float> mix(size_t{rows} * fromChannels, 0.0f);
    const std::vector<uint32_t> in = SpeakersOf(fromChannels, UsualMask(fromChannels));
    const std::vector<uint32_t> out =
        SpeakersOf(rows, to.ChannelMask ? to.ChannelMask : UsualMask(rows));
    auto row = [&](uint32_t speaker) -> int {
        for (unsigned i = 0; i < rows; ++i)
            if (speaker != 0 && out[i] == speaker)
                return static_cast<int>(i);
        return -1;
    };
    auto at = [&](unsigned outChannel, unsigned inChannel) -> float& {
        return mix[size_t{outChannel} * fromChannels + inChannel];
    };
    if (rows == 1) {
        for (unsigned c = 0; c < fromChannels; ++c)
            at(0, c) = in[c] == LowFrequency ? 0.0f : 1.0f;
    } else if (fromChannels == 1) {
        // Mono at full level on the front pair: it is heard as from the middle.
        const int left = row(FrontLeft), right = row(FrontRight);
        if (left >= 0 && right >= 0) {
            at(left, 0) = at(right, 0) = 1.0f;
        } else if (row(FrontCenter) >= 0) {
            at(row(FrontCenter), 0) = 1.0f;
        } else {
            at(0, 0) = at(1, 0) = 1.0f;
        }
    } else {
        for (unsigned c = 0; c < fromChannels; ++c) {
            if (in[c] == 0) {  // no known speaker: by position
                if (c < rows)
                    at(c, c) = 1.0f;
                continue;
            }
            if (row(in[c]) >= 0) {
                at(row(in[c]), c) = 1.0f;
                continue;
            }
            for (const Route& route : RoutesFor(in[c])) {
                const int first = row(route.First);
                const int second = route.Second ? row(route.Second) : -1;
                if (first < 0 || (route.Second && second < 0))
                    continue;
                at(first, c) += route.Gain;
                if (second >= 0)
                    at(second, c) += route.Gain;
                break;
            }
        }
    }
    // A device channel fed by more than its share is scaled back, so that
    // full-scale input can't clip.
    for (unsigned r = 0; r < rows; ++r) {
        float sum = 0.0f;
        for (unsigned c = 0; c < fromChannels; ++c)
            sum += at(r, c);
        if (sum > 1.0f)
            for (unsigned c = 0; c < fromChannels; ++c)
                at(r, c) /= sum;
    }
    return mix;
}

void Put(float value, SampleType type, uint8_t* to) {
    value = std::clamp(value, -1.0f, 1.0f);
    switch (type) {
        case SampleType::Float32:
            std::memcpy(to, &value, sizeof value);
            break;
        case SampleType::Int16: {
            // Scaled by 32768 so that 16-bit input comes out unchanged.
            const auto sample = static_cast<int16_t>(
                std::clamp(std::lrint(value * 32768.0f), long{-32768}, long{32767}));
            std::memcpy(to, &sample, sizeof sample);
            break;
        }
        case SampleType::Int32: {
            const auto sample = static_cast<int32_t>(
                std::clamp(std::llrint(double{value} * 2147483648.0), -2147483648LL, 2147483647LL));
            std::memcpy(to, &sample, sizeof sample);
            break;
        }
    }
}

// Mixes frames (FromChannels floats each) into the device's channels at
// the volume, ramped from the last one, and appends them to *out.
void MixOut(AudioConverter* converter, const float* frames, size_t count, float volume,
            std::vector<uint8_t>* out) {
    const unsigned from = converter->FromChannels;
    const unsigned to = converter->To.Channels;
    const size_t sampleBytes = BytesPerFrame(converter->To) / to;
    if (converter->Gain < 0.0f)
        converter->Gain = volume;
    const float step = (volume - converter->Gain) / std::max(1u, converter->To.Rate / 100);
    const size_t start = out->size();
    out->resize(start + count * to * sampleBytes);
    uint8_t* write = out->data() + start;
    for (size_t f = 0; f < count; ++f) {
        float& gain = converter->Gain;
        if (gain != volume)
            gain = step > 0 ? std::min(volume, gain + step) : std::max(volume, gain + step);
        const float* frame = frames + f * from;
        for (unsigned r = 0; r < to; ++r) {
            const float* gains = converter->Mix.data() + size_t{r} * from;
            float sum = 0.0f;
            for (unsigned c = 0; c < from; ++c)
                sum += gains[c] * frame[c];
            Put(sum * gain, converter->To.Type, write);
            write += sampleBytes;
        }
    }
}

float Cubic(float x0, float x1, float x2, float x3, float t) {
    return x1 +
           0.5f * t *
               (x2 - x0 +
                t * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + t * (3.0f * (x1 - x2) + x3 - x0)));
}

}  // namespace

unsigned BytesPerFrame(const PcmFormat& format) {
    return format.Channels * (format.Type == SampleType::Int16 ? 2 : 4);
}

void StartConverter(AudioConverter* converter, unsigned fromRate, unsigned fromChannels,
                    const PcmFormat& to) {
    converter->FromRate = fromRate;
    converter->FromChannels = fromChannels;
    converter->To = to;
    converter->Mix = MixFor(fromChannels, to);
    // One frame of silence before the first: the interpolation looks one
    // frame back.
    converter->Pending.assign(fromChannels, 0.0f);
    converter->Index = 1;
    converter->Phase = 0;
    converter->Gain = -1.0f;
    converter->Resampled.clear();
}

void ConvertAudio(AudioConverter* converter, const int16_t* samples, size_t count, float volume,
                  std::vector<uint8_t>* out) {
    const unsigned channels = converter->FromChannels;
    if (channels == 0 || converter->To.Channels == 0)
        return;
    std::vector<float>& pending = converter->Pending;
    if (converter->FromRate == converter->To.Rate) {
        pending.resize(count);
        for (size_t i = 0; i < count; ++i)
            pending[i] = samples[i] / 32768.0f;
        MixOut(converter, pending.data(), count / channels, volume, out);
        pending.assign(channels, 0.0f);
        return;
    }
    const size_t kept = pending.size();
    pending.resize(kept + count);
    for (size_t i = 0; i < count; ++i)
        pending[kept + i] = samples[i] / 32768.0f;
    const size_t frames = pending.size() / channels;
    const uint64_t toRate = converter->To.Rate;
    std::vector<float>& resampled = converter->Resampled;
    resampled.clear();
    // Each output frame needs the input frames one before and two after it.
    while (converter->Index + 2 < frames) {
        const float t = static_cast<float>(converter->Phase) / static_cast<float>(toRate);
        const float* x = pending.data() + (converter->Index - 1) * channels;
        for (unsigned c = 0; c < channels; ++c)
            resampled.push_back(
                Cubic(x[c], x[c + channels], x[c + 2 * channels], x[c + 3 * channels], t));
        converter->Phase += converter->FromRate;
        converter->Index += converter->Phase / toRate;
        converter->Phase %= toRate;
    }
    const size_t drop = std::min(converter->Index - 1, frames);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(drop * channels));
    converter->Index -= drop;
    MixOut(converter, resampled.data(), resampled.size() / channels, volume, out);
}
