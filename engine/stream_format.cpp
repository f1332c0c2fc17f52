// Stream formats and frame headers, taken out of the decoders so the
// fuzzers reach them.
#include "engine/stream_format.h"

#include <cstring>
#include <iterator>

namespace {

// The count makes a text shorter than the prefix compare unequal, so short or empty input gives
// false.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The rates of the ADTS sampling frequency index.
constexpr unsigned AdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};
// FrameAt checks for this many bytes before each call of ParseAdtsHeader, which itself checks no
// bounds.
constexpr size_t AdtsHeaderBytes = 7;

// Two headers agree when they describe the same stream.
bool SameStream(const AdtsHeader& a, const AdtsHeader& b) {
    return a.ObjectType == b.ObjectType && a.RateIndex == b.RateIndex &&
           a.ChannelConfig == b.ChannelConfig;
}

// A header at bytes[at] whose frame is followed by an agreeing header.
// 1: found; 0: more bytes needed to tell; -1: none here.
int FrameAt(const std::string& input, size_t at, AdtsHeader* header) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    // Needs at <= input.size(), or the unsigned subtraction wraps and lets the read run past the
    // end.
    if (input.size() - at < AdtsHeaderBytes)
        return 0;
    if (!ParseAdtsHeader(bytes + at, header))
        return -1;
    const size_t next = at + header->Length;
    // A complete frame still waits here until the header after it has arrived, so the last frame
    // of the input is never reported.
    if (input.size() < next + AdtsHeaderBytes)
        return 0;
    AdtsHeader second;
    return ParseAdtsHeader(bytes + next, &second) && SameStream(*header, second) ? 1 : -1;
}

}  // namespace

// Both ends are inclusive. ParseAdtsHeader accepts 7350 Hz, for instance, which is refused here.
bool IsPlayableFormat(unsigned long long rate, unsigned long long channels) {
    return rate >= LowestRate && rate <= HighestRate && channels >= 1 && channels <= MostChannels;
}

bool FindMp3Start(const std::string& input, size_t* at, Mp3Header* header) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    for (size_t i = 0; i + 4 <= input.size(); ++i) {
        if (!ParseMp3Header(bytes + i, header))
            continue;
        const size_t next = i + header->Length;
        Mp3Header second;
        // Ends the whole scan instead of trying later offsets: this candidate can't be confirmed
        // or ruled out yet. *header may already be written although the result is false.
        if (next + 4 > input.size())
            return false;  // more bytes needed
        // Only the rate has to agree, since bitrate and padding may change from frame to frame.
        if (ParseMp3Header(bytes + next, &second) && second.Rate == header->Rate) {
            *at = i;
            return true;
        }
    }
    return false;
}

