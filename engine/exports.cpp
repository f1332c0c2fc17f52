// The exported functions of the contract (vovavi_engine.h), shared by both
// platforms: the handle tables, the calling rule and the open (open.h), then
// work handed to the platform's playback back end (playback.h). Nothing here
// ever calls back into the player, and no exception leaves an exported
// function: each is shielded and answers FMOD_ERR_INTERNAL instead.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "engine/engine_log.h"
#include "engine/open.h"
#include "engine/playback.h"
#include "engine/shielded.h"
#include "engine/stream_text.h"
#include "engine/vovavi_engine.h"

namespace {

// The player's handles are numbers handed out once, never addresses: a
// released handle is looked up and refused without reading memory that may
// since have been freed or reused. A call holds its own reference to what it
// found, so a release on another thread cannot free it under that call.
struct HandleTable {
    std::mutex lock;
    uintptr_t last = 0;  // handles given so far
    std::map<uintptr_t, std::shared_ptr<EngineSystem>> systems;
    std::map<uintptr_t, std::shared_ptr<EngineSystem>> channels;  // channel -> its system
    std::map<uintptr_t, std::shared_ptr<EngineSound>> sounds;
};
HandleTable Handles;

uintptr_t NewHandle() {
    std::lock_guard<std::mutex> guard(Handles.lock);
    return ++Handles.last;
}

template <typename T>
std::shared_ptr<T> Find(const std::map<uintptr_t, std::shared_ptr<T>>& table, const void* handle) {
    std::lock_guard<std::mutex> guard(Handles.lock);
    auto found = table.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.end() ? nullptr : found->second;
}

std::shared_ptr<EngineSystem> FindSystem(FMOD_SYSTEM* handle) {
    return Find(Handles.systems, handle);
}
std::shared_ptr<EngineSystem> FindChannelSystem(FMOD_CHANNEL* handle) {
    return Find(Handles.channels, handle);
}
std::shared_ptr<EngineSound> FindSound(FMOD_SOUND* handle) {
    return Find(Handles.sounds, handle);
}

// Holds a system's call lock for one call of the player.
struct SystemCall {
    std::unique_lock<std::mutex> guard;
    explicit SystemCall(EngineSystem& system) : guard(system.callLock) {}
};

// The frame of every call of the player on a system: finds the system (find
// returns null for an unknown handle), holds its call lock, refuses the call
// when a release began before it got the lock, and shields body, which runs
// with the lock held and returns the call's result.
template <typename Find, typename Body>
FMOD_RESULT CallOnSystem(const char* where, Find&& find, Body&& body) {
    return Shielded(where, FMOD_ERR_INTERNAL, [&]() -> FMOD_RESULT {
        std::shared_ptr<EngineSystem> system = find();
        if (!system)
            return FMOD_ERR_INVALID_PARAM;
        SystemCall call(*system);
        if (system->closing)
            return FMOD_ERR_INVALID_PARAM;
        return body(system);
    });
}

// Gives up the sound's open (its thread joined), stops the sound on the
// engine thread and forgets it and its handle.
void ReleaseSound(EngineSystem* system, const std::shared_ptr<EngineSound>& sound) {
    EndOpen(sound.get());
    RunOnEngine(system, [&] {
        StopSound(sound.get());
        auto& sounds = system->sounds;
        sounds.erase(std::remove(sounds.begin(), sounds.end(), sound), sounds.end());
    });
    if (sound->handle) {
        std::lock_guard<std::mutex> guard(Handles.lock);
        Handles.sounds.erase(sound->handle);
    }
}

void ReleaseAllSounds(EngineSystem* system) {
    std::vector<std::shared_ptr<EngineSound>> sounds;
    RunOnEngine(system, [&] { sounds = system->sounds; });
    for (const auto& sound : sounds)
        ReleaseSound(system, sound);
}

// Gives the sound a handle the player can use.
void PublishSound(const std::shared_ptr<EngineSound>& sound) {
    sound->handle = NewHandle();
    std::lock_guard<std::mutex> guard(Handles.lock);
    Handles.sounds[sound->handle] = sound;
}

}  // namespace

extern "C" {

VV_ENGINE_API FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system) {
    return Shielded("FMOD_System_Create", FMOD_ERR_INTERNAL, [&] {
        if (!system)
            return FMOD_ERR_INVALID_PARAM;
        *system = nullptr;
        if (!PreparePlayback())
            return FMOD_ERR_INTERNAL;
        auto created = std::make_shared<EngineSystem>();
        created->handle = NewHandle();
        created->channelHandle = NewHandle();
        {
            std::lock_guard<std::mutex> guard(Handles.lock);
            Handles.systems[created->handle] = created;
            Handles.channels[created->channelHandle] = created;
        }
        *system = reinterpret_cast<FMOD_SYSTEM*>(created->handle);
        return FMOD_OK;
    });
}

