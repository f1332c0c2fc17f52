// A stand-in engine library for the player's tests: the FMOD_* contract with
// scripted results and a call log, no sound and no threads of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/vovavi_engine.h"
#include "tests/support/fake_engine_control.h"

// Exported as the engine's own functions are (engine/vovavi_engine.h).
#if defined(_WIN32)
#define FAKE_API __declspec(dllexport)
#else
#define FAKE_API __attribute__((visibility("default")))
#endif

struct FMOD_SYSTEM {
    int initialised;
};
struct FMOD_SOUND {
    int serial;
};
struct FMOD_CHANNEL {
    int serial;
};

namespace {

struct FakeTag {
    bool hasName = false;
    bool hasData = false;
    std::string name;
    std::string data;  // followed by the zero that std::string keeps
    unsigned int length = 0;
};

struct FakeState {
    std::mutex lock;
    std::string log;
    std::string logCopy;
    int openResult = FMOD_OK;
    int numTagsResult = FMOD_OK;
    int failingTag = -1;
    int tagCalls = 0;
    int playing = 0;
    float volume = -1.0f;
    int openSerial = 0;
    std::vector<FakeTag> tags;
    FMOD_SYSTEM system{0};
    FMOD_SOUND sound{0};
    FMOD_CHANNEL channel{1};
    bool systemCreated = false;
};

FakeState Fake;

void Log(const std::string& entry) {
    if (!Fake.log.empty())
        Fake.log += ';';
    Fake.log += entry;
    // A test that cannot reach into the program (the Windows player under
    // wine) reads the calls from a file, one a line, as they happen.
    static const char* const file = std::getenv("FAKE_ENGINE_LOG");
    if (file && *file) {
        if (std::FILE* f = std::fopen(file, "ab")) {
            std::fprintf(f, "%s\n", entry.c_str());
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" {

FAKE_API void FakeEngine_Reset(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.log.clear();
    Fake.openResult = FMOD_OK;
    Fake.numTagsResult = FMOD_OK;
    Fake.failingTag = -1;
    Fake.tagCalls = 0;
    Fake.playing = 0;
    Fake.volume = -1.0f;
    Fake.tags.clear();
}

FAKE_API void FakeEngine_SetOpenResult(int result) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.openResult = result;
}

FAKE_API void FakeEngine_SetTags(const char* const* names, const char* const* values, int count) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.tags.clear();
    for (int i = 0; i < count; ++i) {
        FakeTag tag;
        tag.hasName = names[i] != nullptr;
        tag.hasData = values[i] != nullptr;
        if (tag.hasName)
            tag.name = names[i];
        if (tag.hasData)
            tag.data = values[i];
        tag.length = static_cast<unsigned int>(tag.data.size());
        Fake.tags.push_back(tag);
    }
}

FAKE_API void FakeEngine_AddTag(const char* name, const void* data, unsigned int datalen) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    FakeTag tag;
    tag.hasName = name != nullptr;
    tag.hasData = data != nullptr;
    if (tag.hasName)
        tag.name = name;
    if (tag.hasData)
        tag.data.assign(static_cast<const char*>(data), datalen);
    tag.length = datalen;
    Fake.tags.push_back(tag);
}

FAKE_API void FakeEngine_SetNumTagsResult(int result) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.numTagsResult = result;
}

FAKE_API void FakeEngine_SetFailingTag(int index) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.failingTag = index;
}

FAKE_API const char* FakeEngine_CallLog(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.logCopy = Fake.log;
    return Fake.logCopy.c_str();
}

FAKE_API void FakeEngine_ClearLog(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.log.clear();
}

FAKE_API int FakeEngine_TagCalls(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    return Fake.tagCalls;
}

FAKE_API int FakeEngine_IsPlaying(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    return Fake.playing;
}

FAKE_API float FakeEngine_Volume(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    return Fake.volume;
}

FAKE_API FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Log("Create");
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    Fake.system.initialised = 0;
    Fake.systemCreated = true;
    *system = &Fake.system;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, unsigned int flags,
                                      void* extradriverdata) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    (void)maxchannels;
    (void)flags;
    (void)extradriverdata;
    Log("Init");
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    system->initialised = 1;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_System_CreateVovavi(FMOD_SYSTEM* system, const char* url,
                                              unsigned int mode, void* exinfo, FMOD_SOUND** sound) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    (void)mode;
    (void)exinfo;
    Log(std::string("CreateVovavi(") + (url ? url : "") + ")");
    if (!system || !sound)
        return FMOD_ERR_INVALID_PARAM;
    Fake.playing = 0;
    if (Fake.openResult != FMOD_OK) {
        *sound = nullptr;
        return Fake.openResult;
    }
    Fake.sound.serial = ++Fake.openSerial;
    *sound = &Fake.sound;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, int channelid, FMOD_SOUND* sound,
                                           int paused, FMOD_CHANNEL** channel) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    (void)channelid;
    Log("PlaySound");
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    if (channel)
        *channel = &Fake.channel;
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    Fake.playing = paused ? 0 : 1;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Log("SoundRelease");
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    Fake.playing = 0;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    char text[32];
    std::snprintf(text, sizeof text, "SetVolume(%g)", static_cast<double>(volume));
    Log(text);
    if (!channel)
        return FMOD_ERR_INVALID_PARAM;
    Fake.volume = volume;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Log("Stop");
    if (!channel)
        return FMOD_ERR_INVALID_PARAM;
    Fake.playing = 0;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Log("Release");
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    Fake.playing = 0;
    Fake.systemCreated = false;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_Sound_GetNumTags(FMOD_SOUND* sound, int* numtags, int* numtagsupdated) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    ++Fake.tagCalls;
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    if (Fake.numTagsResult != FMOD_OK)
        return Fake.numTagsResult;
    if (numtags)
        *numtags = static_cast<int>(Fake.tags.size());
    if (numtagsupdated)
        *numtagsupdated = 0;
    return FMOD_OK;
}

#ifndef FAKE_ENGINE_WITHOUT_GETTAG
FAKE_API FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, int index,
                                       FMOD_TAG* tag) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    (void)name;
    ++Fake.tagCalls;
    if (!sound || !tag)
        return FMOD_ERR_INVALID_PARAM;
    if (index < 0 || index >= static_cast<int>(Fake.tags.size()) || index == Fake.failingTag)
        return FMOD_ERR_TAGNOTFOUND;
    const FakeTag& t = Fake.tags[static_cast<size_t>(index)];
    tag->name = t.hasName ? t.name.c_str() : nullptr;
    tag->data = t.hasData ? t.data.c_str() : nullptr;
    tag->datalen = t.length;
    return FMOD_OK;
}
#endif

}  // extern "C"

// The version call, in the fakes that state a version in their file as the
// engine does (set by the build); the fake that stands for an engine older
// than the call has neither.
#ifdef VV_ENGINE_VERSION
extern "C" FAKE_API FMOD_RESULT FMOD_Engine_GetVersion(unsigned int* version) {
    if (!version)
        return FMOD_ERR_INVALID_PARAM;
    *version = VV_ENGINE_VERSION;
    return FMOD_OK;
}
#endif
