// Ogg pages and Vorbis headers read here, the audio through stb_vorbis
// behind its arena (ogg_vorbis.h).
#include "engine/ogg_vorbis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/stream_format.h"

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_PULLDATA_API
#define STB_VORBIS_NO_STDIO
#include <stb_vorbis.h>

#if defined(__SANITIZE_ADDRESS__)
#define VV_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VV_ARENA_POISON 1
#endif
#endif
#ifdef VV_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr unsigned char IdentificationStart[] = "\x01vorbis";
constexpr unsigned char CommentStart[] = "\x03vorbis";
constexpr size_t IdentificationBytes = 30;
// The comment header stb_vorbis gets: no vendor, no comments, framing bit.
constexpr char NoComments[] = "\x03vorbis\0\0\0\0\0\0\0\0\x01";
constexpr size_t NoCommentsBytes = sizeof NoComments - 1;
// Longest comment name looked at: longer ones are neither ARTIST nor TITLE.
constexpr size_t LongestCommentName = 16;

uint32_t ReadLe32(const unsigned char* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void WriteLe32(unsigned char* b, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The length of the page at the start of input; 0 when it is not complete,
// SIZE_MAX when input does not start with a page.
size_t PageLength(const std::string& input, size_t at) {
    if (input.size() - at < 27)
        return 0;
    if (input.compare(at, 4, "OggS") != 0 || input[at + 4] != 0)
        return SIZE_MAX;
    const auto segments = static_cast<unsigned char>(input[at + 26]);
    if (input.size() - at < 27u + segments)
        return 0;
    size_t length = 27u + segments;
    for (size_t i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(input[at + 27 + i]);
    return input.size() - at >= length ? length : 0;
}

// One page of the given lacing and body, its CRC right; granule is the
// eight bytes of a granule position, or zero when null.
std::string MakePage(uint32_t serial, uint32_t sequence, unsigned char flags,
                     const unsigned char* granule, const std::string& body,
                     const std::vector<unsigned char>& lacing) {
    std::string page(27 + lacing.size(), '\0');
    auto* b = reinterpret_cast<unsigned char*>(page.data());
    std::memcpy(b, "OggS", 4);
    b[5] = flags;
    if (granule)
        std::memcpy(b + 6, granule, 8);
    WriteLe32(b + 14, serial);
    WriteLe32(b + 18, sequence);
    b[26] = static_cast<unsigned char>(lacing.size());
    std::memcpy(b + 27, lacing.data(), lacing.size());
    page += body;
    WriteLe32(reinterpret_cast<unsigned char*>(page.data()) + 22,
              OggCrc(reinterpret_cast<const unsigned char*>(page.data()), page.size()));
    return page;
}

// The three headers as stb_vorbis gets them: the identification header on
// a page of its own, then the comment header without comments and the
// setup header, over as many pages as they need.
std::string HeaderPages(uint32_t serial, const std::string& identification,
                        const std::string& setup) {
    std::string pages = MakePage(serial, 0, 0x02, nullptr, identification,
                                 {static_cast<unsigned char>(identification.size())});
    const std::string packets[2] = {std::string(NoComments, NoCommentsBytes), setup};
    std::string body;
    std::vector<unsigned char> lacing;
    uint32_t sequence = 1;
    bool continued = false;
    for (const std::string& packet : packets) {
        size_t at = 0;
        for (;;) {
            const size_t piece = std::min<size_t>(packet.size() - at, 255);
            lacing.push_back(static_cast<unsigned char>(piece));
            body.append(packet, at, piece);
            at += piece;
            const bool ends = piece < 255;
            if (lacing.size() == 255) {
                pages +=
                    MakePage(serial, sequence++, continued ? 0x01 : 0x00, nullptr, body, lacing);
                continued = !ends;
                body.clear();
                lacing.clear();
            }
            if (ends)
                break;
        }
    }
    if (!lacing.empty())
        pages += MakePage(serial, sequence, continued ? 0x01 : 0x00, nullptr, body, lacing);
    return pages;
}

void PoisonArena(OggVorbisState* ogg) {
#ifdef VV_ARENA_POISON
    // Between the setup's memory and the room a frame takes from the
    // arena's end, nothing of stb_vorbis's belongs: a stray access there
    // shows under AddressSanitizer, as it would past a block of its own.
    const stb_vorbis_info info = stb_vorbis_get_info(ogg->Vorbis);
    const size_t from = (info.setup_memory_required + 7) & ~size_t{7};
    const size_t to = (VorbisArenaBytes - info.temp_memory_required) & ~size_t{7};
    if (from < to)
        ASAN_POISON_MEMORY_REGION(ogg->Arena.get() + from, to - from);
#else
    (void)ogg;
#endif
}

void UnpoisonArena(OggVorbisState* ogg) {
#ifdef VV_ARENA_POISON
    if (ogg->Arena)
        ASAN_UNPOISON_MEMORY_REGION(ogg->Arena.get(), VorbisArenaBytes);
#else
    (void)ogg;
#endif
}

// Ends the logical stream: its decoder and what was held for it.
void EndStream(OggVorbisState* ogg) {
    if (ogg->Vorbis) {
        stb_vorbis_close(ogg->Vorbis);
        ogg->Vorbis = nullptr;
    }
    UnpoisonArena(ogg);
    ogg->Started = false;
    ogg->Headers = 0;
    ogg->Packet.clear();
    ogg->Identification.clear();
    ogg->Comment = VorbisCommentReader{};
    ogg->OpenPacket = 0;
    ogg->Stream.clear();
}

// Says why the stream can't be decoded; false.
bool Fail(OggVorbisState* ogg, std::string why) {
    ogg->Failure = std::move(why);
    return false;
}

// The identification header says a rate and channel count the engine plays.
bool TakeIdentification(OggVorbisState* ogg) {
    const auto* b = reinterpret_cast<const unsigned char*>(ogg->Packet.data());
    if (ogg->Packet.size() < IdentificationBytes || std::memcmp(b, IdentificationStart, 7) != 0 ||
        ReadLe32(b + 7) != 0)
        return Fail(ogg, "not a Vorbis identification header");
    if (!IsPlayableFormat(ReadLe32(b + 12), b[11]))
        return Fail(ogg, "a stream of " + std::to_string(ReadLe32(b + 12)) + " Hz and " +
                             std::to_string(b[11]) + " channels is not played");
    ogg->Identification = ogg->Packet.substr(0, IdentificationBytes);
    return true;
}

// The setup header came: stb_vorbis starts on the three headers in its
// arena. false when they don't decode there.
bool StartDecoder(OggVorbisState* ogg) {
    if (ogg->Packet.empty() || ogg->Packet[0] != '\x05')
        return Fail(ogg, "no setup header");
    if (!ogg->Arena)
        ogg->Arena.reset(new char[VorbisArenaBytes]);
    const std::string headers = HeaderPages(ogg->Serial, ogg->Identification, ogg->Packet);
    ogg->Packet.clear();
    stb_vorbis_alloc arena{ogg->Arena.get(), static_cast<int>(VorbisArenaBytes)};
    int used = 0;
    int error = 0;
    ogg->Vorbis = stb_vorbis_open_pushdata(reinterpret_cast<const unsigned char*>(headers.data()),
                                           static_cast<int>(headers.size()), &used, &error, &arena);
    if (!ogg->Vorbis)
        return Fail(ogg, "the headers do not decode in the decoder's memory (stb_vorbis error " +
                             std::to_string(error) + ")");
    const stb_vorbis_info info = stb_vorbis_get_info(ogg->Vorbis);
    if (!IsPlayableFormat(info.sample_rate, static_cast<unsigned>(info.channels)))
        return Fail(ogg, "the decoder's rate or channels are not played");
    PoisonArena(ogg);
    ogg->Rate = info.sample_rate;
    ogg->Channels = static_cast<unsigned>(std::min(info.channels, 2));
    return true;
}

// Takes the header packets' bytes off one page, from its segment `segment`
// on: the identification and setup headers are kept, the comment header
// read as it passes. *next is the first segment after the setup header's
// end. false when the headers can't be had.
bool TakeHeaderSegments(OggVorbisState* ogg, const unsigned char* page, size_t* next,
                        std::vector<RawTag>* tags) {
    const unsigned segments = page[26];
    const unsigned char* body = page + 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
        const unsigned char lace = page[27 + i];
        if (ogg->Headers == 1) {
            ReadVorbisComment(&ogg->Comment, body, lace);
            if (ogg->Comment.Failed)
                return Fail(ogg, "not a Vorbis comment header");
        } else {
            if (ogg->Packet.size() + lace > LongestOggPacket)
                return Fail(ogg, "a header packet longer than " + std::to_string(LongestOggPacket) +
                                     " bytes");
            ogg->Packet.append(reinterpret_cast<const char*>(body), lace);
        }
        body += lace;
        if (lace == 255)
            continue;
        // A packet ends here.
        if (ogg->Headers == 0) {
            if (!TakeIdentification(ogg))
                return false;
            ogg->Packet.clear();
        } else if (ogg->Headers == 1) {
            tags->insert(tags->end(), ogg->Comment.Tags.begin(), ogg->Comment.Tags.end());
            ogg->Comment = VorbisCommentReader{};
        } else if (!StartDecoder(ogg)) {
            return false;
        }
        if (++ogg->Headers == 3) {
            *next = i + 1;
            return true;
        }
    }
    *next = segments;
    return true;
}

// The rest of a page after the setup header's end, as a page of its own:
// a stream that starts its audio on that page still plays.
std::string RestOfPage(const unsigned char* page, size_t from) {
    const unsigned segments = page[26];
    size_t offset = 0;
    for (size_t i = 0; i < from; ++i)
        offset += page[27 + i];
    const std::vector<unsigned char> lacing(page + 27 + from, page + 27 + segments);
    size_t bytes = 0;
    for (unsigned char lace : lacing)
        bytes += lace;
    const std::string body(reinterpret_cast<const char*>(page + 27 + segments + offset), bytes);
    // Its end-of-stream flag and granule position stay: they are the page's.
    return MakePage(ReadLe32(page + 14), ReadLe32(page + 18), page[5] & 0x04, page + 6, body,
                    lacing);
}

// Decodes what the logical stream holds until *pcm reaches until. false
// when stb_vorbis holds more than a packet can need.
bool DecodeHeld(OggVorbisState* ogg, std::vector<int16_t>* pcm, size_t until) {
    size_t at = 0;
    while (pcm->size() < until) {
        int channels = 0;
        float** output = nullptr;
        int samples = 0;
        const int used = stb_vorbis_decode_frame_pushdata(
            ogg->Vorbis, reinterpret_cast<const unsigned char*>(ogg->Stream.data() + at),
            static_cast<int>(ogg->Stream.size() - at), &channels, &output, &samples);
        if (used <= 0)
            break;  // more data needed
        at += static_cast<size_t>(used);
        if (channels <= 0 || !output)
            continue;
        const int out = static_cast<int>(ogg->Channels);
        for (int s = 0; s < samples; ++s)
            for (int c = 0; c < out; ++c) {
                float value = output[std::min(c, channels - 1)][s];
                value = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
                pcm->push_back(static_cast<int16_t>(std::lrint(value * 32767.0f)));
            }
    }
    ogg->Stream.erase(0, at);
    // What stb_vorbis holds back is at most the packet not yet ended and the
    // page it ends on; more means it gave up on the stream.
    if (ogg->Stream.size() > LongestOggPacket + 2 * LongestOggPage)
        return Fail(ogg, "the decoder takes no more of the stream");
    return true;
}

// True when the page begins a Vorbis logical stream: only that starts a
// decoder, and another kind of stream beside it (a skeleton, a video) is
// left alone.
bool BeginsVorbis(const unsigned char* page, size_t length) {
    const unsigned segments = page[26];
    return (page[5] & 0x02) != 0 && 27u + segments + 7 <= length &&
           std::memcmp(page + 27 + segments, IdentificationStart, 7) == 0;
}

// Takes one page of the stream: its headers' bytes, or the page itself
// for stb_vorbis to decode.
bool TakePage(OggVorbisState* ogg, const unsigned char* page, size_t length,
              std::vector<RawTag>* tags) {
    const uint32_t serial = ReadLe32(page + 14);
    if (BeginsVorbis(page, length)) {
        EndStream(ogg);
        ogg->Started = true;
        ogg->Serial = serial;
    }
    if (!ogg->Started || serial != ogg->Serial)
        return true;
    if (ogg->Headers < 3) {
        size_t next = 0;
        if (!TakeHeaderSegments(ogg, page, &next, tags))
            return false;
        if (ogg->Headers < 3 || next == page[26])
            return true;
        ogg->Stream += RestOfPage(page, next);
    } else {
        ogg->Stream.append(reinterpret_cast<const char*>(page), length);
    }
    // An audio packet runs on while its lacing values are 255.
    const unsigned segments = page[26];
    for (size_t i = 0; i < segments; ++i) {
        const unsigned char lace = page[27 + i];
        ogg->OpenPacket = lace == 255 ? ogg->OpenPacket + lace : 0;
    }
    if (ogg->OpenPacket > LongestOggPacket)
        return Fail(ogg,
                    "an audio packet longer than " + std::to_string(LongestOggPacket) + " bytes");
    return true;
}

}  // namespace

void ReadVorbisComment(VorbisCommentReader* r, const unsigned char* bytes, size_t size) {
    // Phases: 0 the packet type and "vorbis", 1 the vendor's length, 2 the
    // vendor, 3 the count, 4 a comment's length, 5 its name, 6 its value,
    // 7 the framing bit and after.
    for (size_t i = 0; i < size && !r->Failed;) {
        const unsigned char c = bytes[i];
        switch (r->Phase) {
            case 0:
                if (c != CommentStart[r->WordBytes]) {
                    r->Failed = true;
                    break;
                }
                ++i;
                if (++r->WordBytes == 7) {
                    r->WordBytes = 0;
                    r->Phase = 1;
                }
                break;
            case 1:
            case 3:
            case 4:
                r->Word[r->WordBytes++] = c;
                ++i;
                if (r->WordBytes < 4)
                    break;
                r->WordBytes = 0;
                if (r->Phase == 1) {
                    r->Left = ReadLe32(r->Word);
                    r->Phase = 2;
                } else if (r->Phase == 3) {
                    r->Count = ReadLe32(r->Word);
                    r->Phase = r->Count ? 4 : 7;
                } else {
                    r->Left = ReadLe32(r->Word);
                    r->Name.clear();
                    r->Value.clear();
                    r->Keep = false;
                    r->Phase = 5;
                }
                break;
            case 2: {
                const size_t skip = static_cast<size_t>(std::min<uint64_t>(r->Left, size - i));
                i += skip;
                r->Left -= skip;
                break;
            }
            case 5:
                if (r->Left == 0) {
                    r->Phase = 6;  // a comment without "=": nothing to keep
                    break;
                }
                ++i;
                --r->Left;
                if (c == '=') {
                    const bool artist = r->Name == "artist";
                    const bool title = r->Name == "title";
                    r->Keep = artist || title;
                    for (const RawTag& had : r->Tags)
                        if (had.Name == r->Name)
                            r->Keep = false;  // the first of each
                    r->Phase = 6;
                } else if (r->Name.size() < LongestCommentName + 1) {
                    r->Name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                }
                break;
            case 6: {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(r->Left, size - i));
                // One byte past what is kept: CapTagText then cuts at a
                // character's start.
                if (r->Keep && r->Value.size() < LongestTagText + 1)
                    r->Value.append(reinterpret_cast<const char*>(bytes + i),
                                    std::min(take, LongestTagText + 1 - r->Value.size()));
                i += take;
                r->Left -= take;
                break;
            }
            default:
                i = size;
                break;
        }
        // Ends of fields that need no further byte.
        if (r->Phase == 2 && r->Left == 0)
            r->Phase = 3;
        if (r->Phase == 6 && r->Left == 0) {
            if (r->Keep)
                r->Tags.push_back({r->Name, CapTagText(r->Value)});
            r->Keep = false;
            r->Phase = --r->Count ? 4 : 7;
        }
    }
}