VV_ENGINE_API FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* handle, int, unsigned int, void*) {
    return CallOnSystem(
        "FMOD_System_Init", [&] { return FindSystem(handle); },
        [&](const std::shared_ptr<EngineSystem>& system) {
            if (system->initialised)
                return FMOD_OK;
            system->limits = ReadEngineLimits();
            StartPlayback(system.get());
            system->initialised = true;
            return FMOD_OK;
        });
}

VV_ENGINE_API FMOD_RESULT FMOD_System_CreateVovavi(FMOD_SYSTEM* handle, const char* url,
                                                   unsigned int mode, void*, FMOD_SOUND** sound) {
    if (sound)
        *sound = nullptr;
    if (!url || !sound)
        return FMOD_ERR_INVALID_PARAM;
    return CallOnSystem(
        "FMOD_System_CreateVovavi", [&] { return FindSystem(handle); },
        [&](const std::shared_ptr<EngineSystem>& system) {
            if (!system->initialised)
                return FMOD_ERR_UNINITIALIZED;

            // The previous sound goes: one stream plays at a time.
            ReleaseAllSounds(system.get());
            if (mode & FMOD_NONBLOCKING) {
                // Everything about the address is the open's, on its thread.
                auto pending = std::make_shared<EngineSound>();
                pending->system = system.get();
                RunOnEngine(system.get(), [&] { system->sounds.push_back(pending); });
                try {
                    StartPendingOpen(system.get(), pending.get(), url);
                } catch (...) {
                    ReleaseSound(system.get(), pending);
                    throw;
                }
                PublishSound(pending);
                *sound = reinterpret_cast<FMOD_SOUND*>(pending->handle);
                return FMOD_OK;
            }
            if (!IsHttpUrl(url)) {
                LogEngine(LogLevel::Info, "open of %s: %s", url, ResultName(FMOD_ERR_UNSUPPORTED));
                return FMOD_ERR_UNSUPPORTED;
            }

            auto opened = std::make_shared<EngineSound>();
            opened->system = system.get();
            RunOnEngine(system.get(), [&] { system->sounds.push_back(opened); });
            const FMOD_RESULT result = OpenSound(system.get(), opened.get(), url);
            LogEngine(LogLevel::Info, "open of %s: %s", url, ResultName(result));
            if (result != FMOD_OK) {
                ReleaseSound(system.get(), opened);
                return result;
            }
            opened->openState = FMOD_OPENSTATE_PLAYING;
            PublishSound(opened);
            *sound = reinterpret_cast<FMOD_SOUND*>(opened->handle);
            return FMOD_OK;
        });
}

VV_ENGINE_API FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* handle, int, FMOD_SOUND* soundHandle,
                                                int paused, FMOD_CHANNEL** channel) {
    return CallOnSystem(
        "FMOD_System_PlaySound",
        [&] {
            auto system = FindSystem(handle);
            if (system && channel)
                *channel = reinterpret_cast<FMOD_CHANNEL*>(system->channelHandle);
            return system;
        },
        [&](const std::shared_ptr<EngineSystem>& system) {
            auto sound = FindSound(soundHandle);
            // After a failed open (null) or with a released sound nothing starts.
            if (!sound || sound->system != system.get())
                return FMOD_ERR_INVALID_PARAM;
            FMOD_RESULT result = FMOD_OK;
            // On the engine thread, where a pending open ends (open.cpp).
            RunOnEngine(system.get(), [&] {
                {
                    std::lock_guard<std::mutex> guard(system->lock);
                    if (sound->openState == FMOD_OPENSTATE_CONNECTING) {
                        sound->playWhenOpen = paused != 0 ? 1 : 0;  // started once it flows
                        return;
                    }
                    if (sound->openState == FMOD_OPENSTATE_ERROR) {
                        result = sound->openResult;
                        return;
                    }
                }
                PlaySoundNow(sound.get(), paused != 0);
            });
            return result;
        });
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* handle) {
    std::shared_ptr<EngineSound> sound;
    return CallOnSystem(
        "FMOD_Sound_Release",
        [&] {
            // Its system by handle: the sound's own pointer may name one being freed.
            std::shared_ptr<EngineSystem> system;
            sound = FindSound(handle);
            if (!sound)
                return system;
            std::lock_guard<std::mutex> guard(Handles.lock);
            for (const auto& [number, candidate] : Handles.systems)
                if (candidate.get() == sound->system)
                    system = candidate;
            return system;
        },
        [&](const std::shared_ptr<EngineSystem>& system) {
            if (!FindSound(handle))
                return FMOD_ERR_INVALID_PARAM;  // released meanwhile
            ReleaseSound(system.get(), sound);
            return FMOD_OK;
        });
}

