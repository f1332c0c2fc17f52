// The engine library's own types, shared by its parts: the engine thread
// (engine_thread.cpp), the pipeline (pipeline.cpp) and the exported
// functions (exports.cpp).
//
// Who touches what: fields marked "engine thread" are read and written only
// on the system's engine thread; fields "under lock" are shared with the
// streaming threads and the caller of an open; the tag fields are read by
// the player's calls under the sound's own tagLock.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_thread.h"
#include "engine/stream_text.h"
#include "engine/vovavi_engine.h"

// Time limits of opening and playing. Tests shorten the watchdog, the
// first retry and the steady time through the environment (ReadEngineLimits).
struct EngineLimits {
    guint OpenMs = 15000;          // an open gives up after this
    guint FirstRetryMs = 1000;     // first pause before a reconnect; it doubles...
    guint LongestRetryMs = 30000;  // ... up to this
    guint EndGraceMs = 1500;       // an end of stream with no new chain within this is the end
    guint WatchdogMs = 15000;      // play requested and no audio at the sink this long: reconnect
    guint SteadyMs = 5000;         // audio still flowing this long after the first buffer
                                   // resets the reconnect pause
};

// The limits, with VELNOR_ENGINE_OPEN_MS, VELNOR_ENGINE_WATCHDOG_MS,
// VELNOR_ENGINE_RETRY_MS and VELNOR_ENGINE_STEADY_MS from the environment where set to a number of
// milliseconds from 1 to 3600000; anything else keeps the default.
EngineLimits ReadEngineLimits();

struct EngineSystem;

struct EngineSound {
    EngineSystem* system = nullptr;  // owner; outlives the sound's pipelines
    uintptr_t handle = 0;            // the player's FMOD_SOUND*, 0 until the open succeeds

    /* Engine thread */
    std::string url;  // the address that plays (a playlist's entry)
    GstElement* pipeline = nullptr;
    GstElement* volume = nullptr;
    GstElement* convert = nullptr;
    GSource* busWatch = nullptr;
    GSource* retryTimer = nullptr;
    GSource* endTimer = nullptr;
    GSource* watchdogTimer = nullptr;  // runs while play is requested
    GSource* steadyTimer = nullptr;    // from the first buffer of a build to SteadyMs later
    uint64_t generation = 0;           // build number of the pipeline in place; 0 when none
    gint64 builtAt = 0;                // monotonic time (us) of the last build
    unsigned endLinkCount = 0;         // linkCount when the chain ended
    guint retryMs = 0;                 // pause before the next reconnect
    bool playRequested = false;        // PlaySound started it and no Stop since
    bool everFlowed = false;           // reconnects only after audio once flowed

    /* Written by the streaming thread at the sink */
    std::atomic<gint64> lastAudioAt{0};  // monotonic time (us) a buffer last reached the sink

    /* Under system->lock */
    bool flowing = false;    // a buffer reached the sink since the last build
    int openError = 0;       // first error since the last build
    bool icy = false;        // an ICY demuxer is in the pipeline
    unsigned linkCount = 0;  // decoded pads linked so far (a new chain links again)

    /* Under tagLock */
    std::mutex tagLock;
    TagSet tags;      // current tag set
    TagSet tagsRead;  // snapshot for GetTag: its texts stay put between tag calls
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
    // an open, on changed. So the engine thread and the streaming threads
    // never take it, or a call waiting for them would wait for ever.
    std::mutex callLock;

    std::mutex lock;                   // the "under lock" fields of the system's sounds
    std::condition_variable changed;   // an open's wait: audio, an error, or closing
    std::atomic<bool> closing{false};  // a release has begun: a blocking open gives up

    /* Set by Create and Init, then read only */
    EngineThread engine;
    EngineLimits limits;
    bool initialised = false;

    /* Engine thread (and callers holding callLock before Init) */
    std::vector<std::shared_ptr<EngineSound>> sounds;  // every sound not yet released
    float volume = 1.0f;
    uint64_t lastGeneration = 0;      // build numbers given so far
    GstElement* readySink = nullptr;  // keeps the sound server's connection open between streams
};
