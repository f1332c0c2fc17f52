// Run-time binding of the engine library: loaded by path, then every needed
// function found by name, all or nothing.
#include "audio/engine_binding.h"

#include "platform/library.h"

// Assigned only as a whole, by BindEngine and UnbindEngine: either every needed pointer is set or
// the table is empty. The two optional pointers can be null even while a library is bound.
EngineFunctions Engine;

namespace {

// Looks up name; on a miss sets *error and returns false.
template <typename F>
bool BindFunction(void* library, const char* name, F* target, const std::string& path,
                  std::string* error) {
    void* symbol = LibrarySymbol(library, name);
    if (!symbol) {
        // A null error is allowed; the caller then learns of the miss from the result alone.
        if (error)
            *error = "engine library " + path + " lacks " + name;
        return false;
    }
    *target = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

bool BindEngine(const std::string& libraryPath, std::string* error) {
    // Goes first, so a failed bind leaves Engine empty rather than still holding the earlier
    // library.
    UnbindEngine();
    std::string why;
    void* library = OpenLibrary(libraryPath, error ? &why : nullptr);
    if (!library) {
        // The colon and the loader's reason are added only when it gave one.
        if (error)
            *error = "cannot load engine library " + libraryPath + (why.empty() ? "" : ": " + why);
        return false;
    }
    // Filled locally, so Engine stays empty until every needed lookup has succeeded.
    EngineFunctions bound;
    bound.Library = library;
    // Looked up in the order the player has always bound them; the first miss wins.
    bool ok =
        BindFunction(library, "FMOD_System_Create", &bound.System_Create, libraryPath, error) &&
        BindFunction(library, "FMOD_System_Init", &bound.System_Init, libraryPath, error) &&
        BindFunction(library, "FMOD_System_CreateVovavi", &bound.System_CreateVovavi, libraryPath,
                     error) &&
        BindFunction(library, "FMOD_System_PlaySound", &bound.System_PlaySound, libraryPath,
                     error) &&
        BindFunction(library, "FMOD_Channel_SetVolume", &bound.Channel_SetVolume, libraryPath,
                     error) &&
        BindFunction(library, "FMOD_Channel_Stop", &bound.Channel_Stop, libraryPath, error) &&
        BindFunction(library, "FMOD_System_Release", &bound.System_Release, libraryPath, error) &&
        BindFunction(library, "FMOD_Sound_GetNumTags", &bound.Sound_GetNumTags, libraryPath,
                     error) &&
        BindFunction(library, "FMOD_Sound_GetTag", &bound.Sound_GetTag, libraryPath, error);
    if (!ok) {
        // Engine.Library does not hold this handle yet, so UnbindEngine could not close it later.
        // *error already names the first miss, because && stops there.
        CloseLibrary(library);
        return false;
    }
    // Bound when present: an older engine lacks them, and opens only blocking.
    bound.Sound_Release = reinterpret_cast<decltype(bound.Sound_Release)>(
        LibrarySymbol(library, "FMOD_Sound_Release"));
    // Looked up without BindFunction: a miss leaves null, writes no error and does not fail the
    // bind.
    bound.Sound_GetOpenState = reinterpret_cast<decltype(bound.Sound_GetOpenState)>(
        LibrarySymbol(library, "FMOD_Sound_GetOpenState"));
    // The handle now belongs to Engine, and UnbindEngine closes it.
    Engine = bound;
    return true;
}

void UnbindEngine() {
    if (Engine.Library)
        CloseLibrary(Engine.Library);
    // Clears the function pointers too, since they would point into an unloaded library. With
    // nothing bound, the whole call changes nothing.
    Engine = EngineFunctions{};
}

bool OpensWithoutWaiting() {
    // Both are needed: one to learn that an open has ended, the other to abandon it before that.
    return Engine.Sound_GetOpenState && Engine.Sound_Release;
}

// Meant for when OpensWithoutWaiting is false. If both functions are missing, only
// FMOD_Sound_GetOpenState is named.
std::string BlockingOpenNotice(const std::string& libraryPath) {
    const char* missing =
        !Engine.Sound_GetOpenState ? "FMOD_Sound_GetOpenState" : "FMOD_Sound_Release";
    return "engine library " + libraryPath + " cannot open streams in the background (no " +
           missing + "): the window waits for each open";
}

// Returns string literals, so the caller never frees the text and it stays valid after
// UnbindEngine.
const char* EngineResultText(FMOD_RESULT result) {
    switch (result) {
        case FMOD_OK:
            return "no error";
        case FMOD_ERR_INVALID_PARAM:
            return "invalid handle or argument";
        case FMOD_ERR_NET_CONNECT:
            return "server unreachable, refused or HTTP error";
        case FMOD_ERR_FILE_NOTFOUND:
            return "not found on the server, or a playlist with no playable entry";
        case FMOD_ERR_FORMAT:
            return "no decodable audio in the stream";
        case FMOD_ERR_TIMEOUT:
            return "nothing playable within the time limit";
        case FMOD_ERR_UNSUPPORTED:
            return "address scheme other than http or https";
        case FMOD_ERR_INTERNAL:
            return "the media framework or the engine failed";
        case FMOD_ERR_TAGNOTFOUND:
            return "no such tag";
        case FMOD_ERR_UNINITIALIZED:
            return "engine not ready, or released during the open";
        default:
            return "unknown engine error";
    }
}

// The number is printed beside the text, so codes that share "unknown engine error" can still be
// told apart.
std::string OpenFailureLine(const std::string& url, FMOD_RESULT result) {
    return "stream not opened: " + url + ": " + EngineResultText(result) + " (engine result " +
           std::to_string(result) + ")";
}
