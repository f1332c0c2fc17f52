// Decoders of the Windows engine, one per stream format, all giving
// interleaved 16-bit PCM.
#pragma once

#include <windows.h>
// After windows.h, whose types they use.
#include <mmreg.h>
#include <mmsystem.h>
#include <msacm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/stream_text.h"

enum class StreamFormat { Unknown, Mp3, OggVorbis, Aac, NotPlayed };

// The format by Content-Type, else by the first bytes of the body:
// NotPlayed for formats known but not played here (Opus, HLS).
StreamFormat FormatOfStream(const std::string& contentType, const std::string& firstBytes);

struct Mp3State {
    HACMSTREAM Stream = nullptr;
    std::string Input;  // bytes not yet taken by the codec
    std::vector<char> Output;
};

struct OggState;  // decoder_ogg.cpp
struct AacState;  // decoder_aac.cpp

struct Decoder {
    StreamFormat Format = StreamFormat::Unknown;
    unsigned Rate = 0;  // 0 until the first audio decoded
    unsigned Channels = 0;
    Mp3State Mp3;
    OggState* Ogg = nullptr;
    AacState* Aac = nullptr;
};

// Decodes bytes of the stream, appending PCM to *pcm (Rate and Channels set
// once known) and the tags of a new logical stream to *tags. false when the
// stream can't be decoded.
bool Decode(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm,
            std::vector<RawTag>* tags);

void EndDecoder(Decoder* decoder);

// The Ogg Vorbis part of Decode and EndDecoder.
bool DecodeOgg(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm,
               std::vector<RawTag>* tags);
void EndOgg(Decoder* decoder);

// The AAC part of Decode and EndDecoder, through the Media Foundation AAC
// decoder. Decode and EndDecoder run on one thread, which they initialise
// for COM while the decoder lives.
bool DecodeAac(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm);
void EndAac(Decoder* decoder);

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
