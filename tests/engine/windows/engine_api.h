// fmodex.dll bound by hand, as the Windows player binds it.
#pragma once

#include <windows.h>

#include "engine/vovavi_engine.h"

struct EngineApi {
    HMODULE Library = nullptr;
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

    template <typename T>
    void Bind(T* function, const char* name) {
        *function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Library, name)));
    }
    bool Load(const char* path) {
        Library = LoadLibraryA(path);
        if (!Library)
            return false;
        Bind(&Create, "FMOD_System_Create");
        Bind(&Init, "FMOD_System_Init");
        Bind(&Open, "FMOD_System_CreateVovavi");
        Bind(&Play, "FMOD_System_PlaySound");
        Bind(&SetVolume, "FMOD_Channel_SetVolume");
        Bind(&Stop, "FMOD_Channel_Stop");
        Bind(&Release, "FMOD_System_Release");
        Bind(&NumTags, "FMOD_Sound_GetNumTags");
        Bind(&GetTag, "FMOD_Sound_GetTag");
        Bind(&SoundRelease, "FMOD_Sound_Release");
        return Create && Init && Open && Play && SetVolume && Stop && Release && NumTags &&
               GetTag && SoundRelease;
    }
};
