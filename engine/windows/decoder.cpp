// MP3 through ACM (the system's MPEG Layer III codec), format detection.
// Ogg Vorbis is in decoder_ogg.cpp, AAC in decoder_aac.cpp.
#include "engine/windows/decoder.h"

#include <cstring>

#include "engine/engine_log.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Finds two frames in a row, so a stray sync word in the middle of audio
// is not taken for a header.
bool FindMp3Start(const std::string& input, size_t* at, Mp3Header* header) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    for (size_t i = 0; i + 4 <= input.size(); ++i) {
        if (!ParseMp3Header(bytes + i, header))
            continue;
        const size_t next = i + header->Length;
        Mp3Header second;
        if (next + 4 > input.size())
            return false;  // more bytes needed
        if (ParseMp3Header(bytes + next, &second) && second.Rate == header->Rate) {
            *at = i;
            return true;
        }
    }
    return false;
}

bool StartMp3(Decoder* decoder, const Mp3Header& header) {
    MPEGLAYER3WAVEFORMAT in{};
    in.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    in.wfx.nChannels = static_cast<WORD>(header.Channels);
    in.wfx.nSamplesPerSec = header.Rate;
    in.wfx.nAvgBytesPerSec = header.Kbps * 1000 / 8;
    in.wfx.nBlockAlign = 1;
    in.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    in.wID = MPEGLAYER3_ID_MPEG;
    in.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    in.nBlockSize = static_cast<WORD>(header.Length);
    in.nFramesPerBlock = 1;
    in.nCodecDelay = 0;
    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    out.nChannels = static_cast<WORD>(header.Channels);
    out.nSamplesPerSec = header.Rate;
    out.wBitsPerSample = 16;
    out.nBlockAlign = static_cast<WORD>(header.Channels * 2);
    out.nAvgBytesPerSec = header.Rate * out.nBlockAlign;
    const MMRESULT opened =
        acmStreamOpen(&decoder->Mp3.Stream, nullptr, reinterpret_cast<WAVEFORMATEX*>(&in), &out,
                      nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (opened != MMSYSERR_NOERROR) {
        LogEngine(LogLevel::Warning, "MP3: acmStreamOpen failed (MMRESULT %u, %u Hz, %u channels)",
                  opened, header.Rate, header.Channels);
        decoder->Mp3.Stream = nullptr;
        return false;
    }
    decoder->Rate = header.Rate;
    decoder->Channels = header.Channels;
    decoder->Mp3.Output.resize(256 * 1024);
    return true;
}

// Longest run of bytes looked through for the first frame.
constexpr size_t LongestMp3Search = 64 * 1024;

bool DecodeMp3(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm) {
    Mp3State& state = decoder->Mp3;
    state.Input.append(bytes, size);
    if (!state.Stream) {
        size_t at = 0;
        Mp3Header header;
        if (!FindMp3Start(state.Input, &at, &header)) {
            if (state.Input.size() < LongestMp3Search)
                return true;
            LogEngine(LogLevel::Warning, "MP3: no two frames in a row in the first %u bytes",
                      static_cast<unsigned>(LongestMp3Search));
            return false;
        }
        state.Input.erase(0, at);
        if (!StartMp3(decoder, header))
            return false;
    }
    for (;;) {
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = reinterpret_cast<LPBYTE>(state.Input.data());
        header.cbSrcLength = static_cast<DWORD>(std::min<size_t>(state.Input.size(), 16384));
        header.pbDst = reinterpret_cast<LPBYTE>(state.Output.data());
        header.cbDstLength = static_cast<DWORD>(state.Output.size());
        if (header.cbSrcLength == 0)
            return true;
        const MMRESULT prepared = acmStreamPrepareHeader(state.Stream, &header, 0);
        if (prepared != MMSYSERR_NOERROR) {
            LogEngine(LogLevel::Warning, "MP3: acmStreamPrepareHeader failed (MMRESULT %u)",
                      prepared);
            return false;
        }
        const MMRESULT converted =
            acmStreamConvert(state.Stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        acmStreamUnprepareHeader(state.Stream, &header, 0);
        if (converted != MMSYSERR_NOERROR) {
            LogEngine(LogLevel::Warning, "MP3: acmStreamConvert failed (MMRESULT %u)", converted);
            return false;
        }
        const auto* samples = reinterpret_cast<const int16_t*>(state.Output.data());
        pcm->insert(pcm->end(), samples, samples + header.cbDstLengthUsed / 2);
        state.Input.erase(0, header.cbSrcLengthUsed);
        if (header.cbSrcLengthUsed == 0 && header.cbDstLengthUsed == 0)
            return true;  // the codec wants more
    }
}

}  // namespace

bool ParseMp3Header(const unsigned char* b, Mp3Header* header) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return false;
    const unsigned version = (b[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const unsigned layer = (b[1] >> 1) & 3;    // 1: Layer III
    const unsigned bitrateIndex = b[2] >> 4;
    const unsigned rateIndex = (b[2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const unsigned Kbps1[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
    static const unsigned Kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const unsigned Rates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    header->Mpeg1 = mpeg1;
    header->Kbps = mpeg1 ? Kbps1[bitrateIndex] : Kbps2[bitrateIndex];
    header->Rate = Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    header->Channels = (b[3] >> 6) == 3 ? 1 : 2;
    const unsigned padding = (b[2] >> 1) & 1;
    header->Length = (mpeg1 ? 144 : 72) * header->Kbps * 1000 / header->Rate + padding;
    return true;
}

StreamFormat FormatOfStream(const std::string& contentType, const std::string& first) {
    if (contentType == "audio/mpeg" || contentType == "audio/mp3" || contentType == "audio/mpeg3")
        return StreamFormat::Mp3;
    if (StartsWith(first, "OggS")) {
        if (first.find("OpusHead") != std::string::npos)
            return StreamFormat::NotPlayed;
        return StreamFormat::OggVorbis;
    }
    if (contentType == "audio/ogg" || contentType == "application/ogg" ||
        contentType == "audio/vorbis")
        return StreamFormat::OggVorbis;
    if (contentType == "audio/aac" || contentType == "audio/aacp" || contentType == "audio/x-aac")
        return StreamFormat::Aac;
    if (contentType == "application/vnd.apple.mpegurl" || contentType == "audio/mpegurl" ||
        StartsWith(first, "#EXTM3U"))
        return StreamFormat::NotPlayed;
    if (StartsWith(first, "ID3"))
        return StreamFormat::Mp3;
    if (StartsWithAdts(first))
        return StreamFormat::Aac;
    size_t at = 0;
    Mp3Header header;
    if (FindMp3Start(first, &at, &header) && at < 4096)
        return StreamFormat::Mp3;
    return StreamFormat::Unknown;
}

bool Decode(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm,
            std::vector<RawTag>* tags) {
    switch (decoder->Format) {
        case StreamFormat::Mp3:
            return DecodeMp3(decoder, bytes, size, pcm);
        case StreamFormat::OggVorbis:
            return DecodeOgg(decoder, bytes, size, pcm, tags);
        case StreamFormat::Aac:
            return DecodeAac(decoder, bytes, size, pcm);
        default:
            return false;
    }
}

void EndDecoder(Decoder* decoder) {
    if (decoder->Mp3.Stream) {
        acmStreamClose(decoder->Mp3.Stream, 0);
        decoder->Mp3.Stream = nullptr;
    }
    decoder->Mp3.Input.clear();
    EndOgg(decoder);
    EndAac(decoder);
}
