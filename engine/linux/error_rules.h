// Which result code of the contract an error of the media framework gives.
#pragma once

#include <glib.h>

#include "engine/vovavi_engine.h"

// The result an open reports for the first error of its pipeline: missing
// or refused resources are connection failures, undecodable streams format
// failures, anything else an internal failure.
FMOD_RESULT ResultOfError(const GError* error);
