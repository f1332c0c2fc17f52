// A stand-in engine library for the player's tests: the FMOD_* contract with
// scripted results and a call log, no sound and no threads of its own. A
// non-blocking open ends when the test says so (FakeEngine_HoldOpens).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
    int state;           // FMOD_OPENSTATE_*
    int result;          // the open's result in state ERROR
    bool released;       // by FMOD_Sound_Release, or by the next open
    bool playRequested;  // PlaySound came while it was connecting
};
struct FMOD_CHANNEL {
    int serial;
};

namespace {

// The two flags keep a null pointer apart from an empty string: a null name reads back as null, a
// name of "" as an empty string.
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
    bool holdOpens = false;  // non-blocking opens wait for FakeEngine_FinishOpen
    unsigned int lastMode = 0;
    std::vector<FakeTag> tags;
    FMOD_SYSTEM system{0};
    // Every sound ever opened, at fixed addresses: a handle stays told apart
    // after its release, as the engine never gives one out twice.
    std::deque<FMOD_SOUND> sounds;
    FMOD_CHANNEL channel{1};
    bool systemCreated = false;
};

FakeState Fake;

// The sound of the last open, while it is not released.
FMOD_SOUND* CurrentSound() {
    if (Fake.sounds.empty() || Fake.sounds.back().released)
        return nullptr;
    return &Fake.sounds.back();
}

// A sound handle this library gave out and has not released.
bool Known(const FMOD_SOUND* sound) {
    for (const FMOD_SOUND& s : Fake.sounds)
        if (&s == sound)
            return !s.released;
    return false;
}

// A connecting sound whose open ends: it plays if PlaySound asked for it.
void EndOpen(FMOD_SOUND* s, int result) {
    s->state = result == FMOD_OK ? FMOD_OPENSTATE_PLAYING : FMOD_OPENSTATE_ERROR;
    s->result = result;
    if (result == FMOD_OK && s->playRequested)
        Fake.playing = 1;
}

// The caller must hold Fake.lock: std::mutex is not recursive, so taking it again here could
// deadlock. The first entry gets no ';' before it, so "Create" and then "Init" give "Create;Init".
void Log(const std::string& entry) {
    if (!Fake.log.empty())
        Fake.log += ';';
    Fake.log += entry;
    // A test that cannot reach into the program (the Windows player under
    // wine) reads the calls from a file, one a line, as they happen.
    static const char* const file = std::getenv("FAKE_ENGINE_LOG");
    // The variable is looked up once, at the first entry, and an empty value counts as unset.
    // Closing the file after each entry lets another process read the line at once; a file that
    // won't open is skipped.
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
    Fake.holdOpens = false;
    Fake.lastMode = 0;
    Fake.tags.clear();
}

FAKE_API void FakeEngine_HoldOpens(int hold) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.holdOpens = hold != 0;
}

FAKE_API int FakeEngine_FinishOpen(int result) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    FMOD_SOUND* s = CurrentSound();
    if (!s || s->state != FMOD_OPENSTATE_CONNECTING)
        return 0;
    // snprintf, not std::to_string: that brings a unique symbol, which
    // keeps the library loaded after its last dlclose.
    char entry[32];
    std::snprintf(entry, sizeof entry, "OpenEnded(%d)", result);
    Log(entry);
    EndOpen(s, result);
    return 1;
}

FAKE_API int FakeEngine_OpenPending(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    FMOD_SOUND* s = CurrentSound();
    return s && s->state == FMOD_OPENSTATE_CONNECTING ? 1 : 0;
}

FAKE_API int FakeEngine_SetReconnecting(int reconnecting) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    FMOD_SOUND* s = CurrentSound();
    if (!s || (s->state != FMOD_OPENSTATE_PLAYING && s->state != FMOD_OPENSTATE_RECONNECTING))
        return 0;
    s->state = reconnecting ? FMOD_OPENSTATE_RECONNECTING : FMOD_OPENSTATE_PLAYING;
    return 1;
}

FAKE_API unsigned int FakeEngine_LastOpenMode(void) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    return Fake.lastMode;
}

FAKE_API void FakeEngine_SetOpenResult(int result) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Fake.openResult = result;
}

