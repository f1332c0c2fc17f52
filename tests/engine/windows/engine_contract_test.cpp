// fmodex.dll's contract without a sound server: handles, schemes and the
// open's failures, run under wine. Sound and real streams are tested from
// the Linux build, which starts the servers (engine_wine_test.cpp).
#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>
#include <string>

#include "tests/engine/windows/engine_api.h"

namespace {

using Clock = std::chrono::steady_clock;

class EngineContract : public ::testing::Test {
protected:
    EngineApi Api;
    FMOD_SYSTEM* System = nullptr;

    void SetUp() override { ASSERT_TRUE(Api.Load(ENGINE_LIBRARY_PATH)) << GetLastError(); }
    void StartSystem() {
        ASSERT_EQ(Api.Create(&System), FMOD_OK);
        ASSERT_EQ(Api.Init(System, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    void TearDown() override {
        if (System)
            Api.Release(System);
    }
};

// A loopback port with nothing listening on it.
int ClosedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

TEST_F(EngineContract, OnlyTheContractIsExportedByPlainName) {
    EXPECT_EQ(GetProcAddress(Api.Library, "RunOnEngine"), nullptr);
    EXPECT_EQ(GetProcAddress(Api.Library, "_Z9IsHttpUrlSt17basic_string_viewIcSt11char_traitsIcEE"),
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
    ASSERT_EQ(Api.Create(&System), FMOD_OK);
    FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(this);
    EXPECT_EQ(Api.Open(System, "http://127.0.0.1/", FMOD_CREATEVOVAVI, nullptr, &sound),
              FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(sound, nullptr);
    ASSERT_EQ(Api.Init(System, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    for (const char* url :
         {"file:///c:/windows/win.ini", "C:\\windows\\win.ini", "error", "", "rtsp://127.0.0.1/x",
          "\\\\server\\share\\x.mp3", "ftp://127.0.0.1/x"}) {
        sound = reinterpret_cast<FMOD_SOUND*>(this);
        const auto asked = Clock::now();
        EXPECT_EQ(Api.Open(System, url, FMOD_CREATEVOVAVI, nullptr, &sound), FMOD_ERR_UNSUPPORTED)
            << url;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << url;
        EXPECT_EQ(sound, nullptr) << url;
    }
    FMOD_CHANNEL* channel = nullptr;
    EXPECT_NE(Api.Play(System, 1, nullptr, 0, &channel), FMOD_OK);
    ASSERT_NE(channel, nullptr) << "the channel exists even after a failed open";
    EXPECT_EQ(Api.SetVolume(channel, 0.25f), FMOD_OK);
    EXPECT_EQ(Api.Stop(channel), FMOD_OK);
    EXPECT_EQ(Api.Stop(channel), FMOD_OK);
    EXPECT_EQ(Api.Release(System), FMOD_OK);
    EXPECT_EQ(Api.Release(System), FMOD_ERR_INVALID_PARAM);
    System = nullptr;
}

TEST_F(EngineContract, StaleHandlesAreRefused) {
    StartSystem();
    FMOD_CHANNEL* channel = nullptr;
    Api.Play(System, 1, nullptr, 0, &channel);
    ASSERT_NE(channel, nullptr);
    FMOD_SYSTEM* old = System;
    ASSERT_EQ(Api.Release(old), FMOD_OK);
    System = nullptr;
    StartSystem();
    EXPECT_EQ(Api.Stop(channel), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.SetVolume(channel, 0.5f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Api.Init(old, 2, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INVALID_PARAM);
    FMOD_SOUND* sound = nullptr;
    EXPECT_EQ(Api.Open(old, "http://127.0.0.1/", FMOD_CREATEVOVAVI, nullptr, &sound),
              FMOD_ERR_INVALID_PARAM);
    FMOD_CHANNEL* fresh = nullptr;
    Api.Play(System, 1, nullptr, 0, &fresh);
    EXPECT_NE(fresh, channel);
}

// Failures that need no server: each one fails with its own result, fast.
TEST_F(EngineContract, UnreachableAddressesFailWithTheirResult) {
    StartSystem();
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.mp3";
    struct Case {
        std::string Url;
        FMOD_RESULT Result;
    };
    for (const Case& c :
         {Case{refused, FMOD_ERR_NET_CONNECT}, Case{refused + ".pls", FMOD_ERR_NET_CONNECT},
          Case{"https" + refused.substr(4), FMOD_ERR_NET_CONNECT},
          Case{"http://no-such-host.invalid/x.mp3", FMOD_ERR_NET_CONNECT}}) {
        FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(this);
        const auto asked = Clock::now();
        EXPECT_EQ(Api.Open(System, c.Url.c_str(), FMOD_CREATEVOVAVI, nullptr, &sound), c.Result)
            << c.Url;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5)) << c.Url;
        EXPECT_EQ(sound, nullptr) << c.Url;
    }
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
