// The engine library's own types, shared by its parts: the engine thread
// (engine_thread.cpp), the pipeline (pipeline.cpp) and the exported
// functions (exports.cpp).
#pragma once

#include <gst/gst.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "engine/engine_thread.h"
#include "engine/stream_text.h"
#include "engine/vovavi_engine.h"

// Time limits of opening and playing.
struct EngineLimits {
    guint OpenMs = 15000;          // an open gives up after this
    guint FirstRetryMs = 1000;     // first pause before a reconnect; it doubles...
    guint LongestRetryMs = 30000;  // ... up to this
    guint EndGraceMs = 1500;       // an end of stream with no new chain within this is the end
};

struct FMOD_CHANNEL {
    FMOD_SYSTEM* system;
};

struct FMOD_SOUND {
    FMOD_SYSTEM* system = nullptr;
    std::string url;  // the address that plays (a playlist's entry)

    /* Engine thread only */
    GstElement* pipeline = nullptr;
    GstElement* volume = nullptr;
    GstElement* convert = nullptr;
    GSource* busWatch = nullptr;
    GSource* retryTimer = nullptr;
    GSource* endTimer = nullptr;
    unsigned endLinkCount = 0;   // linkCount when the chain ended
    guint retryMs = 0;           // pause before the next reconnect
    bool playRequested = false;  // PlaySound started it and no Stop since
    bool everFlowed = false;     // reconnects only after audio once flowed

    /* Under system->lock */
    bool flowing = false;    // a buffer reached the sink since the last build
    int openError = 0;       // first error since the last build
    bool icy = false;        // an ICY demuxer is in the pipeline
    unsigned linkCount = 0;  // decoded pads linked so far (a new chain links again)
    TagSet tags;             // current tag set
    TagSet tagsRead;         // snapshot for GetTag
};

struct FMOD_SYSTEM {
    std::mutex lock;
    std::condition_variable changed;
    EngineThread engine;
    EngineLimits limits;
    FMOD_CHANNEL channel{nullptr};
    std::set<FMOD_SOUND*> sounds;  // every sound not yet released
    float volume = 1.0f;
    bool initialised = false;
};
