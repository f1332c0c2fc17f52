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
// from then on) or the open failed, with nothing of it left. Called with
// the system's call lock held, never on the engine thread.
FMOD_RESULT OpenSound(EngineSystem* system, EngineSound* sound, const std::string& url);
