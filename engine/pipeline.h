// The pipeline of a sound: build, tear-down, the probes that watch it, and
// reconnecting when the stream drops. Everything here runs on the engine
// thread unless it says otherwise.
#pragma once

#include <chrono>
#include <string>

#include "engine/engine_internal.h"

// Once per process, after the media framework is initialised: leaves out
// typefinders that only map heavy libraries.
void PrepareRegistry();

// Runs first on a new engine thread: loads the plugins of a usual stream.
gboolean WarmUp(gpointer);

// Builds the pipeline for url and waits (on the calling thread, not the
// engine thread) until audio reaches the sink, an error comes or the
// deadline passes. The pipeline stays on success.
FMOD_RESULT OpenUrl(FMOD_SOUND* sound, const std::string& url,
                    std::chrono::steady_clock::time_point deadline);

// Starts (or pauses) a sound that opened: connects again if it was stopped.
void PlaySoundNow(FMOD_SOUND* sound, bool paused);

// Stops the sound: no pipeline, no reconnect.
void StopSound(FMOD_SOUND* sound);

// Applies the system's volume to every pipeline.
void ApplyVolume(FMOD_SYSTEM* system);