VV_ENGINE_API FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume) {
    return CallOnSystem(
        "FMOD_Channel_SetVolume", [&] { return FindChannelSystem(channel); },
        [&](const std::shared_ptr<EngineSystem>& system) {
            volume = std::clamp(volume, 0.0f, 1.0f);
            if (!system->initialised) {
                system->volume = volume;  // no thread and no sound yet
                return FMOD_OK;
            }
            RunOnEngine(system.get(), [&] {
                system->volume = volume;
                ApplyVolume(system.get());
            });
            return FMOD_OK;
        });
}

VV_ENGINE_API FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel) {
    return CallOnSystem(
        "FMOD_Channel_Stop", [&] { return FindChannelSystem(channel); },
        [&](const std::shared_ptr<EngineSystem>& system) {
            if (!system->initialised)
                return FMOD_OK;
            RunOnEngine(system.get(), [&] {
                for (const auto& sound : system->sounds) {
                    {
                        std::lock_guard<std::mutex> guard(system->lock);
                        if (sound->openState == FMOD_OPENSTATE_CONNECTING)
                            GiveUpOpenLocked(sound.get());
                    }
                    StopSound(sound.get());
                    sound->reconnecting = false;
                }
            });
            return FMOD_OK;
        });
}

VV_ENGINE_API FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* handle) {
    return Shielded("FMOD_System_Release", FMOD_ERR_INTERNAL, [&] {
        // Taken out of the table first: every later call with its handles,
        // including a second release, is refused at once.
        std::shared_ptr<EngineSystem> system;
        {
            std::lock_guard<std::mutex> guard(Handles.lock);
            auto found = Handles.systems.find(reinterpret_cast<uintptr_t>(handle));
            if (found == Handles.systems.end())
                return FMOD_ERR_INVALID_PARAM;
            system = found->second;
            Handles.systems.erase(found);
            Handles.channels.erase(system->channelHandle);
        }
        {
            std::lock_guard<std::mutex> guard(system->lock);
            system->closing = true;
            for (EngineSound* opening : system->opening)
                GiveUpOpenLocked(opening);  // an open, blocking or not, gives up
        }
        SystemCall call(*system);  // once a call in progress has returned
        if (system->initialised) {
            Shielded("releasing the sounds", [&] { ReleaseAllSounds(system.get()); });
            StopPlayback(system.get());
        }
        return FMOD_OK;
    });
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetOpenState(FMOD_SOUND* handle, int* openstate,
                                                  FMOD_RESULT* openresult) {
    return Shielded("FMOD_Sound_GetOpenState", FMOD_ERR_INTERNAL, [&] {
        auto sound = FindSound(handle);
        if (!sound)
            return FMOD_ERR_INVALID_PARAM;
        // The sound's own atomics only: no lock, no wait, and nothing of a
        // system that may be going.
        int state = sound->openState;
        const FMOD_RESULT result =
            state == FMOD_OPENSTATE_ERROR ? sound->openResult.load() : FMOD_OK;
        if (state == FMOD_OPENSTATE_PLAYING && sound->reconnecting)
            state = FMOD_OPENSTATE_RECONNECTING;
        if (openstate)
            *openstate = state;
        if (openresult)
            *openresult = result;
        return FMOD_OK;
    });
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetNumTags(FMOD_SOUND* handle, int* numtags,
                                                int* numtagsupdated) {
    return Shielded("FMOD_Sound_GetNumTags", FMOD_ERR_INTERNAL, [&] {
        auto sound = FindSound(handle);
        if (!sound)
            return FMOD_ERR_INVALID_PARAM;
        std::lock_guard<std::mutex> guard(sound->tagLock);
        sound->tagsRead = sound->tags;
        if (numtags)
            *numtags = static_cast<int>(sound->tagsRead.size());
        if (numtagsupdated)
            *numtagsupdated = 0;
        return FMOD_OK;
    });
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* handle, const char* name, int index,
                                            FMOD_TAG* tag) {
    return Shielded("FMOD_Sound_GetTag", FMOD_ERR_INTERNAL, [&] {
        auto sound = FindSound(handle);
        if (!sound || !tag)
            return FMOD_ERR_INVALID_PARAM;
        std::lock_guard<std::mutex> guard(sound->tagLock);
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
    });
}

}  // extern "C"

// The version call stands apart from the calls on systems and sounds: it
// needs no system, and its number is the one the library file states
// (linux/version_note.cpp, windows/version.rc.in).
#ifndef VV_ENGINE_VERSION
#error "VV_ENGINE_VERSION must give the engine's version number"
#endif

extern "C" VV_ENGINE_API FMOD_RESULT FMOD_Engine_GetVersion(unsigned int* version) {
    if (!version)
        return FMOD_ERR_INVALID_PARAM;
    *version = VV_ENGINE_VERSION;
    return FMOD_OK;
}
