// The open of a sound, written once for both back ends: a stream, or a
// playlist's first entries, each begun by the back end (playback.h) and
// waited for here, with the open's time limit and its result.
#pragma once

#include <string>

#include "engine/engine_internal.h"

// Most entries of one playlist tried by one open: a playlist of a thousand
// dead addresses must not become a thousand connections.
inline constexpr size_t MostPlaylistEntries = 10;

// Opens url into sound: a stream, or the first of a playlist's first
// MostPlaylistEntries entries that plays; the playlist's own fetch counts
// against the same time limit (system->limits.OpenMs). Blocks until audio
// flows (FMOD_OK: the stream stays, held paused, and reconnects by itself
// from then on) or the open failed or was given up (GiveUpOpen: with
// FMOD_ERR_UNINITIALIZED), with nothing of it left. Never called on the
// engine thread.
FMOD_RESULT OpenSound(EngineSystem* system, EngineSound* sound, const std::string& url);

// Starts the non-blocking open of url into sound, whose state is
// FMOD_OPENSTATE_CONNECTING: OpenSound on a thread of its own
// (sound->opener), which then sets the state to PLAYING (and starts a play
// request that came meanwhile) or to ERROR with the result. It holds no call
// lock: a call gives it up with GiveUpOpen and joins it with EndOpen.
// Called with the system's call lock held.
void StartPendingOpen(EngineSystem* system, EngineSound* sound, const std::string& url);

// Gives up the open of sound, blocking or not, if one is under way: its wait
// ends, its playlist fetch stops, and nothing of it plays later; a pending
// open's state becomes ERROR with FMOD_ERR_UNINITIALIZED. Any thread; never
// waits. The caller holds system->lock.
void GiveUpOpenLocked(EngineSound* sound);

// Joins a non-blocking open's thread, given up first. Called with the
// system's call lock held, never on the engine thread.
void EndOpen(EngineSound* sound);
