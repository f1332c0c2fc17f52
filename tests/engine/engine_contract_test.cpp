// The real engine's contract where no audio plays: bad and stale handles
// and addresses get a clear result at once, a system can be made and
// released again and again, also from another thread while an open blocks,
// and the engine prints nothing unless GST_DEBUG asks. Tests that build a
// pipeline start a PulseAudio of their own (the sink needs one to start).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "engine/vovavi_engine.h"
#include "tests/engine/engine_api.h"
#include "tests/support/servers.h"

using vvtest::ReadFile;

namespace {

using namespace std::chrono_literals;
using vvtest::Clock;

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

// Every handle of a released system is refused without reading the freed
// system (the sanitizer run would name any read), also once a new system
// may sit at the same address.
TEST_F(EngineContract, StaleHandlesAreRefused) {
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(Api.Create(&system), FMOD_OK);
    ASSERT_EQ(Api.Init(system, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    FMOD_CHANNEL* channel = nullptr;
    Api.Play(system, 1, nullptr, 0, &channel);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(Api.Release(system), FMOD_OK);

    FMOD_SYSTEM* next = nullptr;
    ASSERT_EQ(Api.Create(&next), FMOD_OK);
    ASSERT_EQ(Api.Init(next, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    EXPECT_EQ(Api.Stop(channel), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.SetVolume(channel, 0.5f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.Init(system, 2, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);
    FMOD_SOUND* sound = nullptr;
    EXPECT_EQ(Api.Open(system, "http://127.0.0.1/", FMOD_CREATEVOVAVI, nullptr, &sound),
              FMOD_ERR_INVALID_PARAM);
    FMOD_CHANNEL* other = nullptr;
    EXPECT_EQ(Api.Play(system, 1, nullptr, 0, &other), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(other, nullptr);
    // The new system's channel is its own.
    FMOD_CHANNEL* nextChannel = nullptr;
    Api.Play(next, 1, nullptr, 0, &nextChannel);
    EXPECT_NE(nextChannel, channel);
    EXPECT_EQ(Api.Stop(nextChannel), FMOD_OK);
    EXPECT_EQ(Api.Release(next), FMOD_OK);
}

class EngineWithSoundServer : public EngineContract {
protected:
    vvtest::Pulse Pulse;
    void SetUp() override {
        EngineContract::SetUp();
        ASSERT_TRUE(Pulse.Start()) << "pulseaudio did not start";
    }
};

// Two threads open on one system against a server that never answers; a
// third releases the system meanwhile. The blocking open gives up at once,
// the waiting one is refused, and nothing touches the freed system.
TEST_F(EngineWithSoundServer, ReleaseDuringBlockingOpensEndsThemAtOnce) {
    vvtest::HoldingServer silent;
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(Api.Create(&system), FMOD_OK);
    ASSERT_EQ(Api.Init(system, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.Port) + "/x.mp3";
    auto open = [&] {
        FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(this);
        const FMOD_RESULT result =
            Api.Open(system, url.c_str(), FMOD_CREATEVOVAVI, nullptr, &sound);
        return std::make_pair(result, sound);
    };
    auto first = std::async(std::launch::async, open);
    auto second = std::async(std::launch::async, open);
    const auto end = Clock::now() + 5s;
    while (silent.Accepted == 0 && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(silent.Accepted, 0) << "the open never reached the server";

    const auto asked = Clock::now();
    EXPECT_EQ(Api.Release(system), FMOD_OK);
    for (auto* opening : {&first, &second}) {
        ASSERT_EQ(opening->wait_for(5s), std::future_status::ready) << "an open still blocks";
        const auto [result, sound] = opening->get();
        EXPECT_NE(result, FMOD_OK);
        EXPECT_EQ(sound, nullptr);
    }
    EXPECT_LT(vvtest::Seconds(Clock::now() - asked).count(), 5.0)
        << "the release waited for the open's time limit";
    EXPECT_EQ(Api.Release(system), FMOD_ERR_INVALID_PARAM);
}

// A failed open leaves a trace in the engine's debug category (the element,
// its message and debug text) and nothing at all on stderr by default.
TEST_F(EngineWithSoundServer, LogIsSilentUnlessGstDebugAsks) {
    vvtest::TempDir dir;
    const std::string url = "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/x.mp3";
    // Under the sanitizers the leak checker's summary must not count as output.
    const std::string run =
        std::string("LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" '") +
        ENGINE_PROBE_PATH + "' open '" + url + "' 0 >'" + dir.Path + "/out' 2>'" + dir.Path +
        "/err'";
    ASSERT_EQ(vvtest::RunCommand("GST_DEBUG= " + run, 30s), 0);
    EXPECT_NE(ReadFile(dir.Path + "/out").find("open " + url + " 2"), std::string::npos)
        << ReadFile(dir.Path + "/out");
    EXPECT_EQ(ReadFile(dir.Path + "/err"), "");

    ASSERT_EQ(vvtest::RunCommand("GST_DEBUG=velnor-engine:4 GST_DEBUG_NO_COLOR=1 " + run, 30s), 0);
    const std::string trace = ReadFile(dir.Path + "/err");
    EXPECT_NE(trace.find("velnor-engine"), std::string::npos) << trace;
    EXPECT_NE(trace.find("error from souphttpsrc"), std::string::npos) << trace;
    EXPECT_NE(trace.find(url), std::string::npos) << trace;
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
