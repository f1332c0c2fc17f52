// Streams made to hurt a player, as bytes, for the engines' tests on both
// platforms: Ogg pages written here (not by the code under test), and
// Vorbis streams whose headers lie. Each is made from a real Vorbis stream
// the test brings (a file of ffmpeg's, a seed of the fuzzers), so only the
// lie differs from what plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vvtest {

// One Ogg page of these packets, its CRC right: flags 0x01 (continues a
// packet), 0x02 (begins a stream), 0x04 (ends it). continues: the last
// packet goes on on the next page (its lacing ends in 255). A packet may
// be at most 255 * 255 bytes.
std::string OggPage(uint32_t serial, uint32_t sequence, unsigned char flags, uint64_t granule,
                    const std::vector<std::string>& packets, bool continues = false);

// The packets of an Ogg stream's first logical stream, and its pages cut
// apart (each whole, in order).
std::vector<std::string> OggPackets(const std::string& ogg);
std::vector<std::string> OggPages(const std::string& ogg);

// A real Vorbis stream's pages after its headers: its audio.
std::string OggAudioPages(const std::string& ogg);

// Three header packets (identification, comment, setup) as a stream starts
// them: the identification on the first page, the other two on the next.
std::string VorbisHeaderPages(uint32_t serial, const std::string& identification,
                              const std::string& comment, const std::string& setup);

// The real stream with its identification header saying rate and channels
// (the audio is left as it was).
std::string VorbisWithFormat(const std::string& ogg, uint32_t rate, unsigned channels);

// A comment header of these comments (its vendor "hostile"), and one whose
// last comment's length field says declared while only `real` bytes of it
// follow, the packet ending there.
std::string VorbisComment(const std::vector<std::string>& comments);
std::string VorbisCommentClaiming(uint32_t declared, const std::string& real,
                                  const std::vector<std::string>& before = {});

// The real stream with another comment header.
std::string VorbisWithComment(const std::string& ogg, const std::string& comment);

// A setup header of one sparse codebook of `entries` entries, over-
// subscribed (`used` of them of length 1; the rest unused), then nothing:
// a decoder that sizes its tables by the entry count allocates them before
// it finds the codebook broken.
std::string OversubscribedSetup(uint32_t entries, uint32_t used);

// The real stream with another setup header.
std::string VorbisWithSetup(const std::string& ogg, const std::string& setup);

// The real stream's headers, then `pages` pages of 255 lacing values of 255:
// one audio packet that never ends.
std::string VorbisEndlessPacket(const std::string& ogg, size_t pages);
// One page of that packet (sequence given): a server sends them for ever.
std::string EndlessPacketPage(uint32_t serial, uint32_t sequence);

// The pages with their end-of-stream flags cleared: sent again and again
// they make one stream that goes on.
std::string OggWithoutEnd(const std::string& pages);

// The serial number of the stream's first page.
uint32_t OggSerial(const std::string& ogg);

// A chain: the real stream, then the same audio as a new logical stream
// (serial + 1) whose identification header says rate and channels.
std::string VorbisChainTo(const std::string& ogg, uint32_t rate, unsigned channels);

}  // namespace vvtest
