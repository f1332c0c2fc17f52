// The real engine library bound by hand, as the player binds it, so a test
// can unload it and load it again.
#pragma once

#include <dlfcn.h>

#include "engine/vovavi_engine.h"

#ifndef ENGINE_LIBRARY_PATH
#error "ENGINE_LIBRARY_PATH names the engine library under test"
#endif

// Binds the engine's C functions at run time, so a test can drop the library and load it again
// within one process. Load opens the library and looks up each function by name, and Unload closes
// it. The pointer types come from the engine header through decltype, so a changed signature there
// changes the type here. The pointers are valid only between the two calls.
struct EngineApi {
    void* Library = nullptr;
    decltype(&FMOD_System_Create) Create = nullptr;
    decltype(&FMOD_System_Init) Init = nullptr;
    decltype(&FMOD_System_CreateVovavi) Open = nullptr;
    decltype(&FMOD_System_PlaySound) Play = nullptr;
    decltype(&FMOD_Channel_SetVolume) SetVolume = nullptr;
    decltype(&FMOD_Channel_Stop) Stop = nullptr;
    decltype(&FMOD_System_Release) Release = nullptr;
    decltype(&FMOD_Sound_GetNumTags) NumTags = nullptr;
    decltype(&FMOD_Sound_GetTag) GetTag = nullptr;
    decltype(&FMOD_Sound_Release) SoundRelease = nullptr;

    bool Load() {
        // RTLD_NOW resolves undefined symbols here, so an unresolved one fails Load instead of a
        // later call. RTLD_LOCAL keeps the library's symbols out of the global scope.
        Library = dlopen(ENGINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!Library)
            return false;
        Create = reinterpret_cast<decltype(Create)>(dlsym(Library, "FMOD_System_Create"));
        Init = reinterpret_cast<decltype(Init)>(dlsym(Library, "FMOD_System_Init"));
        Open = reinterpret_cast<decltype(Open)>(dlsym(Library, "FMOD_System_CreateVovavi"));
        Play = reinterpret_cast<decltype(Play)>(dlsym(Library, "FMOD_System_PlaySound"));
        SetVolume = reinterpret_cast<decltype(SetVolume)>(dlsym(Library, "FMOD_Channel_SetVolume"));
        Stop = reinterpret_cast<decltype(Stop)>(dlsym(Library, "FMOD_Channel_Stop"));
        Release = reinterpret_cast<decltype(Release)>(dlsym(Library, "FMOD_System_Release"));
        NumTags = reinterpret_cast<decltype(NumTags)>(dlsym(Library, "FMOD_Sound_GetNumTags"));
        GetTag = reinterpret_cast<decltype(GetTag)>(dlsym(Library, "FMOD_Sound_GetTag"));
        SoundRelease =
            reinterpret_cast<decltype(SoundRelease)>(dlsym(Library, "FMOD_Sound_Release"));
        return Create && Init && Open && Play && SetVolume && Stop && Release && NumTags && GetTag;
    }
    // Assigning a fresh EngineApi nulls Library and the function pointers, so a second Unload
    // closes nothing.
    void Unload() {
        if (Library)
            dlclose(Library);
        *this = EngineApi{};
    }
};
