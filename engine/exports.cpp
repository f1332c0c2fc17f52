// The exported functions of the contract (vovavi_engine.h): handle checks,
// then work handed to the engine thread (engine_thread.cpp) and the
// pipeline (pipeline.cpp). Nothing here ever calls back into the player.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/pipeline.h"
#include "engine/playlist_fetch.h"
#include "engine/stream_text.h"
#include "engine/vovavi_engine.h"

namespace {

std::mutex RegistryLock;
std::set<FMOD_SYSTEM*> Systems;  // live systems, so stale handles are refused

bool IsLiveSound(FMOD_SOUND* sound) {
    std::lock_guard<std::mutex> guard(RegistryLock);
    if (!sound)
        return false;
    for (FMOD_SYSTEM* system : Systems)
        if (system->sounds.count(sound))
            return true;
    return false;
}

bool IsLiveSystem(FMOD_SYSTEM* system) {
    std::lock_guard<std::mutex> guard(RegistryLock);
    return system && Systems.count(system);
}

void ReleaseSound(FMOD_SOUND* sound) {
    FMOD_SYSTEM* system = sound->system;
    RunOnEngine(system->engine, [&] {
        StopSound(sound);
        std::lock_guard<std::mutex> guard(RegistryLock);
        system->sounds.erase(sound);
    });
    delete sound;
}

}  // namespace

