// The open, over the back end's seam (playback.h): BeginOpen starts a
// stream, the back end reports its first audio or its failure under the
// system's lock, and the wait and what it means are here, for the blocking
// open (on the caller's thread) and the non-blocking one (on a thread of
// its own) alike.
#include "engine/open.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "engine/engine_log.h"
#include "engine/playback.h"
#include "engine/playlist_fetch.h"
#include "engine/shielded.h"
#include "engine/stream_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Begins url in sound (unless the open was given up) and waits until audio
// flows, the stream fails, the open is given up or the deadline passes. A
// failed stream is gone when this returns.
FMOD_RESULT OpenStream(EngineSystem* system, EngineSound* sound, const std::string& url,
                       Clock::time_point deadline) {
    // On the engine thread, where a stop gives the open up: nothing begins after it.
    RunOnEngine(system, [&] {
        if (!sound->abandoned)
            BeginOpen(sound, url, deadline);
    });
    FMOD_RESULT result;
    {
        std::unique_lock<std::mutex> guard(system->lock);
        system->changed.wait_until(guard, deadline, [&] {
            return sound->flowing || sound->openError != 0 || sound->abandoned;
        });
        result = sound->abandoned        ? FMOD_ERR_UNINITIALIZED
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
    const FMOD_RESULT fetched =
        FetchPlaylist(url, deadline, &sound->abandoned, &body, &contentType);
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
        if (sound->abandoned)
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

// Keeps sound among the system's opens while it opens, so a release of the
// system gives it up (a release that began before gives it up at once).
struct OpeningScope {
    EngineSystem* system;
    EngineSound* sound;
    OpeningScope(EngineSystem* s, EngineSound* o) : system(s), sound(o) {
        std::lock_guard<std::mutex> guard(system->lock);
        system->opening.push_back(sound);
        if (system->closing)
            GiveUpOpenLocked(sound);
    }
    ~OpeningScope() {
        std::lock_guard<std::mutex> guard(system->lock);
        auto& opening = system->opening;
        opening.erase(std::remove(opening.begin(), opening.end(), sound), opening.end());
    }
    OpeningScope(const OpeningScope&) = delete;
    OpeningScope& operator=(const OpeningScope&) = delete;
};

// The non-blocking open's thread: the open, then its outcome, on the engine
// thread, where a stop or a play request of the player is carried out too,
// so the two never cross.
void RunPendingOpen(EngineSystem* system, EngineSound* sound, const std::string& url) {
    const FMOD_RESULT result = Shielded("non-blocking open", FMOD_ERR_INTERNAL, [&] {
        return IsHttpUrl(url) ? OpenSound(system, sound, url) : FMOD_ERR_UNSUPPORTED;
    });
    LogEngine(LogLevel::Info, "open of %s: %s", url.c_str(), ResultName(result));
    Shielded("non-blocking open's end", [&] {
        RunOnEngine(system, [&] {
            int play = -1;
            bool given = false;
            {
                std::lock_guard<std::mutex> guard(system->lock);
                given = sound->abandoned;
                if (!given && result != FMOD_OK) {
                    sound->openResult = result;
                    sound->openState = FMOD_OPENSTATE_ERROR;
                } else if (!given) {
                    sound->openState = FMOD_OPENSTATE_PLAYING;
                    play = sound->playWhenOpen;
                }
            }
            if (given && result == FMOD_OK)
                AbandonOpen(sound);  // opened just as it was given up
            else if (play >= 0)
                PlaySoundNow(sound, play != 0);
        });
    });
}

}  // namespace

FMOD_RESULT OpenSound(EngineSystem* system, EngineSound* sound, const std::string& url) {
    OpeningScope scope(system, sound);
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

void StartPendingOpen(EngineSystem* system, EngineSound* sound, const std::string& url) {
    sound->opener = std::thread([system, sound, url] { RunPendingOpen(system, sound, url); });
}

void GiveUpOpenLocked(EngineSound* sound) {
    sound->abandoned = true;
    if (sound->openState == FMOD_OPENSTATE_CONNECTING) {
        sound->openResult = FMOD_ERR_UNINITIALIZED;
        sound->openState = FMOD_OPENSTATE_ERROR;
    }
    sound->system->changed.notify_all();
}

void EndOpen(EngineSound* sound) {
    {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        GiveUpOpenLocked(sound);
    }
    if (sound->opener.joinable())
        sound->opener.join();
}
