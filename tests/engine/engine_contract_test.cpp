// The real engine's contract where no server is needed: bad handles and
// addresses get a clear result at once, and a system can be made and
// released again and again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/vovavi_engine.h"

namespace {

template <typename F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

class EngineContract : public ::testing::Test {
protected:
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

    void SetUp() override {
        Library = dlopen(ENGINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(Library, nullptr) << dlerror();
        Create = Bind<decltype(Create)>(Library, "FMOD_System_Create");
        Init = Bind<decltype(Init)>(Library, "FMOD_System_Init");
        Open = Bind<decltype(Open)>(Library, "FMOD_System_CreateVovavi");
        Play = Bind<decltype(Play)>(Library, "FMOD_System_PlaySound");
        SetVolume = Bind<decltype(SetVolume)>(Library, "FMOD_Channel_SetVolume");
        Stop = Bind<decltype(Stop)>(Library, "FMOD_Channel_Stop");
        Release = Bind<decltype(Release)>(Library, "FMOD_System_Release");
        NumTags = Bind<decltype(NumTags)>(Library, "FMOD_Sound_GetNumTags");
        GetTag = Bind<decltype(GetTag)>(Library, "FMOD_Sound_GetTag");
        SoundRelease = Bind<decltype(SoundRelease)>(Library, "FMOD_Sound_Release");
    }
    void TearDown() override {
        if (Library)
            dlclose(Library);
    }
};

TEST_F(EngineContract, OnlyTheContractIsExported) {
    EXPECT_EQ(dlsym(Library, "RunOnEngine"), nullptr);
    EXPECT_EQ(dlsym(Library, "_Z11IsHttpUrlSt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
    EXPECT_NE(SoundRelease, nullptr);
}

TEST_F(EngineContract, NullHandlesAreRefused) {
    FMOD_TAG tag{};
    int count = 7;
    EXPECT_EQ(Create(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Init(nullptr, 2, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Open(nullptr, "http://127.0.0.1/", FMOD_CREATEVOVAVI, nullptr, nullptr),
              FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Stop(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(SetVolume(nullptr, 0.5f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Release(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(NumTags(nullptr, &count, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(count, 7) << "a failing count call leaves the count alone";
    EXPECT_EQ(GetTag(nullptr, nullptr, 0, &tag), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundRelease(nullptr), FMOD_ERR_INVALID_PARAM);
}

TEST_F(EngineContract, OtherSchemesFailAtOnceAndStartNothing) {
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(Create(&system), FMOD_OK);
    FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(this);
    // Before Init: nothing can open; volume and stop are harmless.
    EXPECT_EQ(Open(system, "http://127.0.0.1/", FMOD_CREATEVOVAVI, nullptr, &sound),
              FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(sound, nullptr);
    ASSERT_EQ(Init(system, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);

    for (const char* url : {"file:///dev/zero", "fd://0", "error", "", "rtsp://127.0.0.1/x",
                            "alsa://hw:0", "pulse://vvtest.monitor", "/etc/passwd"}) {
        sound = reinterpret_cast<FMOD_SOUND*>(this);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(Open(system, url, FMOD_CREATEVOVAVI, nullptr, &sound), FMOD_ERR_UNSUPPORTED)
            << url;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << url;
        EXPECT_EQ(sound, nullptr) << url;
    }
    FMOD_CHANNEL* channel = nullptr;
    EXPECT_NE(Play(system, 1, nullptr, 0, &channel), FMOD_OK);
    ASSERT_NE(channel, nullptr) << "the channel exists even after a failed open";
    EXPECT_EQ(SetVolume(channel, 0.25f), FMOD_OK);
    EXPECT_EQ(Stop(channel), FMOD_OK);
    EXPECT_EQ(Stop(channel), FMOD_OK);
    int count = 0;
    EXPECT_NE(NumTags(nullptr, &count, nullptr), FMOD_OK);
    EXPECT_EQ(Release(system), FMOD_OK);
    EXPECT_EQ(Release(system), FMOD_ERR_INVALID_PARAM)
        << "a released system is refused, not touched";
}

TEST_F(EngineContract, CreateAndReleaseRepeatedly) {
    for (int i = 0; i < 20; ++i) {
        FMOD_SYSTEM* system = nullptr;
        ASSERT_EQ(Create(&system), FMOD_OK);
        ASSERT_EQ(Init(system, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(Release(system), FMOD_OK);
    }
    FMOD_SYSTEM* uninitialised = nullptr;
    ASSERT_EQ(Create(&uninitialised), FMOD_OK);
    EXPECT_EQ(Release(uninitialised), FMOD_OK);
}

}  // namespace
