// Where decoded audio goes on Windows: the default device through WASAPI
// in shared mode, event-driven, in the device's own mix format (the
// decoder's 16-bit PCM converted, audio_convert.h); waveOut at the
// decoder's own format when WASAPI can't be had. A change of the default
// device, or the loss of the one in use, makes the stream again on the new
// default. Every call comes from the one thread that opened it (the
// session's): COM is started there for the output's lifetime.
#pragma once

#include <windows.h>
// After windows.h, whose types they use.
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/windows/audio_convert.h"
#include "engine/windows/com_ptr.h"

enum class OutputKind { None, Wasapi, WaveOut };

// COM on the session thread while the output is open.
struct ComApartment {
    bool Started = false;  // CoInitializeEx succeeded: CoUninitialize is owed
    ~ComApartment();
};

struct WasapiStream {
    ComApartment Com;  // first, so it ends after every object below is released
    ComPtr<IMMDeviceEnumerator> Enumerator;
    ComPtr<IMMNotificationClient> Watch;  // registered with Enumerator
    HANDLE DefaultChanged = nullptr;      // Watch's own: set when the default device changes
    ComPtr<IMMDevice> Device;
    ComPtr<IAudioClient> Client;
    ComPtr<IAudioRenderClient> Render;
    HANDLE Ready = nullptr;  // set by the device each time it wants audio
    UINT32 BufferFrames = 0;
    bool Started = false;  // Client->Start called: the buffer was full once
    uint64_t FramesWritten = 0;
};

struct WaveOutRing {
    HWAVEOUT Device = nullptr;
    HANDLE BufferDone = nullptr;               // set by the device each time a buffer played
    std::vector<std::vector<uint8_t>> Blocks;  // audio of each buffer, in a ring
    std::vector<WAVEHDR> Headers;
    size_t Next = 0;  // the ring's next buffer to fill
};

struct AudioOutput {
    OutputKind Kind = OutputKind::None;
    unsigned Rate = 0;  // of the PCM handed to it
    unsigned Channels = 0;
    PcmFormat Format;  // what the device takes
    AudioConverter Converter;
    std::vector<uint8_t> Converted;  // converted audio not yet handed to the device...
    size_t ConvertedAt = 0;          // ... from this byte on
    WasapiStream Wasapi;
    WaveOutRing WaveOut;
    bool LoseDevice = false;  // VELNOR_ENGINE_OUTPUT=lose-device, and the loss is to come
    bool LossMade = false;    // that one loss was made

    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
};

// Opens the default device for 16-bit PCM at rate and channels: WASAPI,
// else waveOut. Logs which output opened and why WASAPI was not had. false
// when neither opens. For tests, VELNOR_ENGINE_OUTPUT in the environment:
// "waveout" refuses WASAPI, to try the fall-back; "lose-device" has the
// WASAPI device report itself lost once, after a second of audio, to try
// the stream's re-creation.

bool OpenAudioOutput(AudioOutput* output, unsigned rate, unsigned channels);

// Hands samples (interleaved, whole frames) to the device, waiting while
// its buffers are full, giving up when cancel is set. volume (0 to 1) is
// read again for each piece converted, so a change is heard while a long
// block plays. false when the device failed for good or cancel was set.
bool WriteAudioOutput(AudioOutput* output, const int16_t* samples, size_t count,
                      const std::atomic<float>& volume, HANDLE cancel);

// Drops what is queued and closes the device at once.
void CloseAudioOutput(AudioOutput* output);
