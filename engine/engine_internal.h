// The engine library's own types, shared by the front (the exported
// functions, exports.cpp, and the open, open.cpp) and the playback back end
// of the platform (playback.h): each back end keeps its own state in
// SystemPlayback and SoundPlayback.
//
// Who touches what: fields marked "engine thread" are read and written only
// on the system's engine thread (RunOnEngine); fields "under lock" are shared
// with the back end's streaming threads and the caller of an open; the tag
// fields are read by the player's calls under the sound's own tagLock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/limits.h"
#include "engine/stream_text.h"
#include "engine/vovavi_engine.h"
// The back end's own state, SystemPlayback and SoundPlayback: the header
// engine/linux/playback_state.h or engine/windows/playback_state.h, named
// by engine/CMakeLists.txt for the platform it builds (VV_ENGINE_BACKEND_STATE).
#include VV_ENGINE_BACKEND_STATE

struct EngineSystem;

struct EngineSound {
    EngineSystem* system = nullptr;  // owner; outlives the sound's playback
    uintptr_t handle = 0;            // the player's FMOD_SOUND*: 0 until a blocking open succeeds,
                                     // given at once to a non-blocking one

    /* Engine thread */
    std::string url;  // the address that plays (a playlist's entry)

    /* Under system->lock: set by the back end, waited for by the open */
    bool flowing = false;  // audio reached the output since the stream was last begun
    int openError = 0;     // first failure since then (a result code), 0 when none

    /* The open's state: written under system->lock, read without any lock by
       FMOD_Sound_GetOpenState (which never waits) */
    std::atomic<int> openState{FMOD_OPENSTATE_CONNECTING};  // CONNECTING, PLAYING or ERROR
    std::atomic<int> openResult{FMOD_OK};                   // in ERROR: why
    std::atomic<bool> reconnecting{false};  // the back end lost the stream after the open and
                                            // has not had audio from it since
    std::atomic<bool> abandoned{false};     // the open is given up: its wait ends, its
                                            // playlist fetch stops, nothing of it plays

    /* Under system->lock */
    int playWhenOpen = -1;  // a play request during a pending open: -1 none, 0 play, 1 paused

    /* Callers holding the system's callLock */
    std::thread opener;  // a non-blocking open's thread (open.cpp), joined by the release

    /* Under tagLock */
    std::mutex tagLock;
    TagSet tags;      // current tag set
    TagSet tagsRead;  // snapshot for GetTag: its texts stay put between tag calls

    SoundPlayback play;  // the back end's own

    EngineSound() = default;
    EngineSound(const EngineSound&) = delete;
    EngineSound& operator=(const EngineSound&) = delete;
    // A release joins the open's thread; a sound never released (the
    // process ends with its system) lets it go.
    ~EngineSound() {
        if (opener.joinable())
            opener.detach();
    }
};

struct EngineSystem {
    uintptr_t handle = 0;         // the player's FMOD_SYSTEM*
    uintptr_t channelHandle = 0;  // the player's FMOD_CHANNEL*, the one channel
    // Lock order. A thread holding one of these takes only those listed after
    // it, never one before: callLock, then lock, then a sound's tagLock; the
    // handle table's lock (exports.cpp) is a leaf, held only to look up,
    // add or remove a handle. lock and tagLock are leaves too: no wait for
    // the engine thread and no call of the media framework under them
    // (TakeTags lets go of lock before it takes tagLock).

    // One call of the player on this system at a time (vovavi_engine.h).
    // Held across waits: for jobs on the engine thread (RunOnEngine) and, in
    // a blocking open, on changed. So the engine thread, the streaming
    // threads and a non-blocking open's thread never take it, or a call
    // waiting for them would wait for ever: a call gives such an open up
    // (abandoned) before it joins its thread.
    std::mutex callLock;

    std::mutex lock;                   // the "under lock" fields of the system's sounds
    std::condition_variable changed;   // an open's wait: flowing, openError, or abandoned
    std::atomic<bool> closing{false};  // a release has begun: every open gives up

    /* Under lock */
    std::vector<EngineSound*> opening;  // sounds inside an open (open.cpp), blocking or not

    /* Set by Create and Init, then read only */
    EngineLimits limits;
    bool initialised = false;

    /* Engine thread (and callers holding callLock before Init) */
    std::vector<std::shared_ptr<EngineSound>> sounds;  // every sound not yet released
    float volume = 1.0f;

    SystemPlayback play;  // the back end's own
};

// Called by the back end from any thread: audio of the stream begun last
// reached the output. True the first time since then; an open waiting for
// it wakes.
inline bool ReportAudioFlows(EngineSound* sound) {
    std::lock_guard<std::mutex> guard(sound->system->lock);
    sound->reconnecting = false;
    if (sound->flowing)
        return false;
    sound->flowing = true;
    sound->system->changed.notify_all();
    return true;
}

// Called by the back end from any thread: the stream begun last failed with
// result. Only the first failure counts; an open waiting for it wakes.
inline void ReportOpenError(EngineSound* sound, FMOD_RESULT result) {
    std::lock_guard<std::mutex> guard(sound->system->lock);
    if (sound->openError == 0)
        sound->openError = result;
    sound->system->changed.notify_all();
}

// Called by the back end from any thread: the stream of an opened sound
// dropped or went quiet and is being opened again; reported until audio
// flows again (ReportAudioFlows).
inline void ReportReconnecting(EngineSound* sound) {
    sound->reconnecting = true;
}
