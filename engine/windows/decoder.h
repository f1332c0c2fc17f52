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

#include "engine/ogg_vorbis.h"
#include "engine/stream_format.h"
#include "engine/stream_text.h"

struct Mp3State {
    HACMSTREAM Stream = nullptr;
    std::string Input;  // bytes not yet taken by the codec
    std::vector<char> Output;
};

struct AacState;  // decoder_aac.cpp

struct Decoder {
    StreamFormat Format = StreamFormat::Unknown;
    unsigned Rate = 0;  // 0 until the first audio decoded
    unsigned Channels = 0;
    bool More = false;  // the last Decode kept bytes it can decode now
    Mp3State Mp3;
    OggVorbisState Ogg;
    AacState* Aac = nullptr;
};

// Decodes bytes of the stream, appending PCM to *pcm (Rate and Channels set
// once known) and the tags of a new logical stream to *tags. Appends about
// DecodedRunSamples at most (stream_format.h); when it stops with bytes left
// it sets More: call it again with none, after taking *pcm, for the rest.
// false when the stream can't be decoded, or says a rate or channel count
// the engine does not play (IsPlayableFormat).
bool Decode(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm,
            std::vector<RawTag>* tags);

void EndDecoder(Decoder* decoder);

// The AAC part of Decode and EndDecoder, through the Media Foundation AAC
// decoder. Decode and EndDecoder run on one thread, which they initialise
// for COM while the decoder lives.
bool DecodeAac(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm);
void EndAac(Decoder* decoder);
