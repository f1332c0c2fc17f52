// The engine's log: a GStreamer debug category, silent unless GST_DEBUG
// asks for it (GST_DEBUG=velnor-engine:5), so a bug report can carry a
// trace without the player ever printing anything by itself.
#pragma once

#include <gst/gst.h>

#include "engine/shielded.h"

GST_DEBUG_CATEGORY_EXTERN(EngineDebug);

// Registers the category; the media framework must be initialised. Safe to
// call again.
void InitEngineLog();
