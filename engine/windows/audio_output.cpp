// WASAPI shared mode with a 200 ms buffer, filled each time the device's
// event says it wants audio; waveOut with a ring of four buffers of about
// 100 ms. Either way a volume change or a stop reaches the ear within a few
// tenths: the volume is applied as the audio is converted, and a stop
// drops what is queued.
#include "engine/windows/audio_output.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/engine_log.h"

namespace {

// Plays 16-bit PCM on the default device, changing channels, rate and sample type where the device
// wants others. Opening tries WASAPI first and falls back to waveOut; Kind records which one later
// writes use. On WASAPI the input is converted in slices into Converted, then copied out as the
// device's buffer frees room; on waveOut each ring block is converted as it is filled. When a
// WASAPI device is lost or the default changes, the write closes and opens the output in place and
// goes on with the input not yet converted.
constexpr unsigned WasapiBufferMs = 200;
constexpr unsigned SliceMs = 20;  // input converted at a time: what a device change drops
constexpr size_t RingBuffers = 4;
constexpr unsigned BufferMs = 100;
constexpr DWORD DeviceWaitMs = 1000;
// The count restarts whenever the device takes audio, so it is the fourth loss with nothing taken
// in between that makes the write fail.
constexpr unsigned LongestReopens = 3;

// Tells the output when the default device for sound changes. Its event
// lives as long as the object: a callback may come on any thread.
struct DefaultDeviceWatch final : IMMNotificationClient {
    std::atomic<ULONG> References{1};
    // Auto-reset: one wait uses up the signal, and several changes before that wait lead to a
    // single reopening.
    HANDLE Changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    ~DefaultDeviceWatch() {
        if (Changed)
            CloseHandle(Changed);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            AddRef();
            *object = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --References;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // Windows reports a change once for each role. Just the flow and role that OpenWasapi asks
        // for count here, so one switch doesn't signal for roles not in use.
        if (flow == eRender && role == eConsole)
            SetEvent(Changed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }
};

struct CoTaskMemFreeing {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};

std::string Failed(const char* call, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08lx)", call,
                  static_cast<unsigned long>(result));
    return text;
}

const char* TypeName(SampleType type) {
    switch (type) {
        case SampleType::Int16:
            return "16-bit";
        case SampleType::Int32:
            return "32-bit";
        case SampleType::Float32:
            return "float";
    }
    return "?";
}

// The subformats of WAVEFORMATEXTENSIBLE that stand for a plain format tag
// carry the tag in their first field, followed by these fixed bytes.
bool IsTagSubformat(const GUID& id) {
    static const unsigned char Tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    return id.Data2 == 0x0000 && id.Data3 == 0x0010 && std::memcmp(id.Data4, Tail, 8) == 0;
}

// The mix format as the converter's: float or integer PCM of 16 or 32
// bits. false for anything else.
bool TakeMixFormat(const WAVEFORMATEX& mix, PcmFormat* format) {
    unsigned tag = mix.wFormatTag;
    uint32_t mask = 0;
    // WAVEFORMATEXTENSIBLE adds 22 bytes to WAVEFORMATEX. With a smaller cbSize the cast would
    // read past the structure, so the tag stays as it is and is refused below.
    if (tag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= 22) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix);
        mask = extensible.dwChannelMask;
        tag = IsTagSubformat(extensible.SubFormat) ? extensible.SubFormat.Data1 : 0;
    }
    format->Rate = mix.nSamplesPerSec;
    format->Channels = mix.nChannels;
    format->ChannelMask = mask;
    if (tag == WAVE_FORMAT_IEEE_FLOAT && mix.wBitsPerSample == 32)
        format->Type = SampleType::Float32;
    else if (tag == WAVE_FORMAT_PCM && mix.wBitsPerSample == 16)
        format->Type = SampleType::Int16;
    else if (tag == WAVE_FORMAT_PCM && mix.wBitsPerSample == 32)
        format->Type = SampleType::Int32;
    else
        return false;
    // Frames must be packed as the converter writes them: stereo float needs an nBlockAlign of 2 *
    // 4 = 8. A format with padding is refused.
    return format->Rate > 0 && format->Channels > 0 && mix.nBlockAlign == BytesPerFrame(*format);
}

// VELNOR_ENGINE_OUTPUT is what (audio_output.h).
bool OutputTestIs(const char* what) {
    char value[16] = {};
    // An unset variable gives 0. A value too long for the buffer gives the size it needs, which is
    // at least 16, so both fail the test below.
    const DWORD length = GetEnvironmentVariableA("VELNOR_ENGINE_OUTPUT", value, sizeof value);
    return length > 0 && length < sizeof value && lstrcmpiA(value, what) == 0;
}

