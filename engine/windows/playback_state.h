// The Windows back end's state of a system and of a sound. A sound plays on
// a session thread of its own: read, decode, play, and reconnect when the
// stream drops. The "engine thread" of the front is whichever thread holds
// the system's engineLock: every change of a session is made under it.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/limits.h"

struct SystemPlayback {
    // Taken after callLock and before the system's lock (engine_internal.h).
    std::recursive_mutex engineLock;
    std::atomic<float> volume{1.0f};  // what the session threads play at
    std::thread warmUp;               // opens and closes the output once, from Init

    // Joined by Release; a system never released (the process ends) lets
    // it go.
    ~SystemPlayback() {
        if (warmUp.joinable())
            warmUp.detach();
    }
};

struct SoundPlayback {
    /* Engine thread */
    std::thread session;                   // runs while the sound plays or reconnects
    HANDLE cancel = nullptr;               // set to end the session: every wait of it wakes
    std::atomic<bool> sessionEnded{true};  // set by the session thread as it ends

    /* Read by the session thread */
    std::atomic<bool> playRequested{false};  // PlaySound started it and no Stop since
    std::atomic<bool> everFlowed{false};     // reconnects only after audio once flowed
    HANDLE playEvent = nullptr;              // set when playRequested changes

    /* Session thread */
    ReconnectSchedule reconnects;  // where the reconnects of an outage stand
    std::chrono::steady_clock::time_point openDeadline;

    SoundPlayback();
    ~SoundPlayback();
    SoundPlayback(const SoundPlayback&) = delete;
    SoundPlayback& operator=(const SoundPlayback&) = delete;
};
