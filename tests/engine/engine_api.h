// The real engine library bound by hand through the platform's library
// layer (platform/library.h), as the player binds it, so a test or a probe
// can unload it and load it again. One binder for both platforms.
#pragma once

#include <string>

#include "engine/vovavi_engine.h"
#include "platform/library.h"

struct EngineApi {
    void* Library = nullptr;
    decltype(&FMOD_System_Create) Create = nullptr;
    decltype(&FMOD_System_Init) Init = nullptr;
    decltype(&FMOD_System_CreateVovavi) Open = nullptr;
    decltype(&FMOD_System_PlaySound) Play = nullptr;
    decltype(&FMOD_Sound_Release) SoundRelease = nullptr;
    decltype(&FMOD_Channel_SetVolume) SetVolume = nullptr;
    decltype(&FMOD_Channel_Stop) Stop = nullptr;
    decltype(&FMOD_System_Release) Release = nullptr;
    decltype(&FMOD_Sound_GetNumTags) NumTags = nullptr;
    decltype(&FMOD_Sound_GetTag) GetTag = nullptr;
    decltype(&FMOD_Sound_GetOpenState) GetOpenState = nullptr;
    std::string Why;  // why the last Load failed

    template <typename T>
    bool Bind(T* function, const char* name) {
        *function = reinterpret_cast<T>(LibrarySymbol(Library, name));
        if (!*function && Why.empty())
            Why = std::string(name) + " is missing";
        return *function != nullptr;
    }

    // Loads the library at path (a full path) and binds every function of
    // the contract; false, with Why, when it can't be loaded or lacks one.
    bool Load(const std::string& path) {
        Why.clear();
        Library = OpenLibrary(path, &Why);
        if (!Library) {
            Why = path + ": " + Why;
            return false;
        }
        bool all = Bind(&Create, "FMOD_System_Create");
        all = Bind(&Init, "FMOD_System_Init") && all;
        all = Bind(&Open, "FMOD_System_CreateVovavi") && all;
        all = Bind(&Play, "FMOD_System_PlaySound") && all;
        all = Bind(&SoundRelease, "FMOD_Sound_Release") && all;
        all = Bind(&SetVolume, "FMOD_Channel_SetVolume") && all;
        all = Bind(&Stop, "FMOD_Channel_Stop") && all;
        all = Bind(&Release, "FMOD_System_Release") && all;
        all = Bind(&NumTags, "FMOD_Sound_GetNumTags") && all;
        all = Bind(&GetTag, "FMOD_Sound_GetTag") && all;
        all = Bind(&GetOpenState, "FMOD_Sound_GetOpenState") && all;
        return all;
    }

    void Unload() {
        if (Library)
            CloseLibrary(Library);
        *this = EngineApi{};
    }
};