// Opens the default device in shared mode at its mix format. false, with
// the reason in *why, when some step is refused.
bool OpenWasapi(AudioOutput* output, std::string* why) {
    WasapiStream& wasapi = output->Wasapi;
    if (OutputTestIs("waveout")) {
        *why = "refused by VELNOR_ENGINE_OUTPUT=waveout";
        return false;
    }
    // S_FALSE, for a thread already initialized this way, is a success too and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE added nothing to undo, so Started stays false for it.
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(result))
        wasapi.Com.Started = true;
    else if (result != RPC_E_CHANGED_MODE) {  // another model already started is usable
        *why = Failed("CoInitializeEx", result);
        return false;
    }
    result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), wasapi.Enumerator.OutVoid());
    if (FAILED(result)) {
        *why = Failed("creating the device enumerator", result);
        return false;
    }
    auto* watch = new DefaultDeviceWatch;
    // Set without AddRef: the count of 1 the object was made with becomes the reference that Watch
    // holds.
    wasapi.Watch.Raw = watch;
    wasapi.DefaultChanged = watch->Changed;
    if (!watch->Changed || FAILED(wasapi.Enumerator->RegisterEndpointNotificationCallback(watch))) {
        // Without it a change of the default device goes unseen; a lost
        // device is still noticed by the calls' results.
        wasapi.Watch.Reset();
        wasapi.DefaultChanged = nullptr;
    }
    result = wasapi.Enumerator->GetDefaultAudioEndpoint(eRender, eConsole, wasapi.Device.Out());
    if (FAILED(result)) {
        *why = result == E_NOTFOUND ? "no default output device"
                                    : Failed("GetDefaultAudioEndpoint", result);
        return false;
    }
    result = wasapi.Device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                     wasapi.Client.OutVoid());
    if (FAILED(result)) {
        *why = Failed("activating the audio client", result);
        return false;
    }
    WAVEFORMATEX* mixFormat = nullptr;
    result = wasapi.Client->GetMixFormat(&mixFormat);
    if (FAILED(result)) {
        *why = Failed("GetMixFormat", result);
        return false;
    }
    const std::unique_ptr<WAVEFORMATEX, CoTaskMemFreeing> mix(mixFormat);
    PcmFormat format;
    if (!TakeMixFormat(*mix, &format)) {
        char text[96];
        std::snprintf(text, sizeof text, "mix format not converted to (tag 0x%x, %u bits)",
                      mix->wFormatTag, mix->wBitsPerSample);
        *why = text;
        return false;
    }
    wasapi.Ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wasapi.Ready) {
        *why = Failed("CreateEventW", HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }
    const REFERENCE_TIME duration = REFERENCE_TIME{WasapiBufferMs} * 10000;  // in 100 ns
    // Shared mode requires the period argument to be 0. With the event flag set, the client has to
    // be given its event before Start, which is why SetEventHandle follows; the calls after it
    // also need an initialized client.
    result = wasapi.Client->Initialize(
        AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
        duration, 0, mix.get(), nullptr);
    if (FAILED(result)) {
        *why = Failed("IAudioClient::Initialize", result);
        return false;
    }
    if (FAILED(result = wasapi.Client->SetEventHandle(wasapi.Ready))) {
        *why = Failed("SetEventHandle", result);
        return false;
    }
    // The device may make the buffer larger than asked, so room is later worked out from this size
    // and not from WasapiBufferMs.
    if (FAILED(result = wasapi.Client->GetBufferSize(&wasapi.BufferFrames))) {
        *why = Failed("GetBufferSize", result);
        return false;
    }
    result = wasapi.Client->GetService(__uuidof(IAudioRenderClient), wasapi.Render.OutVoid());
    if (FAILED(result)) {
        *why = Failed("getting the render client", result);
        return false;
    }
    output->Format = format;
    StartConverter(&output->Converter, output->Rate, output->Channels, format);
    output->Kind = OutputKind::Wasapi;
    // LossMade outlives a reopening, so the made loss happens once per output and not again on the
    // stream that replaces it.
    output->LoseDevice = !output->LossMade && OutputTestIs("lose-device");
    return true;
}

