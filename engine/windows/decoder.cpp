// MP3 through ACM (the system's MPEG Layer III codec), and the choice of
// decoder. Ogg Vorbis is in engine/ogg_vorbis.cpp, AAC in decoder_aac.cpp;
// the frame headers in engine/stream_format.cpp.
#include "engine/windows/decoder.h"

#include <algorithm>

#include "engine/engine_log.h"

namespace {

// Describes the MP3 input to ACM from the first frame's header and asks for 16-bit PCM at the same
// rate and channel count, so the codec only decompresses and never resamples. Rate and Channels
// are set only once the stream has opened.
bool StartMp3(Decoder* decoder, const Mp3Header& header) {
    MPEGLAYER3WAVEFORMAT in{};
    in.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    in.wfx.nChannels = static_cast<WORD>(header.Channels);
    in.wfx.nSamplesPerSec = header.Rate;
    // Kilobits to bytes per second: 128 kbit/s gives 128 * 1000 / 8 = 16000.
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
    // Bytes of one sample across the channels: stereo gives 4, so at 44100 Hz the next line makes
    // 176400 bytes per second.
    out.nBlockAlign = static_cast<WORD>(header.Channels * 2);
    out.nAvgBytesPerSec = header.Rate * out.nBlockAlign;
    // No driver is named, so ACM looks for an installed codec that takes this pair of formats.
    // Without the non-realtime flag, the open may be refused by a codec that can't promise to keep
    // up with playback.
    const MMRESULT opened =
        acmStreamOpen(&decoder->Mp3.Stream, nullptr, reinterpret_cast<WAVEFORMATEX*>(&in), &out,
                      nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (opened != MMSYSERR_NOERROR) {
        LogEngine(LogLevel::Warning, "MP3: acmStreamOpen failed (MMRESULT %u, %u Hz, %u channels)",
                  opened, header.Rate, header.Channels);
        // DecodeMp3 and EndDecoder both read null as "no stream open", so a failed open must leave
        // nothing here to convert with or close.
        decoder->Mp3.Stream = nullptr;
        return false;
    }
    decoder->Rate = header.Rate;
    decoder->Channels = header.Channels;
    // One conversion's output at most: a step of Decode goes past its run
    // by this much at most.
    decoder->Mp3.Output.resize(DecodedFrameSamples * 2);
    return true;
}

// Longest run of bytes looked through for the first frame.
constexpr size_t LongestMp3Search = 64 * 1024;

bool DecodeMp3(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm) {
    Mp3State& state = decoder->Mp3;
    // Counted from what the caller's vector already holds, so the limit is on what this call adds.
    const size_t until = pcm->size() + DecodedRunSamples;
    state.Input.append(bytes, size);
    if (!state.Stream) {
        size_t at = 0;
        Mp3Header header;
        // Too little input is not a failure: the bytes stay in Input, and the next call searches
        // again from its start with the new ones added.
        if (!FindMp3Start(state.Input, &at, &header)) {
            if (state.Input.size() < LongestMp3Search)
                return true;
            LogEngine(LogLevel::Warning, "MP3: no two frames in a row in the first %u bytes",
                      static_cast<unsigned>(LongestMp3Search));
            return false;
        }
        // Whatever comes before the first frame is dropped, so the codec's first block begins on a
        // frame.
        state.Input.erase(0, at);
        if (!StartMp3(decoder, header))
            return false;
    }
    for (;;) {
        if (pcm->size() >= until) {
            // The rest may be only part of a frame. The next call then converts nothing and
            // returns with More still false from Decode, so a caller that loops on More ends.
            decoder->More = !state.Input.empty();
            return true;
        }
        // Made anew each round, because the append and erase on Input change the address and
        // length that a prepared header is tied to.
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
        // Block alignment has the codec take whole blocks only; cbSrcLengthUsed says how far it
        // got, and the tail waits in Input for more bytes.
        const MMRESULT converted =
            acmStreamConvert(state.Stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        // Comes before the result is looked at, so the failure path also leaves no header
        // prepared.
        acmStreamUnprepareHeader(state.Stream, &header, 0);
        if (converted != MMSYSERR_NOERROR) {
            LogEngine(LogLevel::Warning, "MP3: acmStreamConvert failed (MMRESULT %u)", converted);
            return false;
        }
        const auto* samples = reinterpret_cast<const int16_t*>(state.Output.data());
        // The length used is in bytes: 4608 bytes are 2304 samples, or 1152 for each of two
        // channels.
        pcm->insert(pcm->end(), samples, samples + header.cbDstLengthUsed / 2);
        state.Input.erase(0, header.cbSrcLengthUsed);
        // The codec wants more; bytes it never takes are not a stream.
        if (header.cbSrcLengthUsed == 0 && header.cbDstLengthUsed == 0)
            return state.Input.size() < LongestMp3Search;
    }
}

}  // namespace

// Hands the bytes to the decoder of the stream's format, then checks the rate and channels it
// found. A rate of 0 passes, since no audio has been reached yet. On false, *pcm may still have
// gained samples from before the failure.
bool Decode(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm,
            std::vector<RawTag>* tags) {
    decoder->More = false;
    bool decoded = false;
    switch (decoder->Format) {
        case StreamFormat::Mp3:
            decoded = DecodeMp3(decoder, bytes, size, pcm);
            break;
        case StreamFormat::OggVorbis:
            decoded = DecodeOggVorbis(&decoder->Ogg, bytes, size, pcm, tags, &decoder->Rate,
                                      &decoder->Channels);
            decoder->More = decoder->Ogg.More;
            if (!decoded)
                LogEngine(LogLevel::Warning, "Ogg Vorbis: %s", decoder->Ogg.Failure.c_str());
            break;
        case StreamFormat::Aac:
            decoded = DecodeAac(decoder, bytes, size, pcm);
            break;
        default:
            break;
    }
    // Whatever a stream's header says, only these are played: nothing is
    // sized or timed by another rate.
    if (decoded && decoder->Rate != 0 && !IsPlayableFormat(decoder->Rate, decoder->Channels)) {
        LogEngine(LogLevel::Warning, "a stream of %u Hz and %u channels is not played",
                  decoder->Rate, decoder->Channels);
        decoded = false;
    }
    // A decoder may have set More before the format was turned down; cleared here, it can't send
    // the caller back to a failed stream.
    if (!decoded)
        decoder->More = false;
    return decoded;
}

void EndDecoder(Decoder* decoder) {
    if (decoder->Mp3.Stream) {
        acmStreamClose(decoder->Mp3.Stream, 0);
        decoder->Mp3.Stream = nullptr;
    }
    // Bytes left here would otherwise be joined to the front of the next stream decoded with this
    // object.
    decoder->Mp3.Input.clear();
    EndOggVorbis(&decoder->Ogg);
    EndAac(decoder);
}
