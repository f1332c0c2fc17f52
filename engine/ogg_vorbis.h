// Ogg Vorbis for the Windows engine, from the stream's bytes to 16-bit PCM:
// the Ogg pages are read here, each logical stream's header packets taken
// out of them, and stb_vorbis (libstb-dev, push-data calls) decodes the
// audio. stb_vorbis can't go on across the logical streams of a chained Ogg
// stream (a station that starts a new stream at each track), so a new
// decoder starts at each beginning-of-stream page.
//
// Every byte here comes from a server nobody checks, so nothing it says
// sizes memory: stb_vorbis allocates only inside one fixed arena per
// decoder, which goes with the decoder; it never sees the comment header
// (its declared lengths would reach its allocations), which is read here
// for ARTIST and TITLE and handed on as a header without comments; a packet
// other than the comment header longer than LongestOggPacket, a rate or
// channel count the engine does not play (IsPlayableFormat), or headers
// that don't decode in the arena end the stream as one that can't be
// decoded. No system header: the same code runs in the fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/stream_text.h"

struct stb_vorbis;

// The arena of one decoder. The largest that real streams need, measured
// over 2,340 streams of oggenc, ffmpeg's libvorbis and ffmpeg's own encoder
// at every quality, 1 to 8 channels and 8 to 192 kHz
// (bench/engines/vorbis_arena.cpp), is 761 KiB (oggenc, quality 9, 6
// channels, 44.1 kHz; 8 channels need 384 KiB, stereo 222 KiB): twice that
// leaves room for encoders not measured. Headers that need more fail.
inline constexpr size_t VorbisArenaBytes = 1536 * 1024;
// Longest packet but the comment header: an identification or setup header
// or an audio packet (the largest measured: a setup header of 11,049 bytes,
// an audio packet of 2,596).
inline constexpr size_t LongestOggPacket = 64 * 1024;
// Longest Ogg page (27 header bytes, 255 lacing values of 255 bytes).
inline constexpr size_t LongestOggPage = 27 + 255 + 255 * 255;

// What a Vorbis comment header says of the song: its ARTIST and TITLE (the
// first of each), each cut to LongestTagText bytes, never more held
// whatever lengths the header declares. Fed the packet's bytes as they
// come.
struct VorbisCommentReader {
    int Phase = 0;               // where in the header the next byte goes
    uint32_t Count = 0;          // comments still to come
    uint64_t Left = 0;           // bytes left of the field being read
    unsigned char Word[4] = {};  // a length being read
    size_t WordBytes = 0;
    std::string Name;          // of the comment being read, lower case, cut at 16 bytes
    std::string Value;         // of the comment being read when it is kept
    bool Keep = false;         // the comment being read is ARTIST or TITLE, not yet had
    bool Failed = false;       // not a comment header
    std::vector<RawTag> Tags;  // those complete so far ("artist", "title")
};
void ReadVorbisComment(VorbisCommentReader* reader, const unsigned char* bytes, size_t size);

struct OggVorbisState {
    std::string Input;  // bytes not yet cut into pages

    /* The logical stream being decoded */
    bool Started = false;  // a Vorbis beginning-of-stream page was seen
    uint32_t Serial = 0;   // its serial number: pages of others are skipped
    int Headers = 0;       // header packets complete (3: decoding audio)
    std::string Packet;    // the identification or setup header so far
    std::string Identification;
    VorbisCommentReader Comment;
    size_t OpenPacket = 0;  // bytes of the audio packet not yet ended
    std::string Stream;     // pages for stb_vorbis not yet decoded
    stb_vorbis* Vorbis = nullptr;
    unsigned Rate = 0;  // of the logical stream, once its headers decoded
    unsigned Channels = 0;

    bool More = false;              // the last call stopped with bytes left to decode
    std::string Failure;            // why the stream can't be decoded, once it can't
    std::unique_ptr<char[]> Arena;  // VorbisArenaBytes, made at the first header
};

// Decodes bytes of the stream, appending interleaved 16-bit PCM of at most
// two channels to *pcm (a stream of more gives its first two) and the
// ARTIST and TITLE of each new logical stream to *tags; *rate and
// *channels (those of *pcm) are set when a logical stream's headers have
// decoded. Stops once *pcm has grown by DecodedRunSamples, or before a new
// logical stream when *pcm has grown (it may come at another rate), keeping
// the rest of the bytes and setting More: call it again with none for
// more. false when the stream can't be decoded.
bool DecodeOggVorbis(OggVorbisState* ogg, const char* bytes, size_t size, std::vector<int16_t>* pcm,
                     std::vector<RawTag>* tags, unsigned* rate, unsigned* channels);

// Frees the decoder; the state can start again.
void EndOggVorbis(OggVorbisState* ogg);

// The Ogg CRC (polynomial 0x04C11DB7, no reflection) over a page whose CRC
// field is zero.
uint32_t OggCrc(const unsigned char* bytes, size_t size);