bool ParseMp3Header(const unsigned char* b, Mp3Header* header) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    const unsigned version = (b[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const unsigned layer = (b[1] >> 1) & 3;    // 1: Layer III
    const unsigned bitrateIndex = b[2] >> 4;
    const unsigned rateIndex = (b[2] >> 2) & 3;
    // Refusing these indexes keeps the table lookups below in range and both Kbps and Rate above
    // zero, so the division for Length is sound.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const unsigned Kbps1[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
    static const unsigned Kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const unsigned Rates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    header->Mpeg1 = mpeg1;
    header->Kbps = mpeg1 ? Kbps1[bitrateIndex] : Kbps2[bitrateIndex];
    // MPEG 2 halves the table's rate and 2.5 quarters it: 44100 becomes 22050 or 11025.
    header->Rate = Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    header->Channels = (b[3] >> 6) == 3 ? 1 : 2;
    const unsigned padding = (b[2] >> 1) & 1;
    // Integer division drops the fraction: MPEG 1 at 128 kbit/s and 44100 Hz gives 18432000 /
    // 44100 = 417 bytes, or 418 with padding.
    header->Length = (mpeg1 ? 144 : 72) * header->Kbps * 1000 / header->Rate + padding;
    return true;
}

// The order of the checks decides. Types are compared exactly, so one with parameters or capitals
// falls through to the checks of the bytes.
StreamFormat FormatOfStream(const std::string& contentType, const std::string& first) {
    if (contentType == "audio/mpeg" || contentType == "audio/mp3" || contentType == "audio/mpeg3")
        return StreamFormat::Mp3;
    // Looked at before the Ogg content types, so Opus is refused even when it is served as
    // audio/ogg.
    if (StartsWith(first, "OggS")) {
        if (first.find("OpusHead") != std::string::npos)
            return StreamFormat::NotPlayed;
        return StreamFormat::OggVorbis;
    }
    if (contentType == "audio/ogg" || contentType == "application/ogg" ||
        contentType == "audio/vorbis")
        return StreamFormat::OggVorbis;
    if (contentType == "audio/aac" || contentType == "audio/aacp" || contentType == "audio/x-aac")
        return StreamFormat::Aac;
    if (contentType == "application/vnd.apple.mpegurl" || contentType == "audio/mpegurl" ||
        StartsWith(first, "#EXTM3U"))
        return StreamFormat::NotPlayed;
    if (StartsWith(first, "ID3"))
        return StreamFormat::Mp3;
    if (StartsWithAdts(first))
        return StreamFormat::Aac;
    size_t at = 0;
    Mp3Header header;
    if (FindMp3Start(first, &at, &header) && at < 4096)
        return StreamFormat::Mp3;
    return StreamFormat::Unknown;
}

bool ParseAdtsHeader(const unsigned char* b, AdtsHeader* header) {
    // Sync word 0xFFF and layer 0 (an MPEG audio header has layer 1 to 3).
    if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0)
        return false;
    header->ObjectType = (b[2] >> 6) + 1u;
    header->RateIndex = (b[2] >> 2) & 0x0F;
    header->ChannelConfig = ((b[2] & 1u) << 2) | (b[3] >> 6);
    // The length has 13 bits over three bytes and includes the header: low bits 0 of b[3], b[4] =
    // 0x2E and b[5] = 0xE0 give 46 * 8 + 7 = 375.
    header->Length = ((b[3] & 3u) << 11) | (unsigned{b[4]} << 3) | (b[5] >> 5);
    header->HeaderLength = (b[1] & 1) ? 7 : 9;
    // Guards the AdtsRates lookup, and a length above the header's means a caller stepping by
    // Length always moves forward.
    if (header->RateIndex >= std::size(AdtsRates) || header->Length <= header->HeaderLength)
        return false;
    header->Rate = AdtsRates[header->RateIndex];
    return true;
}

void SplitAdtsFrames(std::string* input, std::vector<std::string>* frames) {
    size_t at = 0;
    for (;;) {
        AdtsHeader header;
        const int found = FrameAt(*input, at, &header);
        if (found == 0)
            break;
        if (found < 0) {
            // Lost the frame boundary (or bytes before the first frame).
            const size_t next = input->find('\xFF', at + 1);
            // Searching from at + 1 guarantees progress. With no 0xFF left, the rest can't hold a
            // header and is dropped.
            at = next == std::string::npos ? input->size() : next;
            continue;
        }
        frames->push_back(input->substr(at, header.Length));
        at += header.Length;
    }
    // Erased once after the loop, so the remaining bytes are moved only once per call; an
    // unconfirmed frame stays at the front.
    input->erase(0, at);
}

bool StartsWithAdts(const std::string& first) {
    for (size_t at = first.find('\xFF'); at != std::string::npos && at < 4096;
         at = first.find('\xFF', at + 1)) {
        AdtsHeader header;
        // A candidate that needs more bytes counts as no match here, and the scan goes on. The
        // limit applies to where the first frame starts; the second may lie beyond it.
        if (FrameAt(first, at, &header) == 1)
            return true;
    }
    return false;
}
