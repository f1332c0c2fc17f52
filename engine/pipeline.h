// The pipeline of a sound: build, tear-down, the probes that watch it, and
// reconnecting when the stream drops. Everything here runs on the engine
// thread unless it says otherwise.
#pragma once

#include <chrono>
#include <string>

#include "engine/engine_internal.h"

// Once per process, after the media framework is initialised: takes every
// source element but the HTTP one out of the registry (for good), and
// typefinders that only map heavy libraries.
void PrepareRegistry();

// Runs first on a new engine thread (data: the system): loads the plugins
// of a usual stream and holds a sink ready until DropReadySink.
gboolean WarmUp(gpointer data);
void DropReadySink(EngineSystem* system);

// Called on the player's thread: builds the pipeline for url on the engine
// thread and waits until audio reaches the sink, an error comes, the system
// starts closing or the deadline passes. The pipeline stays on success.
FMOD_RESULT OpenUrl(EngineSound* sound, const std::string& url,
                    std::chrono::steady_clock::time_point deadline);

// Starts (or pauses) a sound that opened: connects again if it was stopped.
void PlaySoundNow(EngineSound* sound, bool paused);

// Stops the sound: no pipeline, no reconnect.
void StopSound(EngineSound* sound);

// Applies the system's volume to every pipeline.
void ApplyVolume(EngineSystem* system);
