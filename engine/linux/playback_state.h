// The GStreamer back end's state of a system and of a sound.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>

#include "engine/limits.h"
#include "engine/linux/engine_thread.h"

struct SystemPlayback {
    EngineThread engine;  // set by StartPlayback

    /* Engine thread */
    uint64_t lastGeneration = 0;      // build numbers given so far
    GstElement* readySink = nullptr;  // keeps the sound server's connection open between streams
};

struct SoundPlayback {
    /* Engine thread */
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
    ReconnectSchedule reconnects;      // where the reconnects of an outage stand
    bool playRequested = false;        // PlaySound started it and no Stop since
    bool everFlowed = false;           // reconnects only after audio once flowed

    /* Written by the streaming thread at the sink */
    std::atomic<gint64> lastAudioAt{0};  // monotonic time (us) a buffer last reached the sink

    /* Under system->lock (with EngineSound's flowing and openError, reset at each build) */
    bool icy = false;        // an ICY demuxer is in the pipeline
    unsigned linkCount = 0;  // decoded pads linked so far (a new chain links again)
};
