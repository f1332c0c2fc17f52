// Where decoded audio goes on Windows: waveOut, fed 16-bit PCM at the
// decoder's own rate and channel count, paced by its buffers.
#pragma once

#include <windows.h>
// After windows.h, whose types they use.
#include <mmsystem.h>

#include <cstdint>
#include <vector>

struct AudioOutput {
    HWAVEOUT Device = nullptr;
    HANDLE BufferDone = nullptr;  // set by the device each time a buffer played
    unsigned Rate = 0;
    unsigned Channels = 0;
    std::vector<std::vector<int16_t>> Blocks;  // audio of each buffer, in a ring
    std::vector<WAVEHDR> Headers;
    size_t Next = 0;  // the ring's next buffer to fill
};

// Opens the default device for rate and channels. false when it can't.
bool OpenAudioOutput(AudioOutput* output, unsigned rate, unsigned channels);

// Queues samples (interleaved); waits while every buffer is queued, giving
// up when cancel is set. false when the device failed or cancel was set.
bool WriteAudioOutput(AudioOutput* output, const int16_t* samples, size_t count, HANDLE cancel);

void PauseAudioOutput(AudioOutput* output, bool paused);

// Drops what is queued and closes the device at once.
void CloseAudioOutput(AudioOutput* output);
