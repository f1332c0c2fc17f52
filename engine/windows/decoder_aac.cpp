// AAC in ADTS through the Media Foundation AAC decoder transform. The
// transform takes ADTS input (payload type 1), but wine's decodes only when
// each input sample holds exactly one ADTS frame, so the byte stream is cut
// into frames here first. The output is 16-bit PCM; its rate and channels
// are read back from the transform's output type, since an HE-AAC stream's
// header gives the core's half rate and no sign of its parametric stereo.
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <objbase.h>
#include <wmcodecdsp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/engine_log.h"
#include "engine/windows/com_ptr.h"
#include "engine/windows/decoder.h"

namespace {

// Longest run of bytes looked through for the first frame.
constexpr size_t LongestAacSearch = 64 * 1024;
// Frames in a row that the transform refuses before the stream counts as
// one it can't decode; a single broken frame on the air is skipped.
constexpr unsigned MostRefusedFrames = 16;
// Room for one frame's output: 2048 samples (HE-AAC) of 8 channels.
constexpr DWORD LargestFrameOutput = 2048 * 8 * 2;

void LogFailure(const char* what, HRESULT hr) {
    LogEngine(LogLevel::Warning, "AAC: %s failed (HRESULT 0x%08lx)", what,
              static_cast<unsigned long>(hr));
}

}  // namespace

struct AacState {
    std::string Input;        // bytes not yet cut into frames
    size_t Searched = 0;      // bytes looked through before the first frame
    bool ComStarted = false;  // CoInitializeEx succeeded here: CoUninitialize at the end
    bool MfStarted = false;   // MFStartup succeeded here: MFShutdown at the end
    ComPtr<IMFTransform> Transform;
    bool Failed = false;              // the transform could not be made
    unsigned Refused = 0;             // frames in a row the transform refused
    bool GiveSamples = false;         // the transform makes no output samples: we give them
    DWORD OutputBytes = 0;            // size of the output buffer we give it
    std::vector<std::string> Frames;  // cut, not yet decoded
};

namespace {

// Sets a 16-bit PCM output type among those the transform offers: of two
// channels or fewer when there is one (waveOut plays those everywhere).
HRESULT ChooseOutputType(IMFTransform* transform) {
    DWORD wider = MAXDWORD;  // the first 16-bit type of more channels
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        const HRESULT hr = transform->GetOutputAvailableType(0, i, type.Out());
        if (hr == MF_E_NO_MORE_TYPES)
            break;
        if (FAILED(hr))
            return hr;
        GUID subtype{};
        UINT32 bits = 0;
        UINT32 channels = 0;
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
        type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
        if (subtype != MFAudioFormat_PCM || bits != 16)
            continue;
        if (channels <= 2)
            return transform->SetOutputType(0, type.Get(), 0);
        if (wider == MAXDWORD)
            wider = i;
    }
    if (wider == MAXDWORD)
        return MF_E_INVALIDMEDIATYPE;
    ComPtr<IMFMediaType> type;
    const HRESULT hr = transform->GetOutputAvailableType(0, wider, type.Out());
    return SUCCEEDED(hr) ? transform->SetOutputType(0, type.Get(), 0) : hr;
}

// Takes rate and channels from the output type in force, and the size of the
// output buffers.
HRESULT ReadOutputType(Decoder* decoder) {
    AacState& aac = *decoder->Aac;
    ComPtr<IMFMediaType> type;
    HRESULT hr = aac.Transform->GetOutputCurrentType(0, type.Out());
    if (FAILED(hr))
        return hr;
    UINT32 rate = 0;
    UINT32 channels = 0;
    type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
    type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
    if (rate == 0 || channels == 0)
        return MF_E_INVALIDMEDIATYPE;
    decoder->Rate = rate;
    decoder->Channels = channels;
    MFT_OUTPUT_STREAM_INFO info{};
    hr = aac.Transform->GetOutputStreamInfo(0, &info);
    if (FAILED(hr))
        return hr;
    aac.GiveSamples = (info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES |
                                       MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) == 0;
    aac.OutputBytes = std::max(info.cbSize, LargestFrameOutput);
    return S_OK;
}

