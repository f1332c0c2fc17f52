// The open, over the back end's seam (playback.h): BeginOpen starts a
// stream, the back end reports its first audio or its failure under the
// system's lock, and the wait and what it means are here.
#include "engine/open.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "engine/engine_log.h"
#include "engine/playback.h"
#include "engine/playlist_fetch.h"
#include "engine/stream_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Begins url in sound and waits until audio flows, the stream fails, the
// system starts closing or the deadline passes. A failed stream is gone
// when this returns.
FMOD_RESULT OpenStream(EngineSystem* system, EngineSound* sound, const std::string& url,
                       Clock::time_point deadline) {
    RunOnEngine(system, [&] { BeginOpen(sound, url, deadline); });
    FMOD_RESULT result;
    {
        std::unique_lock<std::mutex> guard(system->lock);
        system->changed.wait_until(guard, deadline, [&] {
            return sound->flowing || sound->openError != 0 || system->closing;
        });
        result = system->closing         ? FMOD_ERR_UNINITIALIZED
                 : sound->flowing        ? FMOD_OK
                 : sound->openError != 0 ? sound->openError
                                         : FMOD_ERR_TIMEOUT;
    }
    if (result != FMOD_OK)
        RunOnEngine(system, [&] { AbandonOpen(sound); });
    LogEngine(LogLevel::Debug, "stream %s: %s", url.c_str(), ResultName(result));
    return result;
}

// A playlist, known by its name or found when the stream did not decode:
// its first entries are tried in turn by the deadline. result is what the
// address gave as a stream (FMOD_ERR_FORMAT when not tried as one).
FMOD_RESULT OpenPlaylist(EngineSystem* system, EngineSound* sound, const std::string& url,
                         bool byName, FMOD_RESULT result, Clock::time_point deadline) {
    std::string body;
    std::string contentType;
    std::vector<std::string> entries;
    const FMOD_RESULT fetched = FetchPlaylist(url, deadline, &system->closing, &body, &contentType);
    if (fetched == FMOD_OK) {
        entries = ParsePlaylist(body);
        if (entries.empty())
            result = byName ? FMOD_ERR_FILE_NOTFOUND : result;
    } else if (byName) {
        result = fetched;
    }
    if (entries.size() > MostPlaylistEntries) {
        LogEngine(LogLevel::Info, "playlist %s: %u entries, only the first %u tried", url.c_str(),
                  static_cast<unsigned>(entries.size()),
                  static_cast<unsigned>(MostPlaylistEntries));
        entries.resize(MostPlaylistEntries);
    }
    for (const std::string& entry : entries) {
        if (system->closing)
            return FMOD_ERR_UNINITIALIZED;
        if (Clock::now() >= deadline) {
            result = FMOD_ERR_TIMEOUT;
            break;
        }
        result = OpenStream(system, sound, entry, deadline);
        if (result == FMOD_OK)
            break;
    }
    if (!entries.empty() && result != FMOD_OK && result != FMOD_ERR_TIMEOUT &&
        result != FMOD_ERR_UNINITIALIZED)
        result = FMOD_ERR_FILE_NOTFOUND;
    return result;
}

}  // namespace

FMOD_RESULT OpenSound(EngineSystem* system, EngineSound* sound, const std::string& url) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(system->limits.OpenMs);
    FMOD_RESULT result = FMOD_ERR_FORMAT;
    const bool byName = HasPlaylistExtension(url);
    if (!byName)
        result = OpenStream(system, sound, url, deadline);
    if (byName || result == FMOD_ERR_FORMAT)
        result = OpenPlaylist(system, sound, url, byName, result, deadline);
    if (result == FMOD_OK)
        RunOnEngine(system, [&] { KeepOpen(sound); });
    return result;
}
