// The real engine library against real servers: Icecast2 with ffmpeg or curl
// as source clients, PulseAudio with a null sink whose monitor is recorded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/vovavi_engine.h"
#include "tests/engine/engine_api.h"
#include "tests/engine/engine_platform.h"
#include "tests/support/certificates.h"
#include "tests/support/hostile_server.h"
#include "tests/support/loopback.h"
#include "tests/support/servers.h"

using vvtest::ReadFile;

namespace {

using namespace std::chrono_literals;
using vvtest::Clock;

using vvtest::Mp3BytesPerSecond;
using vvtest::Mp3Head;

// The engine starts its media framework at the first system, with a plugin
// registry of its own only while the process has a single thread: one is
// created here before any server or recorder thread starts, so that every
// test plays through the engine's own plugins, its registry in a cache
// folder of the test's own.
class EngineFirst : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("XDG_CACHE_HOME", Cache.Path.c_str(), 1);
        EngineApi api;
        ASSERT_TRUE(api.Load(ENGINE_LIBRARY_PATH)) << api.Why;
        FMOD_SYSTEM* system = nullptr;
        ASSERT_EQ(api.Create(&system), FMOD_OK);
        api.Release(system);
        api.Unload();
    }
    vvtest::TempDir Cache;
};
const auto* const StartedFirst = ::testing::AddGlobalTestEnvironment(new EngineFirst);

class EngineE2E : public ::testing::Test {
protected:
    vvtest::Pulse Pulse;
    vvtest::Recorder Recorder;
    vvtest::Icecast Icecast;
    std::vector<vvtest::Process> Sources;
    EngineApi Api;
    FMOD_SYSTEM* System = nullptr;
    FMOD_SOUND* Sound = nullptr;
    FMOD_CHANNEL* Channel = nullptr;

