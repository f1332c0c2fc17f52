// The GStreamer back end (playback.h): a pipeline per sound, its build,
// tear-down, the probes that watch it, and reconnecting when the stream
// drops. Everything here runs on the engine thread unless it says otherwise.
#pragma once

#include "engine/playback.h"

// Registers the engine's debug category (engine_log.cpp); the media
// framework must be initialised. Safe to call again.
void InitEngineLog();

// Runs first on a new engine thread (data: the system): loads the plugins
// of a usual stream and holds a sink ready until DropReadySink.
gboolean WarmUp(gpointer data);
void DropReadySink(EngineSystem* system);
