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
    // Optional: an engine older than the player lacks it, and the player then
    // opens streams with the blocking open (see OpensWithoutWaiting).
    decltype(&FMOD_Sound_GetOpenState) Sound_GetOpenState = nullptr;
    void* Library = nullptr;  // OpenLibrary's handle while bound
};

extern EngineFunctions Engine;

// Loads the library at libraryPath and binds every needed function.
// On failure unloads it again, leaves Engine empty, and sets *error to one
// line naming what is missing (the file, or the first missing function).
bool BindEngine(const std::string& libraryPath, std::string* error);

// Releases the library; Engine is empty afterwards.
void UnbindEngine();

// Whether the bound engine opens a stream in the background: it reports
// the open's state, and can abandon a pending open by releasing its sound.
// A release replaces the player alone, so an older engine beside it may
// lack the two; the player then opens as before, waiting for each open.
bool OpensWithoutWaiting();

// The one line the player prints on stderr when it binds an engine that
// cannot open in the background, naming the function it lacks.
std::string BlockingOpenNotice(const std::string& libraryPath);

// What an engine result code means, in a few words; unknown codes say so.
const char* EngineResultText(FMOD_RESULT result);

// The one line a failed open prints on stderr: the address and the engine's
// reason, e.g. "stream not opened: http://host/a.mp3: server unreachable,
// refused or HTTP error (engine result 2)". The engine keeps its detailed
// error text to itself (it shows in its GST_DEBUG log), so the result code
// is the reason the player can give.
std::string OpenFailureLine(const std::string& url, FMOD_RESULT result);