// The transform for the stream the first frame's header describes.
bool StartTransform(Decoder* decoder, const AdtsHeader& header) {
    AacState& aac = *decoder->Aac;
    // COM and Media Foundation are started for the decoder's life on the
    // session thread that decodes, and ended with it, so nothing outlives a
    // connection and the engine system needs no part of it. MFStartup costs
    // about 1 ms; the first transform made in a process costs about 0.4 s
    // under wine (its media framework starting), whatever is kept.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    aac.ComStarted = SUCCEEDED(com);  // not when the thread had COM otherwise
    HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(hr)) {
        LogFailure("MFStartup", hr);
        return false;
    }
    aac.MfStarted = true;
    hr = CoCreateInstance(CLSID_CMSAACDecMFT, nullptr, CLSCTX_INPROC_SERVER, IID_IMFTransform,
                          reinterpret_cast<void**>(aac.Transform.Out()));
    if (FAILED(hr)) {
        LogFailure("creating the Media Foundation AAC decoder", hr);
        return false;
    }
    // The part of HEAACWAVEINFO after its WAVEFORMATEX: payload type 1
    // (ADTS), profile-level 0xFE (not given), the rest zero.
    const unsigned char userData[12] = {1, 0, 0xFE, 0};
    const unsigned channels = header.ChannelConfig == 7   ? 8
                              : header.ChannelConfig == 0 ? 2
                                                          : header.ChannelConfig;
    ComPtr<IMFMediaType> input;
    hr = MFCreateMediaType(input.Out());
    if (SUCCEEDED(hr))
        hr = input->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr))
        hr = input->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 1);
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, header.Rate);
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    if (SUCCEEDED(hr))
        hr = input->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr))
        hr = input->SetBlob(MF_MT_USER_DATA, userData, sizeof userData);
    if (FAILED(hr)) {
        LogFailure("making the AAC input type", hr);
        return false;
    }
    hr = aac.Transform->SetInputType(0, input.Get(), 0);
    if (FAILED(hr)) {
        LogFailure("setting the AAC input type", hr);
        return false;
    }
    hr = ChooseOutputType(aac.Transform.Get());
    if (FAILED(hr)) {
        LogFailure("setting a 16-bit PCM output type", hr);
        return false;
    }
    hr = ReadOutputType(decoder);
    if (FAILED(hr)) {
        LogFailure("reading the output type", hr);
        return false;
    }
    aac.Transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    aac.Transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    return true;
}

HRESULT MakeSample(const void* bytes, DWORD size, IMFSample** sample) {
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateMemoryBuffer(size, buffer.Out());
    if (FAILED(hr))
        return hr;
    if (bytes) {
        BYTE* data = nullptr;
        hr = buffer->Lock(&data, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        std::memcpy(data, bytes, size);
        buffer->Unlock();
        hr = buffer->SetCurrentLength(size);
        if (FAILED(hr))
            return hr;
    }
    hr = MFCreateSample(sample);
    if (FAILED(hr))
        return hr;
    hr = (*sample)->AddBuffer(buffer.Get());
    if (FAILED(hr)) {
        (*sample)->Release();
        *sample = nullptr;
    }
    return hr;
}

// Appends the sample's PCM.
HRESULT TakeOutput(IMFSample* sample, std::vector<int16_t>* pcm) {
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = sample->ConvertToContiguousBuffer(buffer.Out());
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    DWORD length = 0;
    hr = buffer->Lock(&data, nullptr, &length);
    if (FAILED(hr))
        return hr;
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    pcm->insert(pcm->end(), samples, samples + length / 2);
    buffer->Unlock();
    return S_OK;
}

// Takes every output the transform has ready.
HRESULT DrainOutput(Decoder* decoder, std::vector<int16_t>* pcm) {
    AacState& aac = *decoder->Aac;
    for (;;) {
        ComPtr<IMFSample> given;
        if (aac.GiveSamples) {
            const HRESULT hr = MakeSample(nullptr, aac.OutputBytes, given.Out());
            if (FAILED(hr))
                return hr;
        }
        MFT_OUTPUT_DATA_BUFFER output{};
        output.dwStreamID = 0;
        output.pSample = given.Get();
        DWORD status = 0;
        const HRESULT hr = aac.Transform->ProcessOutput(0, 1, &output, &status);
        if (output.pEvents)
            output.pEvents->Release();
        // A sample the transform made is ours to release.
        ComPtr<IMFSample> made;
        if (output.pSample && output.pSample != given.Get())
            made.Adopt(output.pSample);
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT)
            return S_OK;
        if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
            // An HE-AAC stream found its real rate: the new type sets ours.
            HRESULT changed = ChooseOutputType(aac.Transform.Get());
            if (SUCCEEDED(changed))
                changed = ReadOutputType(decoder);
            if (FAILED(changed))
                return changed;
            continue;
        }
        if (FAILED(hr))
            return hr;
        if (output.pSample) {
            const HRESULT taken = TakeOutput(output.pSample, pcm);
            if (FAILED(taken))
                return taken;
        }
    }
}

