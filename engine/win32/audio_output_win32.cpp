// waveOut with a ring of buffers of about 100 ms each: four in the ring,
// so a volume change or a stop reaches the ear within a few tenths.
#include <algorithm>

#include "engine/win32/audio_output.h"

namespace {

// Plays PCM through one waveOut device by copying it into ring slots, each a block of samples
// paired with its WAVEHDR. Opening builds the ring and the event that the device sets when a
// buffer has played. Writing fills the slots in order and waits when the one at Next is still
// queued, so the caller is slowed to the pace of playback. Closing takes the queued slots back
// before their memory goes.
constexpr size_t RingBuffers = 4;
constexpr unsigned BufferMs = 100;

}  // namespace

bool OpenAudioOutput(AudioOutput* output, unsigned rate, unsigned channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    output->BufferDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (waveOutOpen(&output->Device, WAVE_MAPPER, &format,
                    reinterpret_cast<DWORD_PTR>(output->BufferDone), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        output->Device = nullptr;
        CloseHandle(output->BufferDone);
        output->BufferDone = nullptr;
        return false;
    }
    output->Rate = rate;
    output->Channels = channels;
    output->Blocks.assign(RingBuffers, {});
    output->Headers.assign(RingBuffers, WAVEHDR{});
    output->Next = 0;
    return true;
}

bool WriteAudioOutput(AudioOutput* output, const int16_t* samples, size_t count, HANDLE cancel) {
    // For 44100 Hz stereo this is 44100 * 2 * 100 / 1000 = 8820 samples.
    const size_t perBuffer = output->Rate * output->Channels * BufferMs / 1000;
    while (count > 0) {
        WAVEHDR& header = output->Headers[output->Next];
        // A queued buffer not yet played: wait for the device.
        while ((header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE)) {
            HANDLE waits[2] = {output->BufferDone, cancel};
            // One auto-reset event serves the whole ring, so a wake may be for another buffer: the
            // loop tests this header's flags again. The timeout makes it look again even without a
            // signal.
            const DWORD woke = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, 1000);
            if (woke == WAIT_OBJECT_0 + 1)
                return false;
        }
        if (header.dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(output->Device, &header, sizeof header);
        std::vector<int16_t>& block = output->Blocks[output->Next];
        const size_t take = std::min(count, std::max(perBuffer, size_t{output->Channels}));
        // The device reads straight from this memory, so a block may be refilled only once its
        // header is done and unprepared.
        block.assign(samples, samples + take);
        samples += take;
        count -= take;
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(block.data());
        header.dwBufferLength = static_cast<DWORD>(block.size() * sizeof(int16_t));
        if (waveOutPrepareHeader(output->Device, &header, sizeof header) != MMSYSERR_NOERROR ||
            waveOutWrite(output->Device, &header, sizeof header) != MMSYSERR_NOERROR)
            return false;
        output->Next = (output->Next + 1) % output->Headers.size();
    }
    return true;
}

void PauseAudioOutput(AudioOutput* output, bool paused) {
    if (!output->Device)
        return;
    if (paused)
        waveOutPause(output->Device);
    else
        waveOutRestart(output->Device);
}

void CloseAudioOutput(AudioOutput* output) {
    if (output->Device) {
        // Reset hands back the queued buffers as done; until then their headers can't be
        // unprepared and the device can't be closed.
        waveOutReset(output->Device);
        for (WAVEHDR& header : output->Headers)
            if (header.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(output->Device, &header, sizeof header);
        waveOutClose(output->Device);
        output->Device = nullptr;
    }
    if (output->BufferDone) {
        CloseHandle(output->BufferDone);
        output->BufferDone = nullptr;
    }
    output->Headers.clear();
    output->Blocks.clear();
}
