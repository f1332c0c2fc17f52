// The real engine's contract where no audio plays, one suite for both
// engines (the Linux build runs it against libfmodex.so, the Windows build
// under wine against fmodex.dll): bad and stale handles and addresses get a
// clear result at once, a system can be made and released again and again,
// also from another thread while an open blocks, a playlist costs a bounded
// number of connections, and the engine prints nothing unless its log is
// asked for. What differs between the platforms is in engine_platform.h.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/vovavi_engine.h"
#include "tests/engine/engine_api.h"
#include "tests/engine/engine_platform.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using vvtest::Clock;

class EngineContract : public ::testing::Test {
protected:
    EngineApi Api;

    void SetUp() override { ASSERT_TRUE(Api.Load(ENGINE_LIBRARY_PATH)) << Api.Why; }
    void TearDown() override { Api.Unload(); }
};

TEST_F(EngineContract, OnlyTheContractIsExported) {
    for (const char* inside : {"RunOnEngine", "BeginOpen", "OpenSound",
                               "_Z9IsHttpUrlSt17basic_string_viewIcSt11char_traitsIcEE"})
        EXPECT_EQ(LibrarySymbol(Api.Library, inside), nullptr) << inside;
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

    for (const std::string& url : vvtest::UnsupportedAddresses) {
        sound = reinterpret_cast<FMOD_SOUND*>(this);
        const auto asked = Clock::now();
        EXPECT_EQ(Api.Open(system, url.c_str(), FMOD_CREATEVOVAVI, nullptr, &sound),
                  FMOD_ERR_UNSUPPORTED)
            << url;
        EXPECT_LT(Clock::now() - asked, 1s) << url;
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

// Opens that reach the network: the engine's time limits shortened through
// the environment it reads at Init.
class EngineOpens : public EngineContract {
protected:
    std::shared_ptr<void> SoundServer;
    FMOD_SYSTEM* System = nullptr;
    std::vector<std::string> Limits;  // set by StartSystem

    void SetUp() override {
        EngineContract::SetUp();
        std::string why;
        SoundServer = vvtest::StartSoundServer(&why);
        ASSERT_TRUE(SoundServer) << why;
    }
    void TearDown() override {
        if (System)
            Api.Release(System);
        for (const std::string& name : Limits)
            vvtest::SetEnvironment(name, "");
        EngineContract::TearDown();
    }
    void StartSystem(const std::vector<std::pair<std::string, std::string>>& limits = {}) {
        for (const auto& [name, value] : limits) {
            vvtest::SetEnvironment(name, value);
            Limits.push_back(name);
        }
        ASSERT_EQ(Api.Create(&System), FMOD_OK);
        ASSERT_EQ(Api.Init(System, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    FMOD_RESULT Open(const std::string& url, FMOD_SOUND** sound) {
        *sound = reinterpret_cast<FMOD_SOUND*>(this);
        return Api.Open(System, url.c_str(), FMOD_CREATEVOVAVI, nullptr, sound);
    }
};

// Failures that need no server: each one fails with its own result, fast.
TEST_F(EngineOpens, UnreachableAddressesFailWithTheirResult) {
    StartSystem();
    const std::string refused = "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/x.mp3";
    struct Case {
        std::string Url;
        FMOD_RESULT Result;
    };
    for (const Case& c :
         {Case{refused, FMOD_ERR_NET_CONNECT}, Case{refused + ".pls", FMOD_ERR_NET_CONNECT},
          Case{"https" + refused.substr(4), FMOD_ERR_NET_CONNECT},
          Case{"http://no-such-host.invalid/x.mp3", FMOD_ERR_NET_CONNECT}}) {
        FMOD_SOUND* sound = nullptr;
        const auto asked = Clock::now();
        EXPECT_EQ(Open(c.Url, &sound), c.Result) << c.Url;
        EXPECT_LT(Clock::now() - asked, 5s) << c.Url;
        EXPECT_EQ(sound, nullptr) << c.Url;
    }
}

// Two threads open on one system against a server that never answers; a
// third releases the system meanwhile. The blocking open gives up at once,
// the waiting one is refused, and nothing touches the freed system.
TEST_F(EngineOpens, ReleaseDuringBlockingOpensEndsThemAtOnce) {
    vvtest::HoldingServer silent;
    StartSystem();
    const std::string url = silent.Url("/x.mp3");
    auto open = [&] {
        FMOD_SOUND* sound = nullptr;
        const FMOD_RESULT result = Open(url, &sound);
        return std::make_pair(result, sound);
    };
    auto first = std::async(std::launch::async, open);
    auto second = std::async(std::launch::async, open);
    ASSERT_TRUE(vvtest::WaitUntil(5s, [&] { return silent.Accepted > 0; }))
        << "the open never reached the server";

    const auto asked = Clock::now();
    EXPECT_EQ(Api.Release(System), FMOD_OK);
    for (auto* opening : {&first, &second}) {
        ASSERT_EQ(opening->wait_for(5s), std::future_status::ready) << "an open still blocks";
        const auto [result, sound] = opening->get();
        EXPECT_NE(result, FMOD_OK);
        EXPECT_EQ(sound, nullptr);
    }
    EXPECT_LT(vvtest::Seconds(Clock::now() - asked).count(), 5.0)
        << "the release waited for the open's time limit";
    EXPECT_EQ(Api.Release(System), FMOD_ERR_INVALID_PARAM);
    System = nullptr;
}

// A failed open leaves a trace in the engine's log (the element or step
// that failed and the open's result, once) and nothing at all on stdout or
// stderr, asked for or not.
TEST_F(EngineOpens, LogIsSilentUnlessAskedAndNamesWhatFailed) {
    const std::string url = "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/x.mp3";
    const vvtest::LoggedOpen quiet = vvtest::OpenWithLog(Api, url, false);
    EXPECT_EQ(quiet.Result, FMOD_ERR_NET_CONNECT);
    EXPECT_EQ(quiet.Out, "");
    EXPECT_EQ(quiet.Err, "");

    const vvtest::LoggedOpen traced = vvtest::OpenWithLog(Api, url, true);
    EXPECT_EQ(traced.Result, FMOD_ERR_NET_CONNECT);
    EXPECT_EQ(traced.Out, "");
    EXPECT_EQ(traced.Err, "");
    EXPECT_NE(traced.Log.find(vvtest::RefusedConnectionTrace(url)), std::string::npos)
        << traced.Log;
    const std::string result = "open of " + url + ": FMOD_ERR_NET_CONNECT";
    const size_t at = traced.Log.find(result);
    EXPECT_NE(at, std::string::npos) << traced.Log;
    EXPECT_EQ(traced.Log.find(result, at + 1), std::string::npos)
        << "the open's result is logged once: " << traced.Log;
}

// A playlist of many bad entries (here 1,500: 404s, or servers that never
// answer) costs one open at most its first ten entries, and its own fetch
// counts against the open's time limit (2.5 s here): a slow playlist leaves
// its entries only what remains of it.
TEST_F(EngineOpens, PlaylistsTryTheirFirstTenEntriesWithinTheOpensLimit) {
    StartSystem({{"VELNOR_ENGINE_OPEN_MS", "2500"}});
    vvtest::HoldingServer silent;
    std::string deadM3u = "#EXTM3U\n";
    std::string deadPls = "[playlist]\nNumberOfEntries=1500\n";
    std::string silentM3u;
    // Set once the server's port is known; read by its handler.
    vvtest::ScriptServer server(
        [&](vvtest::ScriptServer& self, int, const std::string& request, int client) {
            const std::string path = vvtest::RequestPath(request);
            const std::string type = "Content-Type: audio/x-mpegurl\r\n";
            if (path == "/dead.m3u")
                self.Send(client, vvtest::HttpResponse("200 OK", deadM3u, type));
            else if (path == "/dead.pls")
                self.Send(client, vvtest::HttpResponse("200 OK", deadPls, type));
            else if (path == "/slow.m3u" && self.Pause(1500ms))
                self.Send(client, vvtest::HttpResponse("200 OK", silentM3u, type));
            else
                self.Send(client, vvtest::HttpResponse("404 Not Found", ""));
        });
    for (int i = 1; i <= 1500; ++i) {
        const std::string entry = server.Url("/gone/" + std::to_string(i) + ".mp3");
        deadM3u += "#EXTINF:-1,Gone " + std::to_string(i) + "\n" + entry + "\n";
        deadPls += "File" + std::to_string(i) + "=" + entry + "\n";
        silentM3u += silent.Url("/held/" + std::to_string(i) + ".mp3") + "\n";
    }
    struct Case {
        const char* Path;
        FMOD_RESULT Result;
        size_t MostAnswered;  // connections to the playlist's server
        int MostHeld;         // connections to the silent server
        double MostSeconds;
    };
    const Case cases[] = {
        {"/dead.m3u", FMOD_ERR_FILE_NOTFOUND, 11, 0, 2.5},
        {"/dead.pls", FMOD_ERR_FILE_NOTFOUND, 11, 0, 2.5},
        {"/slow.m3u", FMOD_ERR_TIMEOUT, 1, 1, 2.5 + 0.8},
    };
    for (const Case& c : cases) {
        const size_t answeredBefore = server.Arrivals().size();
        const int heldBefore = silent.Accepted;
        FMOD_SOUND* sound = nullptr;
        const auto asked = Clock::now();
        EXPECT_EQ(Open(server.Url(c.Path), &sound), c.Result) << c.Path;
        const double took = vvtest::Seconds(Clock::now() - asked).count();
        EXPECT_EQ(sound, nullptr) << c.Path;
        EXPECT_LT(took, c.MostSeconds) << c.Path;
        const size_t answered = server.Arrivals().size() - answeredBefore;
        EXPECT_GE(answered, 1u) << c.Path;
        EXPECT_LE(answered, c.MostAnswered) << c.Path;
        EXPECT_LE(silent.Accepted - heldBefore, c.MostHeld) << c.Path;
        std::printf("%s: %zu connections to its server, %d to the silent one, %.2f s\n", c.Path,
                    answered, silent.Accepted - heldBefore, took);
    }
}

// A stream of silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz,
// stereo): all-zero side information decodes to silence on both engines.
std::string SilentMp3(size_t frames) {
    std::string frame = "\xFF\xFB\x90";
    frame += '\0';
    frame.resize(417, '\0');  // 144 * 128000 / 44100 bytes, no padding
    std::string bytes;
    for (size_t i = 0; i < frames; ++i)
        bytes += frame;
    return bytes;
}

constexpr size_t FramesPerSecond = 38;  // 1152 samples a frame at 44.1 kHz

// A loopback server for non-blocking opens. Addresses under /late/ are
// answered only after LateMs; /x.mp3 (or /late/x.mp3) is silent MP3 sent
// in real time after a second's burst, for as long as the client stays;
// /x.pls (or /late/x.pls) a playlist naming /x.mp3; anything else 404. It
// notes when the engine closed each connection.
struct StreamServer {
    std::chrono::milliseconds LateMs{800};
    std::mutex Lock;
    std::vector<Clock::time_point> Closed;  // when the engine went away from a connection
    vvtest::ScriptServer Server{[this](vvtest::ScriptServer& self, int, const std::string& request,
                                       int client) { Answer(self, request, client); }};

    std::string Url(const std::string& path) { return Server.Url(path); }
    size_t Connections() { return Server.Arrivals().size(); }
    size_t ClosedCount() {
        std::lock_guard<std::mutex> guard(Lock);
        return Closed.size();
    }

    void NoteClosed() {
        std::lock_guard<std::mutex> guard(Lock);
        Closed.push_back(Clock::now());
    }

    // Waits up to wait while the client stays; false once it went away (or
    // the server stops).
    bool Stays(vvtest::ScriptServer& self, int client, std::chrono::milliseconds wait) {
        const auto end = Clock::now() + wait;
        for (;;) {
            if (self.ClientClosed(client)) {
                NoteClosed();
                return false;
            }
            if (Clock::now() >= end)
                return true;
            if (!self.Pause(5ms))
                return false;
        }
    }

    void Answer(vvtest::ScriptServer& self, const std::string& request, int client) {
        std::string path = vvtest::RequestPath(request);
        if (path.rfind("/late/", 0) == 0) {
            if (!Stays(self, client, LateMs))
                return;
            path = path.substr(5);
        }
        if (path == "/x.pls") {
            self.Send(client, vvtest::HttpResponse("200 OK", "[playlist]\nFile1=" + Url("/x.mp3") +
                                                                 "\nNumberOfEntries=1\n"));
        } else if (path == "/x.mp3") {
            if (!self.Send(client, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n") ||
                !self.Send(client, SilentMp3(FramesPerSecond)))
                return;
            const std::string frame = SilentMp3(1);
            while (Stays(self, client, 26ms)) {
                if (!self.Send(client, frame)) {
                    NoteClosed();
                    return;
                }
            }
        } else {
            self.Send(client, vvtest::HttpResponse("404 Not Found", ""));
        }
    }
};

class EngineNonBlockingOpens : public EngineOpens {
protected:
    // The number of threads once it has held for half a second: a system
    // just made starts a few of its own.
    static int SettledThreadCount() {
        int count = vvtest::ThreadCount();
        auto since = Clock::now();
        vvtest::WaitUntil(5s, [&] {
            const int now = vvtest::ThreadCount();
            if (now != count) {
                count = now;
                since = Clock::now();
            }
            return Clock::now() - since >= 500ms;
        });
        return count;
    }
    // Opens without blocking: the call's result, the sound in *sound.
    FMOD_RESULT OpenPending(const std::string& url, FMOD_SOUND** sound) {
        *sound = nullptr;
        return Api.Open(System, url.c_str(), FMOD_CREATEVOVAVI | FMOD_NONBLOCKING, nullptr, sound);
    }
    int State(FMOD_SOUND* sound, FMOD_RESULT* result = nullptr) {
        int state = -1;
        FMOD_RESULT openResult = -1;
        if (Api.GetOpenState(sound, &state, &openResult) != FMOD_OK)
            return -1;
        if (result)
            *result = openResult;
        return state;
    }
    // Polls until the sound's state is no longer CONNECTING; that state.
    int Settled(FMOD_SOUND* sound, FMOD_RESULT* result, vvtest::Seconds limit = 10s) {
        int state = -1;
        vvtest::WaitUntil(limit, [&] {
            state = State(sound, result);
            return state != FMOD_OPENSTATE_CONNECTING;
        });
        return state;
    }
};

// The call returns at once with a sound that reports CONNECTING; no call
// waits for the open meanwhile; once audio flows the state becomes PLAYING
// and stays so.
TEST_F(EngineNonBlockingOpens, PendingThenPlaying) {
    StreamServer server;
    StartSystem();
    for (const char* path : {"/late/x.mp3", "/late/x.pls"}) {
        SCOPED_TRACE(path);
        const size_t closed = server.ClosedCount();
        FMOD_SOUND* sound = nullptr;
        auto asked = Clock::now();
        ASSERT_EQ(OpenPending(server.Url(path), &sound), FMOD_OK);
        EXPECT_LT(Clock::now() - asked, 300ms) << "the call waited for the open";
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(State(sound), FMOD_OPENSTATE_CONNECTING);

        // Paused: nothing is played in this suite (the end-to-end tests hear
        // a pending open start playing).
        asked = Clock::now();
        FMOD_CHANNEL* channel = nullptr;
        EXPECT_EQ(Api.Play(System, 1, sound, 1, &channel), FMOD_OK);
        EXPECT_EQ(Api.SetVolume(channel, 0.5f), FMOD_OK);
        int tags = -1;
        EXPECT_EQ(Api.NumTags(sound, &tags, nullptr), FMOD_OK);
        EXPECT_EQ(State(sound), FMOD_OPENSTATE_CONNECTING);
        EXPECT_LT(Clock::now() - asked, 300ms) << "a call waited for the open";

        FMOD_RESULT result = -1;
        EXPECT_EQ(Settled(sound, &result), FMOD_OPENSTATE_PLAYING);
        EXPECT_EQ(result, FMOD_OK);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(State(sound), FMOD_OPENSTATE_PLAYING);
        EXPECT_EQ(server.ClosedCount(), closed) << "the stream was dropped";
        EXPECT_EQ(Api.SoundRelease(sound), FMOD_OK);
        EXPECT_EQ(Api.GetOpenState(sound, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
        EXPECT_TRUE(vvtest::WaitUntil(1s, [&] { return server.ClosedCount() > closed; }))
            << "the released stream kept its connection";
    }
    // The blocking open's sound reports PLAYING too.
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(Open(server.Url("/x.mp3"), &sound), FMOD_OK);
    EXPECT_EQ(State(sound), FMOD_OPENSTATE_PLAYING);
}

// Every failure of the blocking open comes as state ERROR with the same
// result, the call itself returning FMOD_OK at once; a play request after
// it starts nothing.
TEST_F(EngineNonBlockingOpens, PendingThenFailedWithTheBlockingOpensResult) {
    StreamServer server;
    vvtest::HoldingServer silent;
    StartSystem({{"VELNOR_ENGINE_OPEN_MS", "1500"}});
    const std::string refused = "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/x.mp3";
    struct Case {
        std::string Url;
        FMOD_RESULT Result;
    };
    const Case cases[] = {
        {refused, FMOD_ERR_NET_CONNECT},
        {server.Url("/gone.mp3"), FMOD_ERR_FILE_NOTFOUND},
        {server.Url("/gone.pls"), FMOD_ERR_FILE_NOTFOUND},
        {silent.Url("/x.mp3"), FMOD_ERR_TIMEOUT},
        {vvtest::UnsupportedAddresses.front(), FMOD_ERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        FMOD_SOUND* sound = nullptr;
        EXPECT_EQ(Open(c.Url, &sound), c.Result) << "the blocking open";
        const auto asked = Clock::now();
        ASSERT_EQ(OpenPending(c.Url, &sound), FMOD_OK);
        EXPECT_LT(Clock::now() - asked, 300ms);
        ASSERT_NE(sound, nullptr);
        FMOD_RESULT result = -1;
        EXPECT_EQ(Settled(sound, &result), FMOD_OPENSTATE_ERROR);
        EXPECT_EQ(result, c.Result);
        FMOD_CHANNEL* channel = nullptr;
        EXPECT_NE(Api.Play(System, 1, sound, 0, &channel), FMOD_OK);
        EXPECT_EQ(State(sound), FMOD_OPENSTATE_ERROR);
    }
}

// A pending open given up in each way the player has: releasing the sound,
// a stop, a new open, releasing the system; and a playlist's fetch given
// up. Each call returns at once, the engine leaves the server's connection
// at once, the late answer starts nothing (no further connection), and no
// thread of the open is left.
TEST_F(EngineNonBlockingOpens, AbandonedWhilePendingLeavesNothing) {
    StreamServer server;
    server.LateMs = 300ms;
    StartSystem();
    // Threads that the media framework, the network library and the system's
    // sound keep once a playlist and its stream have opened are started first.
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(OpenPending(server.Url("/x.pls"), &sound), FMOD_OK);
    ASSERT_EQ(Settled(sound, nullptr), FMOD_OPENSTATE_PLAYING);
    ASSERT_EQ(Api.SoundRelease(sound), FMOD_OK);

    enum class Way { ReleaseSound, Stop, NewOpen, ReleaseSystem };
    struct Case {
        Way How;
        const char* Name;
        const char* Path;
    };
    const Case cases[] = {
        {Way::ReleaseSound, "release of the sound", "/late/x.mp3"},
        {Way::Stop, "stop", "/late/x.mp3"},
        {Way::NewOpen, "new open", "/late/x.mp3"},
        {Way::ReleaseSystem, "release of the system", "/late/x.mp3"},
        {Way::ReleaseSound, "release of the sound", "/late/x.pls"},
        {Way::ReleaseSystem, "release of the system", "/late/x.pls"},
    };
    {
        for (const auto& [way, name, path] : cases) {
            SCOPED_TRACE(std::string(name) + " during " + path);
            if (!System)
                StartSystem();
            const size_t connections = server.Connections();
            const size_t closed = server.ClosedCount();
            const int before = SettledThreadCount();
            ASSERT_EQ(OpenPending(server.Url(path), &sound), FMOD_OK);
            FMOD_CHANNEL* channel = nullptr;
            Api.Play(System, 1, sound, 0, &channel);  // would start it once it flows
            ASSERT_TRUE(vvtest::WaitUntil(5s, [&] { return server.Connections() > connections; }))
                << "the open never reached the server";

            const auto asked = Clock::now();
            FMOD_SOUND* next = nullptr;
            switch (way) {
                case Way::ReleaseSound:
                    EXPECT_EQ(Api.SoundRelease(sound), FMOD_OK);
                    break;
                case Way::Stop:
                    EXPECT_EQ(Api.Stop(channel), FMOD_OK);
                    break;
                case Way::NewOpen:
                    EXPECT_NE(Open(vvtest::UnsupportedAddresses.front(), &next), FMOD_OK);
                    break;
                case Way::ReleaseSystem:
                    EXPECT_EQ(Api.Release(System), FMOD_OK);
                    System = nullptr;
                    break;
            }
            const auto took = Clock::now() - asked;
            EXPECT_LT(took, 500ms) << "the call waited for the open";
            std::printf("%s during %s: %.0f ms\n", name, path,
                        std::chrono::duration<double, std::milli>(took).count());
            FMOD_RESULT result = -1;
            if (way == Way::Stop) {
                EXPECT_EQ(State(sound, &result), FMOD_OPENSTATE_ERROR);
                EXPECT_EQ(result, FMOD_ERR_UNINITIALIZED);
            } else {
                EXPECT_EQ(Api.GetOpenState(sound, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
            }
            EXPECT_TRUE(vvtest::WaitUntil(1s, [&] { return server.ClosedCount() > closed; }))
                << "the engine kept the server's connection";
            // Past the late answer: nothing more was asked for or played.
            std::this_thread::sleep_for(server.LateMs + 200ms);
            EXPECT_EQ(server.Connections(), connections + 1);
            if (way == Way::Stop) {
                EXPECT_EQ(State(sound, &result), FMOD_OPENSTATE_ERROR);
                EXPECT_NE(Api.Play(System, 1, sound, 0, &channel), FMOD_OK)
                    << "a given-up open must not start";
                EXPECT_EQ(Api.SoundRelease(sound), FMOD_OK);
            }
            EXPECT_TRUE(vvtest::WaitUntil(3s, [&] { return vvtest::ThreadCount() <= before; }))
                << "threads left: " << vvtest::ThreadCount() << " > " << before;
        }
    }
}

}  // namespace
