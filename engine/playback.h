// What a playback back end gives the front (exports.cpp): the GStreamer
// pipeline on Linux (linux/), the Windows one (windows/). CMake picks one.
// Everything here runs on the engine thread unless it says otherwise.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/engine_internal.h"

// Once per process, before the first system: false when the media
// framework can't start.
bool PreparePlayback();

// Called by Init on the player's thread: starts the system's engine thread
// and gets it ready for a first open.
void StartPlayback(EngineSystem* system);

// Called by Release on the player's thread once every sound is released:
// ends the engine thread and frees what it held.
void StopPlayback(EngineSystem* system);

// Runs work on the system's engine thread and waits for it; an exception
// of work is thrown again in the caller.
void RunOnEngine(EngineSystem* system, std::function<void()> work);

// Called on the player's thread: starts url playing into sound (paused
// until PlaySoundNow) and waits until audio flows, an error comes, the
// system starts closing or the deadline passes. The stream stays on success.
FMOD_RESULT OpenUrl(EngineSound* sound, const std::string& url,
                    std::chrono::steady_clock::time_point deadline);

// Starts (or pauses) a sound that opened: connects again if it was stopped.
void PlaySoundNow(EngineSound* sound, bool paused);

// Stops the sound: no stream, no reconnect.
void StopSound(EngineSound* sound);

// Applies the system's volume to what plays.
void ApplyVolume(EngineSystem* system);
