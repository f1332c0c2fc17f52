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

enum class StreamFormat { Unknown, Mp3, OggVorbis, NotPlayed };

// The format by Content-Type, else by the first bytes of the body:
// NotPlayed for formats known but not played here (Opus, AAC, HLS).
StreamFormat FormatOfStream(const std::string& contentType, const std::string& firstBytes);

struct Mp3State {
    HACMSTREAM Stream = nullptr;
    std::string Input;  // bytes not yet taken by the codec
    std::vector<char> Output;
};

struct OggState;  // decoder_ogg_win32.cpp

struct Decoder {
    StreamFormat Format = StreamFormat::Unknown;
    unsigned Rate = 0;  // 0 until the first audio decoded
    unsigned Channels = 0;
    Mp3State Mp3;
    OggState* Ogg = nullptr;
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