// Copes with a stream that OpenWasapi left half made. The order matters: COM interfaces are
// released before CoUninitialize ends the apartment, and the client that signals Ready goes before
// that handle is closed.
void CloseWasapi(WasapiStream* wasapi) {
    if (wasapi->Client) {
        // Stopped and emptied first, so nothing queued sounds on.
        wasapi->Client->Stop();
        wasapi->Client->Reset();
    }
    wasapi->Render.Reset();
    wasapi->Client.Reset();
    wasapi->Device.Reset();
    // Unregistered while the enumerator still exists, and before the watch is let go, so that no
    // callback reaches an object already deleted.
    if (wasapi->Watch && wasapi->Enumerator)
        wasapi->Enumerator->UnregisterEndpointNotificationCallback(wasapi->Watch.Raw);
    wasapi->Watch.Reset();
    wasapi->DefaultChanged = nullptr;
    wasapi->Enumerator.Reset();
    if (wasapi->Ready) {
        CloseHandle(wasapi->Ready);
        wasapi->Ready = nullptr;
    }
    wasapi->BufferFrames = 0;
    wasapi->Started = false;
    wasapi->FramesWritten = 0;
    if (wasapi->Com.Started) {
        CoUninitialize();
        wasapi->Com.Started = false;
    }
}

// waveOut takes the decoder's own format.
MMRESULT OpenWaveOut(AudioOutput* output) {
    WaveOutRing& ring = output->WaveOut;
    PcmFormat format{output->Rate, output->Channels, SampleType::Int16, 0};
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.Channels);
    wave.nSamplesPerSec = format.Rate;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<WORD>(BytesPerFrame(format));
    wave.nAvgBytesPerSec = format.Rate * wave.nBlockAlign;
    ring.BufferDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT result =
        waveOutOpen(&ring.Device, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(ring.BufferDone),
                    0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        ring.Device = nullptr;
        return result;
    }
    ring.Blocks.assign(RingBuffers, {});
    ring.Headers.assign(RingBuffers, WAVEHDR{});
    ring.Next = 0;
    output->Format = format;
    // Both sides have the same rate and channels, so the converter is here just to apply the
    // volume and its ramp.
    StartConverter(&output->Converter, output->Rate, output->Channels, format);
    output->Kind = OutputKind::WaveOut;
    return MMSYSERR_NOERROR;
}