    void SetUp() override {
        ASSERT_TRUE(Pulse.Start()) << "pulseaudio did not start";
        ASSERT_TRUE(Recorder.Start(Pulse)) << "parec did not start";
        ASSERT_TRUE(Icecast.Start()) << "icecast2 did not start";
        ASSERT_TRUE(Api.Load(ENGINE_LIBRARY_PATH)) << Api.Why;
        ASSERT_EQ(Api.Create(&System), FMOD_OK);
        ASSERT_EQ(Api.Init(System, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    void TearDown() override {
        if (System) {
            Api.Stop(Channel);
            Api.Release(System);
        }
        Api.Unload();
        Sources.clear();
        Recorder.Stop();
        for (const char* name : {"VELNOR_ENGINE_OPEN_MS", "VELNOR_ENGINE_WATCHDOG_MS",
                                 "VELNOR_ENGINE_RETRY_MS", "VELNOR_ENGINE_STEADY_MS"})
            unsetenv(name);
    }

    // A new system that reads its time limits from these environment values.
    void RestartWith(const std::map<std::string, std::string>& limits) {
        for (const auto& [name, value] : limits)
            setenv(name.c_str(), value.c_str(), 1);
        Api.Release(System);
        System = nullptr;
        ASSERT_EQ(Api.Create(&System), FMOD_OK);
        ASSERT_EQ(Api.Init(System, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }

    // Ten seconds of a 128 kbit/s MP3 tone, as bytes.
    std::string ToneMp3() {
        std::string mp3 = vvtest::MakeToneMp3(Icecast.Dir.Path, 10);
        EXPECT_FALSE(mp3.empty()) << "ffmpeg made no tone";
        return mp3;
    }

    void StartSource(const std::string& mount, const std::string& codec) {
        vvtest::Process source;
        ASSERT_TRUE(vvtest::StartToneOnAir(Icecast, mount, codec, 440,
                                           Icecast.Dir.Path + "/source.log", &source))
            << mount << " never came up";
        Sources.push_back(std::move(source));
        // Like a station on air for a while: Icecast's burst on connect then
        // holds a few seconds, which a stream sent in Ogg pages needs.
        std::this_thread::sleep_for(3s);
    }

    FMOD_RESULT Open(const std::string& url) {
        Sound = nullptr;
        return Api.Open(System, url.c_str(), FMOD_CREATEVOVAVI, nullptr, &Sound);
    }
    void Play(float volume = 1.0f) {
        Api.Play(System, 1, Sound, 0, &Channel);
        Api.SetVolume(Channel, volume);
    }
    FMOD_RESULT OpenPending(const std::string& url) {
        Sound = nullptr;
        return Api.Open(System, url.c_str(), FMOD_CREATEVOVAVI | FMOD_NONBLOCKING, nullptr, &Sound);
    }
    int State() {
        int state = -1;
        Api.GetOpenState(Sound, &state, nullptr);
        return state;
    }
    bool WaitForState(int state, vvtest::Seconds limit) {
        return vvtest::WaitUntil(limit, [&] { return State() == state; });
    }

    // Value of the first tag named name, or "<none>".
    std::string Tag(const std::string& name) {
        int count = 0;
        if (Api.NumTags(Sound, &count, nullptr) != FMOD_OK)
            return "<none>";
        for (int i = 0; i < count; ++i) {
            FMOD_TAG tag{};
            if (Api.GetTag(Sound, nullptr, i, &tag) == FMOD_OK && name == tag.name)
                return std::string(static_cast<const char*>(tag.data), tag.datalen);
        }
        return "<none>";
    }
    // Polls until the sound server has 300 ms of silence on record after
    // from: what the sink's buffer held has played out. Chunks after the
    // quiet ones must have come, so a late chunk is not taken for silence.
    bool WaitForSilence(Clock::time_point from, vvtest::Seconds limit) {
        return vvtest::WaitUntil(limit, [&] {
            std::lock_guard<std::mutex> guard(Recorder.Lock);
            int quiet = 0;
            for (const vvtest::Recorder::Chunk& c : Recorder.Chunks) {
                if (c.At < from)
                    continue;
                quiet = c.Peak == 0 ? quiet + 1 : 0;
                if (quiet >= 30)
                    return true;
            }
            return false;
        });
    }
    double ShareOver(vvtest::Seconds window) {
        const auto from = Clock::now();
        std::this_thread::sleep_for(window);
        return Recorder.SoundShare(from, Clock::now());
    }
};

TEST_F(EngineE2E, Mp3PlaysAndVolumeAppliesAtOnce) {
    StartSource("/x.mp3", "mp3");
    const auto asked = Clock::now();
    ASSERT_EQ(Open(Icecast.Url("/x.mp3")), FMOD_OK);
    EXPECT_LT(vvtest::Seconds(Clock::now() - asked).count(), 5.0);
    ASSERT_NE(Sound, nullptr);
    Play(1.0f);
    ASSERT_TRUE(Recorder.WaitForSound(asked, 5s)) << "no sound reached the sound server";
    EXPECT_GT(ShareOver(2s), 0.95);

    Api.SetVolume(Channel, 0.0f);
    ASSERT_TRUE(WaitForSilence(Clock::now(), 3s)) << "volume 0 never silenced the sound";
    const auto quietFrom = Clock::now();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Recorder.PeakBetween(quietFrom, Clock::now()), 0) << "volume 0 must be silence";

    Api.SetVolume(Channel, 1.0f);
    EXPECT_TRUE(Recorder.WaitForSound(Clock::now(), 2s));

    // Stop silences it; a second stop is harmless.
    EXPECT_EQ(Api.Stop(Channel), FMOD_OK);
    EXPECT_EQ(Api.Stop(Channel), FMOD_OK);
    ASSERT_TRUE(WaitForSilence(Clock::now(), 3s)) << "stop never silenced the sound";
    const auto stoppedFrom = Clock::now();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Recorder.PeakBetween(stoppedFrom, Clock::now()), 0);
}

struct FormatCase {
    const char* codec;
    const char* mount;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.codec;
}

class EngineFormats : public EngineE2E, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(EngineFormats, Plays) {
    StartSource(GetParam().mount, GetParam().codec);
    const auto asked = Clock::now();
    ASSERT_EQ(Open(Icecast.Url(GetParam().mount)), FMOD_OK);
    Play();
    ASSERT_TRUE(Recorder.WaitForSound(asked, 5s));
    EXPECT_GT(ShareOver(3s), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EngineFormats,
                         ::testing::Values(FormatCase{"mp3", "/f.mp3"},
                                           FormatCase{"vorbis", "/f.ogg"},
                                           FormatCase{"opus", "/f.opus"},
                                           FormatCase{"aac", "/f.aac"}),
                         [](const auto& info) { return std::string(info.param.codec); });

// Real streams of every usual rate and channel count play (each sent
// whole at once, as a stream without a length): the limits on what a
// header may say leave them all in.
TEST_F(EngineE2E, EveryUsualRateAndChannelCountPlays) {
    const std::vector<vvtest::ToneFile> files = vvtest::MakeToneFiles(Icecast.Dir.Path, 2.0);
    vvtest::LoopbackServer server(vvtest::ServeToneFiles(files));
    for (const vvtest::ToneFile& file : files) {
        ASSERT_FALSE(file.Bytes.empty()) << "ffmpeg made no " << file.Path;
        const auto asked = Clock::now();
        EXPECT_EQ(Open(server.Url(file.Path)), FMOD_OK) << file.Path;
        Play();
        EXPECT_TRUE(Recorder.WaitForSound(asked, 5s)) << file.Path;
        Api.Stop(Channel);
        WaitForSilence(Clock::now(), 3s);
    }
}

TEST_F(EngineE2E, HlsPlays) {
    const std::string folder = Icecast.WebRoot() + "/hls";
    ASSERT_EQ(vvtest::RunCommand(
                  "mkdir -p '" + folder +
                      "' && ffmpeg -hide_banner -loglevel error -f lavfi -i "
                      "sine=frequency=440:duration=30 -ac 2 -c:a aac -b:a 96k -f hls -hls_time 2 "
                      "-hls_playlist_type vod '" +
                      folder + "/index.m3u8'",
                  60s),
              0);
    const auto asked = Clock::now();
    ASSERT_EQ(Open(Icecast.Url("/hls/index.m3u8")), FMOD_OK);
    Play();
    ASSERT_TRUE(Recorder.WaitForSound(asked, 8s));
    EXPECT_GT(ShareOver(4s), 0.9);
}

TEST_F(EngineE2E, IcyTitlesAreSplitAndLatin1BecomesUtf8) {
    StartSource("/x.mp3", "mp3");
    ASSERT_EQ(Open(Icecast.Url("/x.mp3")), FMOD_OK);
    Play();
    ASSERT_TRUE(Icecast.SetTitle("/x.mp3", "First Artist - First Song"));
    EXPECT_TRUE(vvtest::WaitUntil(15s, [&] { return Tag("TITLE") == "First Song"; }))
        << Tag("TITLE");
    EXPECT_EQ(Tag("ARTIST"), "First Artist");

    ASSERT_TRUE(Icecast.SetTitle("/x.mp3", "Just a title"));
    EXPECT_TRUE(vvtest::WaitUntil(15s, [&] { return Tag("TITLE") == "Just a title"; }))
        << Tag("TITLE");
    EXPECT_EQ(Tag("ARTIST"), "<none>") << "the old artist must go with its song";

    // Latin-1 (and Windows-1252) bytes on the wire.
    ASSERT_TRUE(Icecast.SetTitle("/x.mp3", "Caf\xe9 Ol\xe9 - Na\xefve \x80 5"));
    EXPECT_TRUE(vvtest::WaitUntil(15s, [&] {
        return Tag("TITLE") == "Na\xc3\xafve \xe2\x82\xac 5";
    })) << Tag("TITLE");
    EXPECT_EQ(Tag("ARTIST"), "Caf\xc3\xa9 Ol\xc3\xa9");
}

TEST_F(EngineE2E, ChainedOggKeepsPlayingAcrossTracks) {
    const std::string file = vvtest::MakeChainedOgg(Icecast.Dir.Path, 6, 4);
    Sources.push_back(
        vvtest::StartFileSource(Icecast, "/chain.ogg", file, 24.0, "application/ogg"));
    ASSERT_TRUE(Icecast.WaitForMount("/chain.ogg", 10s));
    const auto asked = Clock::now();
    ASSERT_EQ(Open(Icecast.Url("/chain.ogg")), FMOD_OK);
    Play();
    ASSERT_TRUE(Recorder.WaitForSound(asked, 5s));
    const auto from = Clock::now();
    // Every change of track within 12 s must leave the sound going.
    bool sawLaterTrack = false;
    const auto end = from + 12s;
    std::string first = Tag("TITLE");
    while (Clock::now() < end) {
        const std::string title = Tag("TITLE");
        if (title != first && title.rfind("Track ", 0) == 0)
            sawLaterTrack = true;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(Recorder.SoundShare(from, Clock::now()), 0.98);
    EXPECT_TRUE(sawLaterTrack) << "tags did not follow the new track; first " << first << ", now "
                               << Tag("TITLE");
    EXPECT_EQ(Tag("ARTIST").rfind("Artist ", 0), 0u) << Tag("ARTIST");
}

TEST_F(EngineE2E, FailedOpensReturnErrorsInTime) {
    // The open's limit (15 s in use) shrunk to 3 s: a server that never
    // answers gives up on it.
    RestartWith({{"VELNOR_ENGINE_OPEN_MS", "3000"}});
    StartSource("/x.mp3", "mp3");
    vvtest::HoldingServer silent;
    const int closedPort = vvtest::FreePort();
    struct Case {
        std::string url;
        FMOD_RESULT expected;
        double limitSeconds;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x.mp3", FMOD_ERR_NET_CONNECT, 3},
        {Icecast.Url("/missing.mp3"), FMOD_ERR_FILE_NOTFOUND, 3},
        {"file:///dev/zero", FMOD_ERR_UNSUPPORTED, 1},
        {"fd://0", FMOD_ERR_UNSUPPORTED, 1},
        {"error", FMOD_ERR_UNSUPPORTED, 1},
        {"http://127.0.0.1:" + std::to_string(silent.Port) + "/x.mp3", FMOD_ERR_TIMEOUT, 5},
    };
    for (const Case& c : cases) {
        const auto asked = Clock::now();
        EXPECT_EQ(Open(c.url), c.expected) << c.url;
        EXPECT_LT(vvtest::Seconds(Clock::now() - asked).count(), c.limitSeconds) << c.url;
        EXPECT_EQ(Sound, nullptr) << c.url;
        // The play request after a failed open starts nothing.
        Api.Play(System, 1, Sound, 0, &Channel);
        int count = -1;
        EXPECT_NE(Api.NumTags(Sound, &count, nullptr), FMOD_OK);
    }
    const auto after = Clock::now();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Recorder.PeakBetween(after, Clock::now()), 0);

    // A good open still works after all that.
    ASSERT_EQ(Open(Icecast.Url("/x.mp3")), FMOD_OK);
    Play();
    EXPECT_TRUE(Recorder.WaitForSound(Clock::now(), 5s));
}

// The source goes off the air and comes back: the stream is heard again
// within 2 s of the mount's return, at its volume, having been tried about
// once a second meanwhile (the relay before Icecast counts the tries). The
// listener plays on for the 4 s that Icecast's burst on connect keeps it
// behind the source, so an outage shorter than that is never noticed.
TEST_F(EngineE2E, SoundIsBackWithinTwoSecondsOfTheSourcesReturn) {
    StartSource("/x.mp3", "mp3");
    vvtest::CountingRelay relay(Icecast.Port);
    ASSERT_EQ(Open(relay.Url("/x.mp3")), FMOD_OK);
    Play(0.5f);
    ASSERT_TRUE(Recorder.WaitForSound(Clock::now() - 1s, 5s));
    // Past what the sink buffered before the volume was set.
    std::this_thread::sleep_for(2s);
    const int peakBefore = Recorder.PeakBetween(Clock::now() - 1s, Clock::now());

    for (const double outage : vvtest::OutagesToTest()) {
        SCOPED_TRACE(std::to_string(outage) + " s off the air");
        const auto stopped = Clock::now();
        const int before = relay.Connections;
        Sources.clear();  // the source goes away
        ASSERT_TRUE(WaitForSilence(stopped, 10s)) << "still sound with no source";
        std::this_thread::sleep_until(stopped + vvtest::Seconds(outage));
        // From the source's start: its connection to Icecast counts too.
        const auto restarted = Clock::now();
        const int tries = relay.Connections - before;
        vvtest::Process source;
        ASSERT_TRUE(vvtest::StartToneOnAir(Icecast, "/x.mp3", "mp3", 440,
                                           Icecast.Dir.Path + "/source.log", &source));
        Sources.push_back(std::move(source));
        EXPECT_EQ(vvtest::JudgeComeback(Recorder, restarted, outage, tries), "");
        // Steady audio ends the outage before the next one.
        if (outage != vvtest::OutagesToTest().back())
            std::this_thread::sleep_for(6s);
    }
    // Same volume as before the drop.
    const int peakAfter = Recorder.PeakBetween(Clock::now() - 1s, Clock::now());
    EXPECT_NEAR(peakAfter, peakBefore, peakBefore / 5);
}

// The system holds its connection to the sound server from its start. A
// server that went away and came back since (a crash, a new login) leaves
// that connection dead: an open still plays, and so does the next one.
TEST_F(EngineE2E, OpensPlayAfterTheSoundServerRestarted) {
    StartSource("/x.mp3", "mp3");
    Recorder.Stop();
    Pulse.Stop();
    ASSERT_TRUE(Pulse.Start()) << "pulseaudio did not start again";
    vvtest::Recorder again;
    ASSERT_TRUE(again.Start(Pulse)) << "parec did not start";
    for (int round = 1; round <= 2; ++round) {
        const auto asked = Clock::now();
        ASSERT_EQ(Open(Icecast.Url("/x.mp3")), FMOD_OK) << "open " << round;
        Play();
        EXPECT_TRUE(again.WaitForSound(asked, 5s)) << "open " << round;
    }
}

// A server that sends two seconds of audio, then a byte every half second:
// the connection never times out, yet nothing plays. The watchdog (2 s
// here) reconnects, and the next connection plays again.
TEST_F(EngineE2E, WatchdogReconnectsAStreamThatGoesQuiet) {
    RestartWith({{"VELNOR_ENGINE_WATCHDOG_MS", "2000"}, {"VELNOR_ENGINE_RETRY_MS", "200"}});
    const std::string mp3 = ToneMp3();
    const size_t burst = 2 * Mp3BytesPerSecond;
    vvtest::ScriptServer server(
        [&](vvtest::ScriptServer& self, int, const std::string&, int client) {
            if (!self.Send(client, Mp3Head) || !self.Send(client, mp3.substr(0, burst)))
                return;
            for (size_t at = burst; at < mp3.size() && self.Pause(500ms); ++at)
                if (!self.Send(client, mp3.substr(at, 1)))
                    return;
        });
    const auto asked = Clock::now();
    ASSERT_EQ(Open(server.Url("/quiet.mp3")), FMOD_OK);
    Play();
    ASSERT_TRUE(Recorder.WaitForSound(asked, 5s));
    ASSERT_TRUE(vvtest::WaitUntil(12s, [&] { return server.Arrivals().size() >= 2; }))
        << "the quiet stream was never reconnected";
    const auto again = server.Arrivals()[1];
    EXPECT_GT(vvtest::Seconds(again - asked).count(), 3.0)
        << "reconnected while audio still flowed";
    EXPECT_TRUE(Recorder.WaitForSound(again, 5s)) << "no sound after the reconnect";
}

// A non-blocking open with a play request made while it was pending
// sounds once its server answers (a second late here); one given up while
// pending, by a stop or by its release, never sounds, also after the
// server's late answer, and costs no further connection.
TEST_F(EngineE2E, PendingOpenSoundsOnceItFlowsAndAGivenUpOneNever) {
    const std::string mp3 = ToneMp3();
    vvtest::ScriptServer server(vvtest::LateMp3(mp3, 1s));
    auto asked = Clock::now();
    ASSERT_EQ(OpenPending(server.Url("/late.mp3")), FMOD_OK);
    ASSERT_NE(Sound, nullptr);
    Play();
    EXPECT_EQ(State(), FMOD_OPENSTATE_CONNECTING);
    EXPECT_LT(vvtest::Seconds(Clock::now() - asked).count(), 0.3);
    EXPECT_TRUE(WaitForState(FMOD_OPENSTATE_PLAYING, 5s));
    ASSERT_TRUE(Recorder.WaitForSound(asked, 5s)) << "the pending open never sounded";
    EXPECT_GT(vvtest::Seconds(*Recorder.FirstSoundAfter(asked) - asked).count(), 0.9)
        << "sound before the server answered";
    Api.Stop(Channel);
    ASSERT_TRUE(WaitForSilence(Clock::now(), 3s));

    for (const char* way : {"stop", "release"}) {
        SCOPED_TRACE(way);
        const size_t connections = server.Arrivals().size();
        asked = Clock::now();
        ASSERT_EQ(OpenPending(server.Url("/late.mp3")), FMOD_OK);
        Play();
        std::this_thread::sleep_for(300ms);
        if (std::string(way) == "stop") {
            EXPECT_EQ(Api.Stop(Channel), FMOD_OK);
            EXPECT_EQ(State(), FMOD_OPENSTATE_ERROR);
        } else {
            EXPECT_EQ(Api.SoundRelease(Sound), FMOD_OK);
        }
        // Past the server's late answer.
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(Recorder.PeakBetween(asked, Clock::now()), 0) << "a given-up open sounded";
        EXPECT_EQ(server.Arrivals().size(), connections + 1);
    }
}

// A playing stream that drops is reported RECONNECTING from the drop until
// audio flows again: the server sends three seconds and closes, and its
// next connection answers only after 1.5 s.
TEST_F(EngineE2E, ReconnectingIsReportedFromTheDropUntilAudioFlows) {
    RestartWith({{"VELNOR_ENGINE_RETRY_MS", "200"}});
    const std::string mp3 = ToneMp3();
    vvtest::ScriptServer server(vvtest::DroppingMp3(mp3, 3 * vvtest::Mp3BytesPerSecond, 1500ms));
    ASSERT_EQ(Open(server.Url("/drops.mp3")), FMOD_OK);
    EXPECT_EQ(State(), FMOD_OPENSTATE_PLAYING);
    Play();
    ASSERT_TRUE(Recorder.WaitForSound(Clock::now() - 1s, 5s));
    ASSERT_TRUE(WaitForState(FMOD_OPENSTATE_RECONNECTING, 8s)) << "the drop was not reported";
    const auto dropped = Clock::now();
    EXPECT_TRUE(WaitForSilence(dropped - 2s, 3s)) << "sound while reconnecting";
    ASSERT_TRUE(WaitForState(FMOD_OPENSTATE_PLAYING, 10s)) << "reconnecting was never cleared";
    const auto back = Clock::now();
    const auto arrivals = server.Arrivals();
    ASSERT_GE(arrivals.size(), 2u);
    // Still reconnecting while the next connection held its answer.
    EXPECT_GT(vvtest::Seconds(back - arrivals.back()).count(), 1.3);
    EXPECT_TRUE(Recorder.WaitForSound(back - 500ms, 3s)) << "no sound once audio flowed again";
}

// A server that sends a third of a second of audio and closes is tried
// often while the outage is young (0.2 s pauses for its first second here),
// then with pauses doubling (0.4, 0.8, 1.6 s), each spread by 20 %. Only
// audio that flows steadily (1 s here) ends the outage.
TEST_F(EngineE2E, ReconnectPauseGrowsUntilAudioIsSteady) {
    RestartWith({{"VELNOR_ENGINE_RETRY_MS", "200"},
                 {"VELNOR_ENGINE_YOUNG_OUTAGE_MS", "1000"},
                 {"VELNOR_ENGINE_BACKOFF_MS", "400"},
                 {"VELNOR_ENGINE_STEADY_MS", "1000"}});
    const std::string mp3 = ToneMp3();
    vvtest::ScriptServer server(
        [&](vvtest::ScriptServer& self, int number, const std::string&, int client) {
            // The fifth connection gets three seconds of audio, the others a third of one.
            const size_t bytes = number == 4 ? 3 * Mp3BytesPerSecond : Mp3BytesPerSecond / 3;
            if (self.Send(client, Mp3Head))
                self.Send(client, mp3.substr(0, bytes));
        });
    ASSERT_EQ(Open(server.Url("/short.mp3")), FMOD_OK);
    Play();
    ASSERT_TRUE(vvtest::WaitUntil(40s, [&] { return server.Arrivals().size() >= 6; }))
        << server.Arrivals().size() << " connections";
    const auto at = server.Arrivals();
    std::vector<double> gap;
    for (size_t i = 0; i + 1 < at.size(); ++i)
        gap.push_back(vvtest::Seconds(at[i + 1] - at[i]).count());
    // Each short connection: the same time to play and end, plus the pause:
    // 0.2 s while young, then 0.4, 0.8, 1.6 s.
    EXPECT_GT(gap[3] - gap[0], 0.9) << "pauses did not grow: " << gap[0] << " " << gap[3];
    EXPECT_LT(gap[1] - gap[0], 0.5) << gap[0] << " " << gap[1];
    // The long one: 2.7 s more audio, then a young outage's pause again.
    EXPECT_LT(gap[4] - gap[0], 2.7 + 0.6)
        << "steady audio did not end the outage: " << gap[0] << " " << gap[4];
}

// A playlist body with every segment line given a prefix.
std::string WithSegmentPrefix(const std::string& playlist, const std::string& prefix) {
    std::istringstream lines(playlist);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        out += (line.empty() || line[0] == '#' ? line : prefix + line) + "\n";
    return out;
}

// Addresses a server puts inside a stream or an answer (HLS segments and
// variants, redirects, a redirected playlist) are opened by the HTTP source
// only: each of these would play local files that are really there, yet
// every open fails and nothing is heard. The same stream over http plays.
TEST_F(EngineE2E, AddressesInsideStreamsNeverReachLocalFiles) {
    const std::string dir = Icecast.Dir.Path;
    const std::string mp3 = ToneMp3();
    ASSERT_EQ(
        vvtest::RunCommand("mkdir -p '" + dir +
                               "/hls' && ffmpeg -hide_banner -loglevel "
                               "error -f lavfi -i sine=frequency=440:duration=6 -ac 2 -c:a aac "
                               "-b:a 96k -f hls -hls_time 2 -hls_playlist_type vod '" +
                               dir + "/hls/index.m3u8'",
                           60s),
        0);
    const std::string media = ReadFile(dir + "/hls/index.m3u8");
    std::string httpMedia;  // set once the server's port is known
    vvtest::ScriptServer server([&](vvtest::ScriptServer& self, int, const std::string& request,
                                    int client) {
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        auto answer = [&](const std::string& type, const std::string& body) {
            self.Send(client, "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
        };
        auto redirect = [&](const std::string& location) {
            self.Send(client, "HTTP/1.0 302 Found\r\nLocation: " + location +
                                  "\r\nContent-Length: 0\r\n\r\n");
        };
        const std::string hls = "application/vnd.apple.mpegurl";
        if (path == "/tone.mp3")
            answer("audio/mpeg", mp3);
        else if (path.rfind("/hls/", 0) == 0 && path.find("..") == std::string::npos)
            answer("video/mp2t", ReadFile(dir + path));
        else if (path == "/http.m3u8")
            answer(hls, httpMedia);
        else if (path == "/file-segments.m3u8")
            answer(hls, WithSegmentPrefix(media, "file://" + dir + "/hls/"));
        else if (path == "/file-variant.m3u8")
            answer(hls, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000\nfile://" + dir +
                            "/http-media.m3u8\n");
        else if (path == "/to-file.mp3")
            redirect("file://" + dir + "/tone.mp3");
        else if (path == "/to-ftp.mp3" || path == "/to-ftp.pls")
            redirect("ftp://127.0.0.1/tone.mp3");
        else if (path == "/to-file.pls")
            redirect("file://" + dir + "/local.pls");
        else if (path == "/loop.mp3" || path == "/loop.pls")
            redirect(path);
    });
    httpMedia = WithSegmentPrefix(media, server.Url("/hls/"));
    vvtest::WriteFile(dir + "/http-media.m3u8", httpMedia);
    vvtest::WriteFile(dir + "/local.pls",
                      "[playlist]\nFile1=" + server.Url("/tone.mp3") + "\nNumberOfEntries=1\n");

    const auto from = Clock::now();
    for (const char* path :
         {"/file-segments.m3u8", "/file-variant.m3u8", "/to-file.mp3", "/to-ftp.mp3", "/loop.mp3",
          "/to-file.pls", "/to-ftp.pls", "/loop.pls"}) {
        const auto asked = Clock::now();
        EXPECT_NE(Open(server.Url(path)), FMOD_OK) << path;
        EXPECT_LT(vvtest::Seconds(Clock::now() - asked).count(), 16.0) << path;
        EXPECT_EQ(Sound, nullptr) << path;
        Api.Play(System, 1, Sound, 0, &Channel);
    }
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Recorder.PeakBetween(from, Clock::now()), 0) << "a local file was played";

    // The same stream and segments over http play.
    for (const char* path : {"/tone.mp3", "/http.m3u8"}) {
        const auto asked = Clock::now();
        ASSERT_EQ(Open(server.Url(path)), FMOD_OK) << path;
        Play();
        EXPECT_TRUE(Recorder.WaitForSound(asked, 8s)) << path;
        Api.Stop(Channel);
    }
}

// https end to end: a loopback TLS front (socat) before a stream, the
// catalogue and the version file, with certificates of a throwaway CA.
// The CA is trusted only inside a private mount namespace whose system
// bundle is a copy with the CA added; there the engine plays the stream and
// the HTTP layer loads both files. A self-signed, expired or wrong-host
// certificate is refused by both and never played, and outside the
// namespace even the good one is refused: certificate checks stay on.
TEST_F(EngineE2E, HttpsPlaysOnlyWithATrustedCertificate) {
    const std::string systemBundle = "/etc/ssl/certs/ca-certificates.crt";
    const std::string dir = Icecast.Dir.Path;
    if (geteuid() != 0 || access(systemBundle.c_str(), R_OK) != 0 ||
        vvtest::RunCommand("unshare -m sh -c 'mount --bind " + systemBundle + " " + systemBundle +
                               "' >/dev/null 2>&1",
                           10s) != 0)
        GTEST_SKIP() << "needs root and a private mount namespace (unshare -m) to trust a test CA";
    if (vvtest::RunCommand("command -v socat >/dev/null", 5s) != 0)
        GTEST_SKIP() << "socat is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(vvtest::MakeTestCertificates(dir, "IP:127.0.0.1", "Velnor test CA"))
        << ReadFile(dir + "/openssl.log");
    ASSERT_EQ(vvtest::RunCommand("cat '" + systemBundle + "' '" + dir + "/ca.pem' > '" + dir +
                                 "/bundle.crt'"),
              0);

    const std::string mp3 = ToneMp3();
    const std::string catalogue = "(Jazz) Test,http://127.0.0.1/x.mp3\r\n";
    const std::string version = "1.08.3";
    vvtest::ScriptServer plain(
        [&](vvtest::ScriptServer& self, int, const std::string& request, int client) {
            const std::string& body = request.find(" /x.mp3 ") != std::string::npos ? mp3
                                      : request.find(" /radiolist07.rqt ") != std::string::npos
                                          ? catalogue
                                          : version;
            self.Send(client, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\n\r\n" + body);
        });
    const int plainPort = std::stoi(plain.Url("").substr(std::string("http://127.0.0.1:").size()));
    std::map<std::string, int> fronts;
    for (const char* name : {"trusted", "wronghost", "expired", "selfsigned"}) {
        vvtest::Process front;
        fronts[name] = vvtest::StartTlsFront(dir + "/" + name, plainPort, &front);
        Sources.push_back(std::move(front));
        ASSERT_NE(fronts[name], 0) << name << " front did not start";
    }
    auto url = [&](const std::string& front, const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(fronts[front]) + path;
    };
    // Runs the probe with commands; its output lines.
    auto probe = [&](const std::string& commands, bool trusted) {
        const std::string out = dir + "/probe.out";
        std::string command = std::string("'") + ENGINE_PROBE_PATH + "' " + commands;
        if (trusted)
            command = "unshare -m sh -c \"mount --bind '" + dir + "/bundle.crt' " + systemBundle +
                      " && exec " + command + "\"";
        EXPECT_EQ(vvtest::RunCommand(command + " >'" + out + "' 2>&1", 60s), 0) << command;
        return ReadFile(out);
    };

    const auto refusedFrom = Clock::now();
    for (const char* front : {"wronghost", "expired", "selfsigned"}) {
        const std::string out =
            probe("open '" + url(front, "/x.mp3") + "' 1 get '" + url(front, "/radiolist07.rqt") +
                      "' get '" + url(front, "/lastlite.rqt") + "'",
                  true);
        EXPECT_NE(out.find("open " + url(front, "/x.mp3") + " 2"), std::string::npos)
            << front << ": the stream must be refused as a connection failure\n"
            << out;
        EXPECT_NE(out.find("get " + url(front, "/radiolist07.rqt") + " failed"), std::string::npos)
            << front << "\n"
            << out;
        EXPECT_NE(out.find("get " + url(front, "/lastlite.rqt") + " failed"), std::string::npos)
            << front << "\n"
            << out;
    }
    // The trusted certificate outside the namespace: an unknown CA.
    const std::string outside = probe("open '" + url("trusted", "/x.mp3") + "' 1 get '" +
                                          url("trusted", "/radiolist07.rqt") + "'",
                                      false);
    EXPECT_NE(outside.find("open " + url("trusted", "/x.mp3") + " 2"), std::string::npos)
        << outside;
    EXPECT_NE(outside.find("failed"), std::string::npos) << outside;
    EXPECT_EQ(Recorder.PeakBetween(refusedFrom, Clock::now()), 0) << "a refused stream played";

    const auto asked = Clock::now();
    const std::string out = probe("open '" + url("trusted", "/x.mp3") + "' 2 get '" +
                                      url("trusted", "/radiolist07.rqt") + "' get '" +
                                      url("trusted", "/lastlite.rqt") + "'",
                                  true);
    EXPECT_NE(out.find("open " + url("trusted", "/x.mp3") + " 0"), std::string::npos) << out;
    EXPECT_NE(out.find("get " + url("trusted", "/radiolist07.rqt") + " ok " +
                       std::to_string(catalogue.size())),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("get " + url("trusted", "/lastlite.rqt") + " ok " +
                       std::to_string(version.size())),
              std::string::npos)
        << out;
    EXPECT_TRUE(Recorder.FirstSoundAfter(asked)) << "the https stream was not heard";
}

TEST_F(EngineE2E, PlaylistsOpenTheirFirstPlayableEntry) {
    StartSource("/x.mp3", "mp3");
    const std::string dead = "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/dead.mp3";
    const std::string live = Icecast.Url("/x.mp3");
    vvtest::WriteFile(Icecast.WebRoot() + "/station.pls",
                      "[playlist]\r\nNumberOfEntries=3\r\nFile1=" + dead +
                          "\r\nFile2=file:///dev/zero\r\nFile3=" + live + "\r\nVersion=2\r\n");
    vvtest::WriteFile(Icecast.WebRoot() + "/station.m3u",
                      "#EXTM3U\n#EXTINF:-1,Dead\n" + dead + "\n" + live + "\n");
    // A playlist that only its content reveals.
    vvtest::WriteFile(Icecast.WebRoot() + "/listen.txt",
                      "[playlist]\nFile1=" + live + "\nNumberOfEntries=1\n");
    vvtest::WriteFile(Icecast.WebRoot() + "/empty.pls", "[playlist]\nNumberOfEntries=0\n");
    for (const char* path : {"/station.pls", "/station.m3u", "/listen.txt"}) {
        const auto asked = Clock::now();
        ASSERT_EQ(Open(Icecast.Url(path)), FMOD_OK) << path;
        Play();
        EXPECT_TRUE(Recorder.WaitForSound(asked, 5s)) << path;
        Api.Stop(Channel);
    }
    EXPECT_NE(Open(Icecast.Url("/empty.pls")), FMOD_OK);
    EXPECT_EQ(Sound, nullptr);
}

// Streams made to hurt a player (tests/support/hostile_server.h): headers
// whose fields would size memory or divide (a rate of 4,294,967,295 Hz
// once ended the player with SIGFPE) fail the open with the format result
// in time; a stream that plays and then lies at a chain's boundary, or
// stops inside an ICY metadata block, reconnects (a 2 s watchdog here);
// the engine is still there to play a real stream after them all. The
// same streams go to the Windows engine (engine_wine_test.cpp); their
// memory is measured by bench/engines/hostile_memory.cpp.
TEST_F(EngineE2E, HostileStreamsFailOrReconnectWithinBounds) {
    RestartWith({{"VELNOR_ENGINE_OPEN_MS", "4000"},
                 {"VELNOR_ENGINE_WATCHDOG_MS", "2000"},
                 {"VELNOR_ENGINE_RETRY_MS", "200"}});
    vvtest::HostileServer server;
    ASSERT_TRUE(server.Ready()) << "ffmpeg made no streams";
    struct Case {
        const char* Path;
        FMOD_RESULT Open;
        size_t Connections;  // when it plays: connections within 10 s of playing
    };
    const Case cases[] = {
        {"/sparse.ogg", FMOD_ERR_FORMAT, 0},
        {"/oversubscribed.ogg", FMOD_ERR_FORMAT, 0},
        {"/comment.ogg", FMOD_ERR_FORMAT, 0},
        {"/rate.ogg", FMOD_ERR_FORMAT, 0},
        {"/channels.ogg", FMOD_ERR_FORMAT, 0},
        {"/endless.ogg", FMOD_ERR_FORMAT, 0},
        {"/chain.ogg", FMOD_OK, 2},
        {"/stall.mp3", FMOD_OK, 3},
    };
    for (const Case& c : cases) {
        const auto asked = Clock::now();
        EXPECT_EQ(Open(server.Url(c.Path)), c.Open) << c.Path;
        std::printf("%s: %.2f s\n", c.Path, vvtest::Seconds(Clock::now() - asked).count());
        EXPECT_LT(vvtest::Seconds(Clock::now() - asked).count(), 6.0) << c.Path;
        if (c.Open != FMOD_OK)
            continue;
        Play();
        EXPECT_TRUE(
            vvtest::WaitUntil(12s, [&] { return server.Connections(c.Path) >= c.Connections; }))
            << c.Path << ": " << server.Connections(c.Path) << " connections";
        Api.Stop(Channel);
    }
    // The packet that never ends is let go of once it passes what is held.
    EXPECT_LT(server.Sent("/endless.ogg"), size_t{64} << 20);
    const auto asked = Clock::now();
    ASSERT_EQ(Open(server.Url("/tone.ogg")), FMOD_OK);
    Play();
    EXPECT_TRUE(Recorder.WaitForSound(asked, 5s)) << "no sound after the hostile streams";
}

// Each of the engine's plugins that a stream needs, left out in turn
// through the test setting of the engine's plugin list, in a process of its
// own (the media framework starts once a process): a missing decoder or
// demuxer fails the open as a format the engine cannot play and is named in
// the engine's log, a missing source or sink fails it as the engine's own
// fault, and nothing crashes.
TEST_F(EngineE2E, AMissingPluginFailsTheOpenAndIsNamed) {
    StartSource("/x.mp3", "mp3");
    const std::string url = Icecast.Url("/x.mp3");
    struct Case {
        const char* plugin;
        FMOD_RESULT expected;
        const char* logged;  // what the log says of the missing part
    };
    const std::vector<Case> cases = {
        {"mpg123", FMOD_ERR_FORMAT, "MPEG-1 Layer 3 (MP3)"},  // the decoder
        {"icydemux", FMOD_ERR_FORMAT, "application/x-icy"},   // the demuxer of ICY titles
        {"soup", FMOD_ERR_INTERNAL, "no element souphttpsrc"},
        {"pulseaudio", FMOD_ERR_INTERNAL, "no element pulsesink"},
    };
    const std::string out = Icecast.Dir.Path + "/probe.out";
    for (const Case& c : cases) {
        const std::string command = std::string("VELNOR_ENGINE_WITHOUT_PLUGINS=") + c.plugin +
                                    " GST_DEBUG=velnor-engine:4 '" + ENGINE_PROBE_PATH +
                                    "' open '" + url + "' 1 >'" + out + "' 2>&1";
        EXPECT_EQ(vvtest::RunCommand(command, 30s), 0) << c.plugin << "\n" << ReadFile(out);
        const std::string log = ReadFile(out);
        EXPECT_NE(log.find("open " + url + " " + std::to_string(c.expected) + "\n"),
                  std::string::npos)
            << c.plugin << "\n"
            << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.plugin << "\n" << log;
    }
}

TEST_F(EngineE2E, ReleaseUnloadAndLoadAgainLeavesNoThreads) {
    StartSource("/x.mp3", "mp3");
    // Settle the framework's one-time threads first with a full round.
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            ASSERT_TRUE(Api.Load(ENGINE_LIBRARY_PATH)) << Api.Why;
            ASSERT_EQ(Api.Create(&System), FMOD_OK);
            ASSERT_EQ(Api.Init(System, 2, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        }
        const auto asked = Clock::now();
        ASSERT_EQ(Open(Icecast.Url("/x.mp3")), FMOD_OK) << "round " << round;
        Play();
        EXPECT_TRUE(Recorder.WaitForSound(asked, 5s)) << "round " << round;
        Api.Stop(Channel);
        EXPECT_EQ(Api.Release(System), FMOD_OK);
        System = nullptr;
        Channel = nullptr;
        Api.Unload();
        static int baseline = 0;
        // Threads end a moment after the release returns: the count is
        // taken once two polls in a row agree.
        int last = -1;
        EXPECT_TRUE(vvtest::WaitUntil(5s, [&] {
            const int now = vvtest::ThreadCount();
            const bool settled = now == last;
            last = now;
            return settled;
        }));
        if (round == 1)
            baseline = last;
        if (round == 2) {
            EXPECT_TRUE(vvtest::WaitUntil(5s, [&] { return vvtest::ThreadCount() <= baseline; }))
                << "threads left behind by a release: " << vvtest::ThreadCount() << " > "
                << baseline;
        }
    }
}

}  // namespace