// Both arrays must hold count entries. The strings are copied, so the caller may free them
// afterwards. A value "Song" gives a length of 4, a null one 0.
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
    // Exactly datalen bytes are taken, so a zero byte inside is kept: 'a', 0, 'b' with datalen 3
    // give a string of size 3.
    if (tag.hasData)
        tag.data.assign(static_cast<const char*>(data), datalen);
    // The given length is stored even when data is null, and is then reported along with the null
    // pointer.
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
    // Logged before the parameter check, as in the other logged calls, so a rejected call shows in
    // the log too.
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
    (void)exinfo;
    Log(std::string("CreateVovavi(") + (url ? url : "") + ")");
    Fake.lastMode = mode;
    if (!system || !sound)
        return FMOD_ERR_INVALID_PARAM;
    // One stream at a time: the sound open before goes first.
    Fake.playing = 0;
    if (FMOD_SOUND* before = CurrentSound())
        before->released = true;
#ifndef FAKE_ENGINE_WITHOUT_OPENSTATE
    if (mode & FMOD_NONBLOCKING) {
        Fake.sounds.push_back(
            FMOD_SOUND{++Fake.openSerial, FMOD_OPENSTATE_CONNECTING, FMOD_OK, false, false});
        FMOD_SOUND* s = &Fake.sounds.back();
        if (!Fake.holdOpens)
            EndOpen(s, Fake.openResult);
        *sound = s;
        return FMOD_OK;
    }
#endif
    if (Fake.openResult != FMOD_OK) {
        *sound = nullptr;
        return Fake.openResult;
    }
    Fake.sounds.push_back(
        FMOD_SOUND{++Fake.openSerial, FMOD_OPENSTATE_PLAYING, FMOD_OK, false, false});
    *sound = &Fake.sounds.back();
    return FMOD_OK;
}

#ifndef FAKE_ENGINE_WITHOUT_OPENSTATE
FAKE_API FMOD_RESULT FMOD_Sound_GetOpenState(FMOD_SOUND* sound, int* openstate,
                                             FMOD_RESULT* openresult) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    if (!Known(sound))
        return FMOD_ERR_INVALID_PARAM;
    if (openstate)
        *openstate = sound->state;
    if (openresult)
        *openresult = sound->state == FMOD_OPENSTATE_ERROR ? sound->result : FMOD_OK;
    return FMOD_OK;
}
#endif

FAKE_API FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, int channelid, FMOD_SOUND* sound,
                                           int paused, FMOD_CHANNEL** channel) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    (void)channelid;
    Log("PlaySound");
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    if (channel)
        *channel = &Fake.channel;
    if (!Known(sound) || sound->state == FMOD_OPENSTATE_ERROR)
        return FMOD_ERR_INVALID_PARAM;
    if (sound->state == FMOD_OPENSTATE_CONNECTING)
        sound->playRequested = !paused;  // starts once the open ends well
    else
        Fake.playing = paused ? 0 : 1;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Log("SoundRelease");
    if (!Known(sound))
        return FMOD_ERR_INVALID_PARAM;
    if (sound == CurrentSound())
        Fake.playing = 0;
    sound->released = true;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    // %g keeps six significant digits, so 0.1f, slightly more than 0.1 as a double, is logged as
    // SetVolume(0.1). The longest such text fits in 32 bytes.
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
    // A pending open goes with the channel: nothing of it plays later.
    if (FMOD_SOUND* s = CurrentSound(); s && s->state == FMOD_OPENSTATE_CONNECTING)
        EndOpen(s, FMOD_ERR_UNINITIALIZED);
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    Log("Release");
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    Fake.playing = 0;
    if (FMOD_SOUND* s = CurrentSound())
        s->released = true;
    Fake.systemCreated = false;
    return FMOD_OK;
}

FAKE_API FMOD_RESULT FMOD_Sound_GetNumTags(FMOD_SOUND* sound, int* numtags, int* numtagsupdated) {
    std::lock_guard<std::mutex> guard(Fake.lock);
    ++Fake.tagCalls;
    if (!Known(sound))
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
    if (!Known(sound) || !tag)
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
