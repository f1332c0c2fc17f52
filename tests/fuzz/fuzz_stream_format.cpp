// The Windows engine's frame headers and the cut between ADTS frames
// (engine/stream_format.h): every frame cut is whole (its header's length)
// and cut the same whatever reads the bytes came in, what is kept for the
// next read stays within one frame and a read, and the format is told
// without reading past the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/stream_format.h"

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

// Longest ADTS frame: its length field has 13 bits.
constexpr size_t LongestAdtsFrame = 8191;

std::vector<std::string> Frames(const std::string& bytes, size_t read) {
    std::string input;
    std::vector<std::string> frames;
    for (size_t at = 0; at < bytes.size(); at += read) {
        const size_t n = std::min(read, bytes.size() - at);
        input.append(bytes, at, n);
        SplitAdtsFrames(&input, &frames);
        Check(input.size() <= LongestAdtsFrame + 7 + n);
    }
    for (const std::string& frame : frames) {
        AdtsHeader header;
        Check(frame.size() >= 7 &&
              ParseAdtsHeader(reinterpret_cast<const unsigned char*>(frame.data()), &header));
        Check(header.Length == frame.size() && header.HeaderLength < header.Length);
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const char* type :
         {"", "audio/mpeg", "audio/ogg", "audio/aac", "application/octet-stream", "audio/mpegurl"})
        FormatOfStream(type, bytes);
    for (size_t i = 0; i + 4 <= size; ++i) {
        Mp3Header header;
        if (ParseMp3Header(data + i, &header))
            Check(header.Length >= 4 && header.Rate >= 8000 && header.Rate <= 48000 &&
                  header.Channels >= 1 && header.Channels <= 2);
    }
    size_t at = 0;
    Mp3Header first;
    if (FindMp3Start(bytes, &at, &first))
        Check(at + first.Length + 4 <= size);
    StartsWithAdts(bytes);
    const std::vector<std::string> whole = Frames(bytes, size + 1);
    Check(Frames(bytes, 1) == whole);
    Check(Frames(bytes, 97) == whole);
    return 0;
}
