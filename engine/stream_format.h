// What the Windows engine reads of a stream's bytes before any decoder sees
// them: its format, the MPEG audio and ADTS frame headers and the cut
// between frames, and the rates and channel counts the engines play. No
// system header: the same code runs in the engine and in the fuzzers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Rates and channel counts the engines play; a stream whose header says
// anything else fails as a format the engine can't play, before anything
// is sized or divided by them.
inline constexpr unsigned LowestRate = 8000;
inline constexpr unsigned HighestRate = 192000;
inline constexpr unsigned MostChannels = 8;
bool IsPlayableFormat(unsigned long long rate, unsigned long long channels);

// Most samples one decoding step appends before it stops, keeping the rest
// of its input for the next call: a few bytes of a stream can stand for a
// long stretch of silence, so what is decoded at once stays bounded
// whatever the bytes say. A step may go past it by one frame, which is
// at most DecodedFrameSamples.
inline constexpr size_t DecodedRunSamples = 32 * 1024;
inline constexpr size_t DecodedFrameSamples = 32 * 1024;

enum class StreamFormat { Unknown, Mp3, OggVorbis, Aac, NotPlayed };

// The format by Content-Type, else by the first bytes of the body:
// NotPlayed for formats known but not played here (Opus, HLS).
StreamFormat FormatOfStream(const std::string& contentType, const std::string& firstBytes);

// The MPEG audio frame header at bytes (4 bytes): its rate, channels,
// bitrate in kbit/s and frame length. false when it is none (Layer III only).
struct Mp3Header {
    unsigned Rate;
    unsigned Channels;
    unsigned Kbps;
    unsigned Length;
    bool Mpeg1;
};
bool ParseMp3Header(const unsigned char* bytes, Mp3Header* header);

// The first of two frames in a row (so a stray sync word in the middle of
// audio is not taken for a header): its offset and header. false when none
// is there yet.
bool FindMp3Start(const std::string& input, size_t* at, Mp3Header* header);

// The ADTS header at bytes (7 bytes): the AAC frame's length with its
// header, and what the header says of the stream (an HE-AAC stream's
// header gives the core's rate: the decoder's output gives the real one).
struct AdtsHeader {
    unsigned Length;
    unsigned HeaderLength;  // 7, or 9 with a CRC
    unsigned ObjectType;    // 2: AAC LC
    unsigned RateIndex;
    unsigned Rate;
    unsigned ChannelConfig;  // 0: given in the frame
};
bool ParseAdtsHeader(const unsigned char* bytes, AdtsHeader* header);

// Cuts whole ADTS frames off the front of *input into *frames, keeping a
// frame not yet complete for the next call. A frame counts only when the
// next one's header follows where its length ends, so a stray sync word or
// a broken header is skipped byte by byte until two frames agree again.
void SplitAdtsFrames(std::string* input, std::vector<std::string>* frames);
// True when two ADTS frames in a row begin within the first 4 KiB.
bool StartsWithAdts(const std::string& first);
