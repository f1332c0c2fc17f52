// Hostile streams as bytes (hostile_streams.h).
#include "tests/support/hostile_streams.h"

#include <cstring>

namespace vvtest {

namespace {

uint32_t Crc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void PutLe(std::string* out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        (*out)[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

uint32_t GetLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

std::string Le32(uint32_t value) {
    std::string out(4, '\0');
    PutLe(&out, 0, value, 4);
    return out;
}

// The page with its CRC computed again.
std::string Resealed(std::string page) {
    PutLe(&page, 22, 0, 4);
    PutLe(&page, 22, Crc(page), 4);
    return page;
}

// Vorbis's bit packing: least significant bit first.
struct Bits {
    std::string Bytes;
    int Used = 8;
    void Put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (Used == 8) {
                Bytes += '\0';
                Used = 0;
            }
            if ((value >> i) & 1)
                Bytes.back() = static_cast<char>(Bytes.back() | (1 << Used));
            ++Used;
        }
    }
};

}  // namespace

std::string OggPage(uint32_t serial, uint32_t sequence, unsigned char flags, uint64_t granule,
                    const std::vector<std::string>& packets, bool continues) {
    std::string lacing;
    std::string body;
    for (size_t p = 0; p < packets.size(); ++p) {
        const std::string& packet = packets[p];
        size_t left = packet.size();
        while (left >= 255) {
            lacing += '\xFF';
            left -= 255;
        }
        if (!(continues && p + 1 == packets.size()))
            lacing += static_cast<char>(left);
        body += packet;
    }
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(flags);
    page.append(8 + 4 + 4 + 4, '\0');
    PutLe(&page, 6, granule, 8);
    PutLe(&page, 14, serial, 4);
    PutLe(&page, 18, sequence, 4);
    page += static_cast<char>(lacing.size());
    page += lacing;
    page += body;
    return Resealed(page);
}

std::vector<std::string> OggPages(const std::string& ogg) {
    std::vector<std::string> pages;
    for (size_t at = 0; at + 27 <= ogg.size();) {
        const size_t segments = static_cast<unsigned char>(ogg[at + 26]);
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += static_cast<unsigned char>(ogg[at + 27 + i]);
        pages.push_back(ogg.substr(at, length));
        at += length;
    }
    return pages;
}

std::vector<std::string> OggPackets(const std::string& ogg) {
    std::vector<std::string> packets;
    std::string packet;
    for (const std::string& page : OggPages(ogg)) {
        const size_t segments = static_cast<unsigned char>(page[26]);
        size_t at = 27 + segments;
        for (size_t i = 0; i < segments; ++i) {
            const size_t lace = static_cast<unsigned char>(page[27 + i]);
            packet.append(page, at, lace);
            at += lace;
            if (lace < 255) {
                packets.push_back(packet);
                packet.clear();
            }
        }
    }
    return packets;
}

std::string OggAudioPages(const std::string& ogg) {
    // The setup header ends a page: the audio is every page after it.
    std::string audio;
    int packets = 0;
    for (const std::string& page : OggPages(ogg)) {
        if (packets >= 3) {
            audio += page;
            continue;
        }
        const size_t segments = static_cast<unsigned char>(page[26]);
        for (size_t i = 0; i < segments; ++i)
            if (static_cast<unsigned char>(page[27 + i]) < 255)
                ++packets;
    }
    return audio;
}

std::string OggWithoutEnd(const std::string& pages) {
    std::string out;
    for (std::string page : OggPages(pages)) {
        page[5] = static_cast<char>(page[5] & ~0x04);
        out += Resealed(page);
    }
    return out;
}

uint32_t OggSerial(const std::string& ogg) {
    return GetLe32(ogg, 14);
}

std::string VorbisHeaderPages(uint32_t serial, const std::string& identification,
                              const std::string& comment, const std::string& setup) {
    std::string pages = OggPage(serial, 0, 0x02, 0, {identification});
    // The comment and setup headers over as many pages as they need.
    const std::string both = comment + setup;
    std::string lacing;
    for (const std::string* packet : {&comment, &setup}) {
        size_t left = packet->size();
        for (; left >= 255; left -= 255)
            lacing += '\xFF';
        lacing += static_cast<char>(left);
    }
    uint32_t sequence = 1;
    size_t at = 0;
    bool continued = false;
    for (size_t first = 0; first < lacing.size(); first += 255) {
        const std::string laces = lacing.substr(first, 255);
        size_t bytes = 0;
        for (unsigned char lace : laces)
            bytes += lace;
        std::string page = "OggS";
        page += '\0';
        page += static_cast<char>(continued ? 0x01 : 0x00);
        page.append(20, '\0');
        PutLe(&page, 14, serial, 4);
        PutLe(&page, 18, sequence++, 4);
        page += static_cast<char>(laces.size());
        page += laces;
        page += both.substr(at, bytes);
        at += bytes;
        continued = static_cast<unsigned char>(laces.back()) == 255;
        pages += Resealed(page);
    }
    return pages;
}

std::string VorbisWithFormat(const std::string& ogg, uint32_t rate, unsigned channels) {
    std::vector<std::string> packets = OggPackets(ogg);
    std::string& id = packets.at(0);
    id[11] = static_cast<char>(channels);
    PutLe(&id, 12, rate, 4);
    return VorbisHeaderPages(OggSerial(ogg), id, packets.at(1), packets.at(2)) + OggAudioPages(ogg);
}

std::string VorbisComment(const std::vector<std::string>& comments) {
    std::string packet = "\x03vorbis";
    packet += Le32(7) + "hostile";
    packet += Le32(static_cast<uint32_t>(comments.size()));
    for (const std::string& comment : comments)
        packet += Le32(static_cast<uint32_t>(comment.size())) + comment;
    return packet + "\x01";
}

std::string VorbisCommentClaiming(uint32_t declared, const std::string& real,
                                  const std::vector<std::string>& before) {
    std::string packet = "\x03vorbis";
    packet += Le32(7) + "hostile";
    packet += Le32(static_cast<uint32_t>(before.size() + 1));
    for (const std::string& comment : before)
        packet += Le32(static_cast<uint32_t>(comment.size())) + comment;
    return packet + Le32(declared) + real;
}

std::string VorbisWithComment(const std::string& ogg, const std::string& comment) {
    const std::vector<std::string> packets = OggPackets(ogg);
    return VorbisHeaderPages(OggSerial(ogg), packets.at(0), comment, packets.at(2)) +
           OggAudioPages(ogg);
}

std::string OversubscribedSetup(uint32_t entries, uint32_t used) {
    Bits bits;
    for (char c : std::string("\x05vorbis"))
        bits.Put(static_cast<unsigned char>(c), 8);
    bits.Put(0, 8);          // one codebook
    bits.Put(0x564342, 24);  // its sync pattern
    bits.Put(1, 16);         // dimensions
    bits.Put(entries, 24);
    bits.Put(0, 1);  // not ordered
    bits.Put(1, 1);  // sparse
    for (uint32_t i = 0; i < used; ++i) {
        bits.Put(1, 1);  // present...
        bits.Put(0, 5);  // ... of length 1: two of those already fill the code
    }
    // The entries left read as absent past the packet's end.
    return bits.Bytes;
}

std::string VorbisWithSetup(const std::string& ogg, const std::string& setup) {
    const std::vector<std::string> packets = OggPackets(ogg);
    return VorbisHeaderPages(OggSerial(ogg), packets.at(0), packets.at(1), setup) +
           OggAudioPages(ogg);
}

std::string EndlessPacketPage(uint32_t serial, uint32_t sequence) {
    return OggPage(serial, sequence, 0x01, ~uint64_t{0}, {std::string(255 * 255, '\x55')}, true);
}

std::string VorbisEndlessPacket(const std::string& ogg, size_t pages) {
    const std::vector<std::string> packets = OggPackets(ogg);
    const uint32_t serial = OggSerial(ogg);
    std::string out = VorbisHeaderPages(serial, packets.at(0), packets.at(1), packets.at(2));
    // The first page starts the packet, the others carry it on.
    std::string first =
        OggPage(serial, 3, 0x00, ~uint64_t{0}, {std::string(255 * 255, '\x55')}, true);
    out += first;
    for (size_t i = 1; i < pages; ++i)
        out += EndlessPacketPage(serial, static_cast<uint32_t>(3 + i));
    return out;
}

std::string VorbisChainTo(const std::string& ogg, uint32_t rate, unsigned channels) {
    const uint32_t serial = OggSerial(ogg) + 1;
    std::string next;
    for (std::string page : OggPages(VorbisWithFormat(ogg, rate, channels))) {
        PutLe(&page, 14, serial, 4);
        next += Resealed(page);
    }
    return ogg + next;
}

}  // namespace vvtest