void CloseWaveOut(WaveOutRing* ring) {
    if (ring->Device) {
        waveOutReset(ring->Device);
        for (WAVEHDR& header : ring->Headers)
            if (header.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(ring->Device, &header, sizeof header);
        waveOutClose(ring->Device);
        ring->Device = nullptr;
    }
    if (ring->BufferDone) {
        CloseHandle(ring->BufferDone);
        ring->BufferDone = nullptr;
    }
    ring->Headers.clear();
    ring->Blocks.clear();
}

// Fills the ring in order and waits when the next buffer is still queued. perBuffer counts whole
// frames before multiplying by the channels, so a buffer doesn't split one: 11025 Hz stereo gives
// 1102 frames, 2204 samples. False can come after part of the input was already queued.
bool WriteWaveOut(AudioOutput* output, const int16_t* samples, size_t count,
                  const std::atomic<float>& volume, HANDLE cancel) {
    WaveOutRing& ring = output->WaveOut;
    // Each buffer's input is converted as the buffer is filled.
    const size_t perBuffer = std::max<size_t>(output->Rate * BufferMs / 1000, 1) * output->Channels;
    while (count > 0) {
        WAVEHDR& header = ring.Headers[ring.Next];
        // A queued buffer not yet played: wait for the device.
        while ((header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE)) {
            HANDLE waits[2] = {ring.BufferDone, cancel};
            // One event serves the whole ring, so a wake may be for another buffer and the loop
            // tests this header's flags again.
            const DWORD woke = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, DeviceWaitMs);
            if (woke == WAIT_OBJECT_0 + 1)
                return false;
        }
        if (header.dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(ring.Device, &header, sizeof header);
        std::vector<uint8_t>& block = ring.Blocks[ring.Next];
        const size_t take = std::min(count, perBuffer);
        // ConvertAudio appends, so the old audio has to go first. The device no longer reads this
        // memory: the header is either new or was done and unprepared above.
        block.clear();
        // The volume is read once per buffer, so a change is heard after the buffers already
        // queued, up to about 4 * 100 = 400 ms.
        ConvertAudio(&output->Converter, samples, take, volume.load(), &block);
        samples += take;
        count -= take;
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(block.data());
        header.dwBufferLength = static_cast<DWORD>(block.size());
        MMRESULT result = waveOutPrepareHeader(ring.Device, &header, sizeof header);
        if (result == MMSYSERR_NOERROR)
            result = waveOutWrite(ring.Device, &header, sizeof header);
        if (result != MMSYSERR_NOERROR) {
            LogEngine(LogLevel::Warning, "audio output: waveOut refused a buffer (MMRESULT %u)",
                      result);
            return false;
        }
        ring.Next = (ring.Next + 1) % ring.Headers.size();
    }
    return true;
}

// Hands the device as much converted audio as its buffer has room for;
// *wrote: the frames it took. The first time the buffer is full the stream
// starts, so it never begins with too little queued.
HRESULT PutWasapi(AudioOutput* output, UINT32* wrote) {
    WasapiStream& wasapi = output->Wasapi;
    *wrote = 0;
    // The loss made for a test comes after one second of audio, 48000 frames at 48 kHz, and looks
    // to WriteWasapi like a real one.
    if (output->LoseDevice && wasapi.FramesWritten >= output->Format.Rate) {
        output->LoseDevice = false;
        output->LossMade = true;
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    UINT32 padding = 0;
    HRESULT result = wasapi.Client->GetCurrentPadding(&padding);
    if (FAILED(result))
        return result;
    // Padding is what is queued but not yet played. With a buffer of 9600 frames, 9000 of them
    // queued and 960 pending, room is 600: 600 are copied and 360 wait in Converted for the next
    // call.
    const UINT32 room = wasapi.BufferFrames - std::min(padding, wasapi.BufferFrames);
    const size_t frameBytes = BytesPerFrame(output->Format);
    const size_t pending = (output->Converted.size() - output->ConvertedAt) / frameBytes;
    const auto frames = static_cast<UINT32>(std::min<size_t>(room, pending));
    if (frames > 0) {
        BYTE* data = nullptr;
        if (FAILED(result = wasapi.Render->GetBuffer(frames, &data)))
            return result;
        std::memcpy(data, output->Converted.data() + output->ConvertedAt, frames * frameBytes);
        if (FAILED(result = wasapi.Render->ReleaseBuffer(frames, 0)))
            return result;
        output->ConvertedAt += frames * frameBytes;
        wasapi.FramesWritten += frames;
        *wrote = frames;
    }
    // Equal means this call filled the buffer to the end. With 200 ms of buffer and 20 ms slices
    // that takes about ten rounds, over several writes if the caller's pieces are short.
    if (!wasapi.Started && frames == room) {
        if (FAILED(result = wasapi.Client->Start()))
            return result;
        wasapi.Started = true;
    }
    return S_OK;
}

// The device in use went away or is no longer the default: the stream is
// made again on the default device (waveOut if WASAPI now fails). What was
// converted for the old one is dropped.
bool Reopen(AudioOutput* output, const char* why) {
    LogEngine(LogLevel::Warning, "audio output: %s; opening the default device again", why);
    const unsigned rate = output->Rate, channels = output->Channels;
    CloseAudioOutput(output);
    // The converter starts afresh too, and Kind may now be WaveOut. On failure Kind stays None, so
    // later writes return false until the output is opened again.
    return OpenAudioOutput(output, rate, channels);
}

// Each round does one thing: converts the next slice, hands converted audio to the device, or
// waits for room. done counts input frames already converted, not device frames, so it stays valid
// when a reopening changes the device's format. A return of true means the device has taken the
// converted audio, not that it was played; what the rate conversion holds back goes out with a
// later write.
bool WriteWasapi(AudioOutput* output, const int16_t* samples, size_t count,
                 const std::atomic<float>& volume, HANDLE cancel) {
    const size_t channels = output->Channels;
    const size_t frames = count / channels;
    const size_t slice = std::max<size_t>(output->Rate * SliceMs / 1000, 1);
    size_t done = 0;
    unsigned reopens = 0;  // since audio was last taken
    for (;;) {
        // Kind was changed by Reopen in an earlier round. The frames not yet converted go to
        // waveOut, whose own path finishes the write.
        if (output->Kind != OutputKind::Wasapi)  // reopened on waveOut
            return WriteAudioOutput(output, samples + done * channels, (frames - done) * channels,
                                    volume, cancel);
        if (output->ConvertedAt >= output->Converted.size()) {
            output->Converted.clear();
            output->ConvertedAt = 0;
            if (done == frames)
                return true;
            const size_t take = std::min(slice, frames - done);
            ConvertAudio(&output->Converter, samples + done * channels, take * channels,
                         volume.load(), &output->Converted);
            done += take;
            // Tested again from the top because a short slice may convert to nothing while the
            // rate conversion waits for more input.
            continue;
        }
        UINT32 wrote = 0;
        const HRESULT result = PutWasapi(output, &wrote);
        if (result == AUDCLNT_E_DEVICE_INVALIDATED || result == AUDCLNT_E_RESOURCES_INVALIDATED ||
            result == AUDCLNT_E_SERVICE_NOT_RUNNING) {
            // A device that is lost again at once is given up on here: the
            // session connects again after its pause, and tries anew.
            if (++reopens > LongestReopens) {
                LogEngine(LogLevel::Warning, "audio output: the device was lost %u times in a row",
                          LongestReopens);
                return false;
            }
            // Reopening empties Converted, so up to one slice is lost; the input from done on
            // plays on the new device.
            if (!Reopen(output, result == AUDCLNT_E_SERVICE_NOT_RUNNING
                                    ? "the audio service stopped"
                                    : "the device went away"))
                return false;
            continue;
        }
        if (FAILED(result)) {
            LogEngine(LogLevel::Warning, "audio output: WASAPI failed: %s",
                      Failed("writing", result).c_str());
            return false;
        }
        if (wrote > 0) {
            reopens = 0;
            continue;
        }
        // Nothing was taken and nothing failed, so the buffer is full.
        WasapiStream& wasapi = output->Wasapi;
        // The lowest signalled index is the one reported, so cancel wins over the others.
        // DefaultChanged comes last so that it can be left out by a count of 2 when there is no
        // watch.
        HANDLE waits[3] = {cancel, wasapi.Ready, wasapi.DefaultChanged};
        const DWORD handles = wasapi.DefaultChanged ? 3 : 2;
        const DWORD woke = WaitForMultipleObjects(handles, waits, FALSE, DeviceWaitMs);
        if (woke == WAIT_OBJECT_0)
            return false;
        if (woke == WAIT_FAILED) {
            LogEngine(LogLevel::Warning, "audio output: waiting for the device failed (error %lu)",
                      GetLastError());
            return false;
        }
        if (woke == WAIT_OBJECT_0 + 2 && !Reopen(output, "the default device changed"))
            return false;
    }
}

}  // namespace

ComApartment::~ComApartment() {
    if (Started)
        CoUninitialize();
}

AudioOutput::~AudioOutput() {
    CloseAudioOutput(this);
}

bool OpenAudioOutput(AudioOutput* output, unsigned rate, unsigned channels) {
    // Set before the attempts because both ways of opening read them to start the converter.
    output->Rate = rate;
    output->Channels = channels;
    output->Converted.clear();
    output->ConvertedAt = 0;
    std::string why;
    if (OpenWasapi(output, &why)) {
        const PcmFormat& format = output->Format;
        LogEngine(LogLevel::Info,
                  "audio output: WASAPI shared mode, %u Hz, %u channels, %s, buffer %u frames "
                  "(audio %u Hz, %u channels)",
                  format.Rate, format.Channels, TypeName(format.Type), output->Wasapi.BufferFrames,
                  rate, channels);
        return true;
    }
    CloseWasapi(&output->Wasapi);
    const MMRESULT result = OpenWaveOut(output);
    if (result == MMSYSERR_NOERROR) {
        LogEngine(LogLevel::Info, "audio output: waveOut, %u Hz, %u channels (WASAPI not used: %s)",
                  rate, channels, why.c_str());
        return true;
    }
    CloseWaveOut(&output->WaveOut);
    LogEngine(LogLevel::Warning, "audio output: none opened (WASAPI: %s; waveOut: MMRESULT %u)",
              why.c_str(), result);
    return false;
}

bool WriteAudioOutput(AudioOutput* output, const int16_t* samples, size_t count,
                      const std::atomic<float>& volume, HANDLE cancel) {
    switch (output->Kind) {
        case OutputKind::Wasapi:
            return WriteWasapi(output, samples, count, volume, cancel);
        case OutputKind::WaveOut:
            return WriteWaveOut(output, samples, count, volume, cancel);
        case OutputKind::None:
            break;
    }
    return false;
}

void CloseAudioOutput(AudioOutput* output) {
    CloseWasapi(&output->Wasapi);
    CloseWaveOut(&output->WaveOut);
    output->Kind = OutputKind::None;
    // Converted holds bytes in the closed device's format, which the next device may not share.
    output->Converted.clear();
    output->ConvertedAt = 0;
}