bool DecodeOggVorbis(OggVorbisState* ogg, const char* bytes, size_t size, std::vector<int16_t>* pcm,
                     std::vector<RawTag>* tags, unsigned* rate, unsigned* channels) {
    ogg->Input.append(bytes, size);
    ogg->More = false;
    const size_t from = pcm->size();
    const size_t until = from + DecodedRunSamples;
    size_t at = 0;
    bool decoded = true;
    for (;;) {
        if (ogg->Vorbis && !DecodeHeld(ogg, pcm, until)) {
            decoded = false;
            break;
        }
        if (pcm->size() >= until) {
            ogg->More = true;
            break;
        }
        const size_t length = PageLength(ogg->Input, at);
        if (length == SIZE_MAX) {
            // Lost the page boundary (or bytes before the first page): find the next.
            const size_t next = ogg->Input.find("OggS", at + 1);
            if (next == std::string::npos) {
                at = std::max(at, ogg->Input.size() > 3 ? ogg->Input.size() - 3 : 0);
                break;
            }
            at = next;
            continue;
        }
        if (length == 0)
            break;
        const auto* page = reinterpret_cast<const unsigned char*>(ogg->Input.data() + at);
        // A new logical stream may come at another rate: the audio of the
        // one before goes out first.
        if (pcm->size() > from && BeginsVorbis(page, length)) {
            ogg->More = true;
            break;
        }
        decoded = TakePage(ogg, page, length, tags);
        at += length;
        if (!decoded)
            break;
    }
    ogg->Input.erase(0, at);
    if (ogg->Vorbis) {
        *rate = ogg->Rate;
        *channels = ogg->Channels;
    }
    return decoded;
}

void EndOggVorbis(OggVorbisState* ogg) {
    EndStream(ogg);
    ogg->Input.clear();
    ogg->Arena.reset();
}

uint32_t OggCrc(const unsigned char* bytes, size_t size) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int j = 0; j < 8; ++j)
                r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0);
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}
