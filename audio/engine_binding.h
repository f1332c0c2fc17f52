// Run-time binding of the audio engine library: the player's only way in.
#pragma once

#include <string>

#include "engine/vovavi_engine.h"

struct EngineFunctions {
    decltype(&FMOD_System_Create) System_Create = nullptr;
    decltype(&FMOD_System_Init) System_Init = nullptr;
    decltype(&FMOD_System_CreateVovavi) System_CreateVovavi = nullptr;
    decltype(&FMOD_System_PlaySound) System_PlaySound = nullptr;
    decltype(&FMOD_Channel_SetVolume) Channel_SetVolume = nullptr;
    decltype(&FMOD_Channel_Stop) Channel_Stop = nullptr;
    decltype(&FMOD_System_Release) System_Release = nullptr;
    decltype(&FMOD_Sound_GetNumTags) Sound_GetNumTags = nullptr;
    decltype(&FMOD_Sound_GetTag) Sound_GetTag = nullptr;
    decltype(&FMOD_Sound_Release) Sound_Release = nullptr;  // optional
    void* Library = nullptr;                                // OpenLibrary's handle while bound
};

extern EngineFunctions Engine;

// Loads the library at libraryPath and binds every needed function.
// On failure unloads it again, leaves Engine empty, and sets *error to one
// line naming what is missing (the file, or the first missing function).
bool BindEngine(const std::string& libraryPath, std::string* error);

// Releases the library; Engine is empty afterwards.
void UnbindEngine();
