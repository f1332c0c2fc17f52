// The real engine's contract where no server is needed: bad handles and
// addresses get a clear result at once, and a system can be made and
// released again and again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/vovavi_engine.h"
#include "tests/engine/engine_api.h"

namespace {

class EngineContract : public ::testing::Test {
protected:
    EngineApi Api;

    void SetUp() override { ASSERT_TRUE(Api.Load()) << dlerror(); }
    void TearDown() override { Api.Unload(); }
};

TEST_F(EngineContract, OnlyTheContractIsExported) {
    EXPECT_EQ(dlsym(Api.Library, "RunOnEngine"), nullptr);
    EXPECT_EQ(dlsym(Api.Library, "_Z11IsHttpUrlSt17basic_string_viewIcSt11char_traitsIcEE"),
              nullptr);
    EXPECT_NE(Api.SoundRelease, nullptr);
}

TEST_F(EngineContract, NullHandlesAreRefused) {
    FMOD_TAG tag{};
    int count = 7;
    EXPECT_EQ(Api.Create(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.Init(nullptr, 2, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.Open(nullptr, "http://127.0.0.1/", FMOD_CREATEVOVAVI, nullptr, nullptr),
              FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.Stop(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.SetVolume(nullptr, 0.5f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.Release(nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.NumTags(nullptr, &count, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(count, 7) << "a failing count call leaves the count alone";
    EXPECT_EQ(Api.GetTag(nullptr, nullptr, 0, &tag), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.SoundRelease(nullptr), FMOD_ERR_INVALID_PARAM);
}

TEST_F(EngineContract, OtherSchemesFailAtOnceAndStartNothing) {
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(Api.Create(&system), FMOD_OK);
    FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(this);
    // Before Init: nothing can open; volume and stop are harmless.
    EXPECT_EQ(Api.Open(system, "http://127.0.0.1/", FMOD_CREATEVOVAVI, nullptr, &sound),
              FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(sound, nullptr);
    ASSERT_EQ(Api.Init(system, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);

    for (const char* url : {"file:///dev/zero", "fd://0", "error", "", "rtsp://127.0.0.1/x",
                            "alsa://hw:0", "pulse://vvtest.monitor", "/etc/passwd"}) {
        sound = reinterpret_cast<FMOD_SOUND*>(this);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(Api.Open(system, url, FMOD_CREATEVOVAVI, nullptr, &sound), FMOD_ERR_UNSUPPORTED)
            << url;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << url;
        EXPECT_EQ(sound, nullptr) << url;
    }
    FMOD_CHANNEL* channel = nullptr;
    EXPECT_NE(Api.Play(system, 1, nullptr, 0, &channel), FMOD_OK);
    ASSERT_NE(channel, nullptr) << "the channel exists even after a failed open";
    EXPECT_EQ(Api.SetVolume(channel, 0.25f), FMOD_OK);
    EXPECT_EQ(Api.Stop(channel), FMOD_OK);
    EXPECT_EQ(Api.Stop(channel), FMOD_OK);
    int count = 0;
    EXPECT_NE(Api.NumTags(nullptr, &count, nullptr), FMOD_OK);
    EXPECT_EQ(Api.Release(system), FMOD_OK);
    EXPECT_EQ(Api.Release(system), FMOD_ERR_INVALID_PARAM)
        << "a released system is refused, not touched";
}

TEST_F(EngineContract, CreateAndReleaseRepeatedly) {
    for (int i = 0; i < 20; ++i) {
        FMOD_SYSTEM* system = nullptr;
        ASSERT_EQ(Api.Create(&system), FMOD_OK);
        ASSERT_EQ(Api.Init(system, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(Api.Release(system), FMOD_OK);
    }
    FMOD_SYSTEM* uninitialised = nullptr;
    ASSERT_EQ(Api.Create(&uninitialised), FMOD_OK);
    EXPECT_EQ(Api.Release(uninitialised), FMOD_OK);
}

}  // namespace