// One ADTS frame in, its PCM out. false when the stream can't go on.
bool DecodeFrame(Decoder* decoder, const std::string& frame, std::vector<int16_t>* pcm) {
    AacState& aac = *decoder->Aac;
    ComPtr<IMFSample> sample;
    HRESULT hr = MakeSample(frame.data(), static_cast<DWORD>(frame.size()), sample.Out());
    if (FAILED(hr)) {
        LogFailure("making an input sample", hr);
        return false;
    }
    hr = aac.Transform->ProcessInput(0, sample.Get(), 0);
    if (hr == MF_E_NOTACCEPTING) {
        hr = DrainOutput(decoder, pcm);
        if (SUCCEEDED(hr))
            hr = aac.Transform->ProcessInput(0, sample.Get(), 0);
    }
    if (SUCCEEDED(hr))
        hr = DrainOutput(decoder, pcm);
    if (SUCCEEDED(hr)) {
        aac.Refused = 0;
        return true;
    }
    if (++aac.Refused < MostRefusedFrames)
        return true;
    LogFailure("decoding AAC frames", hr);
    return false;
}

}  // namespace

bool DecodeAac(Decoder* decoder, const char* bytes, size_t size, std::vector<int16_t>* pcm) {
    if (!decoder->Aac)
        decoder->Aac = new AacState;
    AacState& aac = *decoder->Aac;
    if (aac.Failed)
        return false;
    aac.Input.append(bytes, size);
    SplitAdtsFrames(&aac.Input, &aac.Frames);
    if (!aac.Transform.Get()) {
        aac.Searched += size;
        if (aac.Frames.empty()) {
            if (aac.Searched < LongestAacSearch)
                return true;
            LogEngine(LogLevel::Warning, "AAC: no ADTS frame in the first 64 KiB");
            return false;
        }
        AdtsHeader header;
        ParseAdtsHeader(reinterpret_cast<const unsigned char*>(aac.Frames[0].data()), &header);
        if (!StartTransform(decoder, header)) {
            aac.Failed = true;
            return false;
        }
    }
    const size_t until = pcm->size() + DecodedRunSamples;
    size_t done = 0;
    for (; done < aac.Frames.size() && pcm->size() < until; ++done)
        if (!DecodeFrame(decoder, aac.Frames[done], pcm))
            return false;
    aac.Frames.erase(aac.Frames.begin(), aac.Frames.begin() + static_cast<ptrdiff_t>(done));
    decoder->More = !aac.Frames.empty();
    return true;
}

void EndAac(Decoder* decoder) {
    AacState* aac = decoder->Aac;
    if (!aac)
        return;
    aac->Transform.Reset();
    if (aac->MfStarted)
        MFShutdown();
    if (aac->ComStarted)
        CoUninitialize();
    delete aac;
    decoder->Aac = nullptr;
}
