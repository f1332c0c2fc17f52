// What a playback back end gives the front (exports.cpp, open.cpp): the
// GStreamer pipeline on Linux (linux/), the Windows one (windows/). CMake
// picks one. Everything here runs on the engine thread unless it says
// otherwise.
//
// An open, as the front drives it (open.cpp): BeginOpen starts a stream; the
// back end reports its first audio (ReportAudioFlows) or its failure
// (ReportOpenError, engine_internal.h), from whichever thread sees it; the
// front waits for either under system->lock, maps what it found to the
// open's result, and ends the open with KeepOpen or AbandonOpen. The front
// never waits on the engine thread, so the wait can run on any other
// thread, and BeginOpen and AbandonOpen return at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/engine_internal.h"

// Once per process, before the first system, on the player's thread: false
// when the media framework can't start.
bool PreparePlayback();

// Called by Init on the player's thread: starts the system's engine thread
// and gets it ready for a first open.
void StartPlayback(EngineSystem* system);

// Called by Release on the player's thread once every sound is released:
// ends the engine thread and frees what it held.
void StopPlayback(EngineSystem* system);

// Runs work on the system's engine thread and waits for it; an exception
// of work is thrown again in the caller. Any thread but the engine thread's
// own streaming threads may call it.
void RunOnEngine(EngineSystem* system, std::function<void()> work);

// Starts url playing into sound, held paused until PlaySoundNow, in place of
// whatever the sound had before: sound->flowing and sound->openError start
// again from nothing. The stream gives up by the deadline at the latest
// (the front's wait ends there anyway); until KeepOpen it never reconnects.
void BeginOpen(EngineSound* sound, const std::string& url,
               std::chrono::steady_clock::time_point deadline);

// The open succeeded: from now on the stream reconnects by itself when it
// drops or goes quiet.
void KeepOpen(EngineSound* sound);

// The open failed or was given up: the stream BeginOpen started goes, and
// with it every socket, thread and timer of it; nothing of it plays later.
void AbandonOpen(EngineSound* sound);

// Starts (or pauses) a sound that opened: connects again if it was stopped.
void PlaySoundNow(EngineSound* sound, bool paused);

// Stops the sound: no stream, no reconnect.
void StopSound(EngineSound* sound);

// Applies the system's volume to what plays.
void ApplyVolume(EngineSystem* system);
