// The Windows engine's Ogg Vorbis decoding (engine/ogg_vorbis.h), stb_vorbis
// behind its arena. An input that starts with an Ogg page is a stream read
// 4 KiB at a time; otherwise its first byte gives the size of the reads
// (1 to 4081 bytes), its second how often the stream's last page is sent
// again (so a short input stands for a long stream: a packet that never
// ends, a page of tiny packets sent for ever), and the rest is the stream.
// Whatever the bytes, one call gives a bounded run of audio, the bytes held
// stay within the longest packet and page, tags within the kept length, a
// rate or channel count is given only when the engine plays it, and where
// reads end changes nothing. The test command runs it with a small malloc
// limit: an allocation past the arena or a cap fails the run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ogg_vorbis.h"
#include "engine/stream_format.h"

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

// What a stream gave, fed in reads of `read` bytes and its last page sent
// again `repeats` times.
struct Decoded {
    bool Ok = true;
    bool Capped = false;  // stopped at MostSamples
    std::vector<int16_t> Pcm;
    std::vector<RawTag> Tags;
};

// Samples decoded and calls made at most for one input: a page of one-byte
// packets sent again and again stands for hours of silence, a stream sent
// again and again a byte at a time for a million calls, and a run must
// stay short.
constexpr size_t MostSamples = size_t{1} << 18;
constexpr size_t MostCalls = 20000;

Decoded DecodeAll(const std::string& stream, size_t read, size_t repeats, bool keepPcm) {
    size_t lastPage = stream.rfind("OggS");
    const std::string tail = stream.substr(lastPage == std::string::npos ? 0 : lastPage);
    Decoded d;
    OggVorbisState ogg;
    std::vector<int16_t> pcm;
    size_t samples = 0;
    size_t calls = 0;
    const auto more = [&] { return d.Ok && samples < MostSamples && calls < MostCalls; };
    const auto feed = [&](const std::string& bytes) {
        for (size_t at = 0; at < bytes.size() && more(); at += read) {
            const size_t n = std::min(read, bytes.size() - at);
            bool first = true;
            // Calls without bytes give what is held; each gives audio, so
            // this ends.
            while ((first || ogg.More) && more()) {
                ++calls;
                pcm.clear();
                unsigned rate = 0;
                unsigned channels = 0;
                d.Ok = DecodeOggVorbis(&ogg, bytes.data() + at, first ? n : 0, &pcm, &d.Tags, &rate,
                                       &channels);
                first = false;
                Check(!ogg.More || !pcm.empty());
                Check(pcm.size() <= DecodedRunSamples + DecodedFrameSamples);
                Check(ogg.Input.size() <= n + LongestOggPage);
                Check(ogg.Stream.size() <= LongestOggPacket + 2 * LongestOggPage);
                Check(ogg.Packet.size() <= LongestOggPacket);
                if (rate != 0)
                    Check(IsPlayableFormat(rate, channels) && channels <= 2);
                if (!pcm.empty())
                    Check(rate != 0 && pcm.size() % channels == 0);
                if (keepPcm)
                    d.Pcm.insert(d.Pcm.end(), pcm.begin(), pcm.end());
                samples += pcm.size();
            }
        }
    };
    feed(stream);
    for (size_t i = 0; i < repeats && more(); ++i)
        feed(tail);
    d.Capped = samples >= MostSamples || calls >= MostCalls;
    Check(d.Ok || !ogg.Failure.empty());
    for (const RawTag& tag : d.Tags)
        Check((tag.Name == "artist" || tag.Name == "title") && tag.Value.size() <= LongestTagText);
    EndOggVorbis(&ogg);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A real stream as it is (the seeds), else two bytes of settings first.
    size_t read = 4096;
    size_t repeats = 0;
    std::string stream = input;
    if (input.compare(0, 4, "OggS") != 0) {
        if (size < 2)
            return 0;
        read = 1 + size_t{data[0]} * 16;
        repeats = data[1];
        stream = input.substr(2);
    }
    const Decoded first = DecodeAll(stream, read, repeats, repeats == 0);
    // The same bytes in one read give the same audio and tags: where reads
    // end never matters.
    if (repeats == 0) {
        const Decoded whole = DecodeAll(stream, stream.size() + 1, 0, true);
        const size_t common = std::min(whole.Pcm.size(), first.Pcm.size());
        Check(std::equal(whole.Pcm.begin(), whole.Pcm.begin() + common, first.Pcm.begin()));
        if (!whole.Capped && !first.Capped) {
            Check(whole.Ok == first.Ok && whole.Pcm.size() == first.Pcm.size());
            Check(whole.Tags.size() == first.Tags.size());
            for (size_t i = 0; i < whole.Tags.size(); ++i)
                Check(whole.Tags[i].Name == first.Tags[i].Name &&
                      whole.Tags[i].Value == first.Tags[i].Value);
        }
    }
    return 0;
}