extern "C" {

VV_ENGINE_API FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system) {
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return FMOD_ERR_INTERNAL;
    static std::once_flag prepared;
    std::call_once(prepared, PrepareRegistry);
    auto* created = new FMOD_SYSTEM;
    created->channel.system = created;
    {
        std::lock_guard<std::mutex> guard(RegistryLock);
        Systems.insert(created);
    }
    *system = created;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int, unsigned int, void*) {
    if (!IsLiveSystem(system))
        return FMOD_ERR_INVALID_PARAM;
    if (system->initialised)
        return FMOD_OK;
    StartEngineThread(&system->engine, WarmUp);
    system->initialised = true;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_CreateVovavi(FMOD_SYSTEM* system, const char* url,
                                                   unsigned int, void*, FMOD_SOUND** sound) {
    if (sound)
        *sound = nullptr;
    if (!IsLiveSystem(system) || !url || !sound)
        return FMOD_ERR_INVALID_PARAM;
    if (!system->initialised)
        return FMOD_ERR_UNINITIALIZED;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(system->limits.OpenMs);

    // The previous sound goes: one stream plays at a time.
    std::vector<FMOD_SOUND*> previous;
    {
        std::lock_guard<std::mutex> guard(RegistryLock);
        previous.assign(system->sounds.begin(), system->sounds.end());
    }
    for (FMOD_SOUND* old : previous)
        ReleaseSound(old);

    if (!IsHttpUrl(url))
        return FMOD_ERR_UNSUPPORTED;

    auto* opened = new FMOD_SOUND;
    opened->system = system;
    opened->retryMs = system->limits.FirstRetryMs;
    // The engine thread walks the set without the lock; it alone changes it.
    RunOnEngine(system->engine, [&] {
        std::lock_guard<std::mutex> guard(RegistryLock);
        system->sounds.insert(opened);
    });

    FMOD_RESULT result = FMOD_ERR_FORMAT;
    std::vector<std::string> entries;
    std::string contentType;
    const bool byName = HasPlaylistExtension(url);
    if (!byName)
        result = OpenUrl(opened, url, deadline);
    // A playlist, known by its name or found when the stream did not decode.
    if (byName || result == FMOD_ERR_FORMAT) {
        std::string body;
        const FMOD_RESULT fetched = FetchPlaylist(url, deadline, &body, &contentType);
        if (fetched == FMOD_OK) {
            entries = ParsePlaylist(body);
            if (entries.empty())
                result = byName ? FMOD_ERR_FILE_NOTFOUND : result;
        } else if (byName) {
            result = fetched;
        }
        for (const std::string& entry : entries) {
            if (std::chrono::steady_clock::now() >= deadline) {
                result = FMOD_ERR_TIMEOUT;
                break;
            }
            result = OpenUrl(opened, entry, deadline);
            if (result == FMOD_OK)
                break;
        }
        if (!entries.empty() && result != FMOD_OK && result != FMOD_ERR_TIMEOUT)
            result = FMOD_ERR_FILE_NOTFOUND;
    }
    if (result != FMOD_OK) {
        ReleaseSound(opened);
        return result;
    }
    *sound = opened;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, int, FMOD_SOUND* sound,
                                                int paused, FMOD_CHANNEL** channel) {
    if (!IsLiveSystem(system))
        return FMOD_ERR_INVALID_PARAM;
    if (channel)
        *channel = &system->channel;
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;  // a failed open: nothing starts
    if (!IsLiveSound(sound) || sound->system != system)
        return FMOD_ERR_INVALID_PARAM;
    RunOnEngine(system->engine, [&] { PlaySoundNow(sound, paused != 0); });
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound) {
    if (!IsLiveSound(sound))
        return FMOD_ERR_INVALID_PARAM;
    ReleaseSound(sound);
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume) {
    if (!channel || !IsLiveSystem(channel->system))
        return FMOD_ERR_INVALID_PARAM;
    FMOD_SYSTEM* system = channel->system;
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (!system->initialised) {
        system->volume = volume;  // no thread and no sound yet
        return FMOD_OK;
    }
    RunOnEngine(system->engine, [&] {
        system->volume = volume;
        ApplyVolume(system);
    });
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel) {
    if (!channel || !IsLiveSystem(channel->system))
        return FMOD_ERR_INVALID_PARAM;
    FMOD_SYSTEM* system = channel->system;
    if (!system->initialised)
        return FMOD_OK;
    RunOnEngine(system->engine, [&] {
        for (FMOD_SOUND* sound : system->sounds)
            StopSound(sound);
    });
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system) {
    if (!IsLiveSystem(system))
        return FMOD_ERR_INVALID_PARAM;
    if (system->initialised) {
        std::vector<FMOD_SOUND*> sounds;
        {
            std::lock_guard<std::mutex> guard(RegistryLock);
            sounds.assign(system->sounds.begin(), system->sounds.end());
        }
        for (FMOD_SOUND* sound : sounds)
            ReleaseSound(sound);
        // Anything still queued on the context is dropped with it.
        StopEngineThread(&system->engine);
    }
    {
        std::lock_guard<std::mutex> guard(RegistryLock);
        Systems.erase(system);
    }
    delete system;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetNumTags(FMOD_SOUND* sound, int* numtags,
                                                int* numtagsupdated) {
    if (!IsLiveSound(sound))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(sound->system->lock);
    sound->tagsRead = sound->tags;
    if (numtags)
        *numtags = static_cast<int>(sound->tagsRead.size());
    if (numtagsupdated)
        *numtagsupdated = 0;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, int index,
                                            FMOD_TAG* tag) {
    if (!IsLiveSound(sound) || !tag)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(sound->system->lock);
    if (sound->tagsRead.empty())
        sound->tagsRead = sound->tags;
    const std::pair<std::string, std::string>* found = nullptr;
    if (name) {
        int seen = 0;
        for (auto& t : sound->tagsRead)
            if (t.first == name && seen++ == index) {
                found = &t;
                break;
            }
    } else if (index >= 0 && index < static_cast<int>(sound->tagsRead.size())) {
        found = &sound->tagsRead[static_cast<size_t>(index)];
    }
    if (!found)
        return FMOD_ERR_TAGNOTFOUND;
    tag->name = found->first.c_str();
    tag->data = found->second.c_str();
    tag->datalen = static_cast<unsigned int>(found->second.size());
    return FMOD_OK;
}

}  // extern "C"
