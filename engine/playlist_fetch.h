// Fetching a station playlist (PLS or M3U) over http or https.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "engine/vovavi_engine.h"

// GETs url (redirects followed, http and https only, 64 KiB at most) by the
// deadline, giving up at once when *cancel becomes true. FMOD_OK with the
// body and Content-Type, or the failure's result.
FMOD_RESULT FetchPlaylist(const std::string& url, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<bool>* cancel, std::string* body,
                          std::string* contentType);
