// Ogg Vorbis through stb_vorbis's push-data calls. stb_vorbis can't go on
// across the logical streams of a chained Ogg stream (a station that starts
// a new stream at each track), so the pages are read here and a new decoder
// starts at each beginning-of-stream page; its comments become the tags.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/engine_log.h"
#include "engine/windows/decoder.h"

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_PULLDATA_API
#define STB_VORBIS_NO_STDIO
#include <stb_vorbis.h>

struct OggState {
    std::string Input;   // bytes not yet cut into pages
    std::string Stream;  // pages of the current logical stream not yet decoded
    stb_vorbis* Vorbis = nullptr;
    bool Started = false;  // a beginning-of-stream page was seen
};

namespace {

constexpr size_t LongestPage = 27 + 255 + 255 * 255;
// Longest header of a logical stream held while its decoder can't start.
constexpr size_t LongestHeaders = 256 * 1024;

// The length of the page at the start of input; 0 when it is not complete,
// SIZE_MAX when input does not start with a page.
size_t PageLength(const std::string& input) {
    if (input.size() < 27)
        return 0;
    if (input.compare(0, 4, "OggS") != 0)
        return SIZE_MAX;
    const auto segments = static_cast<unsigned char>(input[26]);
    if (input.size() < 27u + segments)
        return 0;
    size_t length = 27u + segments;
    for (size_t i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(input[27 + i]);
    return input.size() >= length ? length : 0;
}

void TakeComments(stb_vorbis* vorbis, std::vector<RawTag>* tags) {
    const stb_vorbis_comment comment = stb_vorbis_get_comment(vorbis);
    for (int i = 0; i < comment.comment_list_length; ++i) {
        const char* entry = comment.comment_list[i];
        const char* equals = std::strchr(entry, '=');
        if (!equals)
            continue;
        std::string name(entry, equals);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tags->push_back({name, equals + 1});
    }
}

// Decodes what the current logical stream holds.
bool DecodeStream(Decoder* decoder, std::vector<int16_t>* pcm, std::vector<RawTag>* tags) {
    OggState& ogg = *decoder->Ogg;
    if (!ogg.Vorbis) {
        int used = 0;
        int error = 0;
        ogg.Vorbis =
            stb_vorbis_open_pushdata(reinterpret_cast<const unsigned char*>(ogg.Stream.data()),
                                     static_cast<int>(ogg.Stream.size()), &used, &error, nullptr);
        if (!ogg.Vorbis) {
            if (error == VORBIS_need_more_data && ogg.Stream.size() < LongestHeaders)
                return true;
            LogEngine(LogLevel::Warning,
                      "Ogg Vorbis: the headers can't be decoded (stb_vorbis "
                      "error %d after %u bytes)",
                      error, static_cast<unsigned>(ogg.Stream.size()));
            return false;
        }
        ogg.Stream.erase(0, static_cast<size_t>(used));
        const stb_vorbis_info info = stb_vorbis_get_info(ogg.Vorbis);
        decoder->Rate = info.sample_rate;
        decoder->Channels = static_cast<unsigned>(std::min(info.channels, 2));
        TakeComments(ogg.Vorbis, tags);
    }
    size_t at = 0;
    for (;;) {
        int channels = 0;
        float** output = nullptr;
        int samples = 0;
        const int used = stb_vorbis_decode_frame_pushdata(
            ogg.Vorbis, reinterpret_cast<const unsigned char*>(ogg.Stream.data() + at),
            static_cast<int>(ogg.Stream.size() - at), &channels, &output, &samples);
        if (used == 0 && samples == 0)
            break;  // more data needed
        at += static_cast<size_t>(used);
        const int out = static_cast<int>(decoder->Channels);
        for (int s = 0; s < samples; ++s)
            for (int c = 0; c < out; ++c) {
                const float value = output[std::min(c, channels - 1)][s];
                pcm->push_back(
                    static_cast<int16_t>(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f)));
            }
    }
    ogg.Stream.erase(0, at);
    return true;
}

void EndStream(OggState* ogg) {
    if (ogg->Vorbis) {
        stb_vorbis_close(ogg->Vorbis);
        ogg->Vorbis = nullptr;
    }
    ogg->Stream.clear();
}

}  // namespace

bool DecodeOgg(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm,
               std::vector<RawTag>* tags) {
    if (!decoder->Ogg)
        decoder->Ogg = new OggState;
    OggState& ogg = *decoder->Ogg;
    ogg.Input.append(bytes, size);
    size_t at = 0;
    for (;;) {
        const std::string rest = ogg.Input.substr(at, LongestPage);
        size_t length = PageLength(rest);
        if (length == SIZE_MAX) {
            // Lost the page boundary (or bytes before the first page): find the next.
            const size_t next = ogg.Input.find("OggS", at + 1);
            if (next == std::string::npos) {
                at = ogg.Input.size() > 3 ? ogg.Input.size() - 3 : at;
                break;
            }
            at = next;
            continue;
        }
        if (length == 0)
            break;
        const bool beginning = (static_cast<unsigned char>(rest[5]) & 0x02) != 0;
        if (beginning) {
            EndStream(&ogg);
            ogg.Started = true;
        }
        if (ogg.Started)
            ogg.Stream.append(rest, 0, length);
        at += length;
        if (ogg.Started && !DecodeStream(decoder, pcm, tags))
            return false;
    }
    ogg.Input.erase(0, at);
    return true;
}

void EndOgg(Decoder* decoder) {
    if (decoder->Ogg) {
        EndStream(decoder->Ogg);
        delete decoder->Ogg;
        decoder->Ogg = nullptr;
    }
}
