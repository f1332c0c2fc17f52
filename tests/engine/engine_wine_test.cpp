// The Windows engine (fmodex.dll, from the Windows build) against real
// servers: Icecast2 and PulseAudio are Linux programs, so this Linux test
// starts them and runs the Windows probe (windows/engine_probe.cpp) under
// wine, whose winepulse driver reaches the sound server through
// PULSE_SERVER. The probe prints a line per command; the test follows its
// output file and the null sink's recording.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/vovavi_engine.h"
#include "tests/support/certificates.h"
#include "tests/support/hostile_server.h"
#include "tests/support/loopback.h"
#include "tests/support/servers.h"

namespace {

using namespace std::chrono_literals;
using vvtest::Clock;

const std::string WindowsBuild = WINDOWS_BUILD_DIR;

// A line of the probe's output and when the test saw it.
struct Line {
    std::string Text;
    Clock::time_point SeenAt;
};

class EngineWine : public ::testing::Test {
protected:
    vvtest::Pulse Pulse;
    vvtest::Recorder Recorder;
    vvtest::Icecast Icecast;
    vvtest::TempDir Dir;
    std::vector<vvtest::Process> Sources;
    vvtest::Process Probe;
    std::vector<Line> Lines;
    size_t Read = 0;  // bytes of the output taken into Lines
    int Runs = 0;     // probes started: each writes a file of its own

    void SetUp() override {
        if (WindowsBuild.empty())
            GTEST_SKIP() << "VELNOR_WINDOWS_BUILD_DIR is empty: no Windows build to test";
        if (!std::filesystem::exists(WindowsBuild + "/engine_probe_win32.exe"))
            GTEST_SKIP() << "no engine_probe_win32.exe in " << WindowsBuild;
        ASSERT_TRUE(Pulse.Start()) << "pulseaudio did not start";
        ASSERT_TRUE(Recorder.Start(Pulse)) << "parec did not start";
        ASSERT_TRUE(Icecast.Start()) << "icecast2 did not start";
    }

    void StartSource(const std::string& mount, const std::string& codec) {
        vvtest::Process source;
        ASSERT_TRUE(vvtest::StartToneOnAir(Icecast, mount, codec, 440,
                                           Icecast.Dir.Path + "/source.log", &source))
            << mount << " never came up";
        Sources.push_back(std::move(source));
    }

    // Starts the probe with these commands; limits adds engine time limits
    // (or replaces any of the environment set here).
    void StartProbe(const std::vector<std::string>& commands,
                    const std::map<std::string, std::string>& limits = {}) {
        // wine itself, not WINE_RUN, which hands the output on only at the
        // end: the test reads each line as it comes, for its timing.
        static const bool prefixReady =
            vvtest::RunCommand("bash '" + std::filesystem::path(WINE_RUN).parent_path().string() +
                                   "/wine-prefix.sh' '" + WindowsBuild + "'",
                               180s) == 0;
        ASSERT_TRUE(prefixReady) << "no wine prefix in " << WindowsBuild;
        std::vector<std::string> argv = {"wine", WindowsBuild + "/engine_probe_win32.exe",
                                         WindowsBuild + "/fmodex.dll"};
        argv.insert(argv.end(), commands.begin(), commands.end());
        std::map<std::string, std::string> env = Pulse.ClientEnv();
        env["WINEPREFIX"] = WindowsBuild + "/wineprefix";
        env["WINEDEBUG"] = "-all";
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
        for (const auto& [name, value] : limits)
            env[name] = value;
        Lines.clear();
        Read = 0;
        ++Runs;
        Probe = vvtest::Process(argv, env, LogPath());
    }

    std::string LogPath() const { return Dir.Path + "/probe" + std::to_string(Runs) + ".log"; }

    // Takes new output lines in.
    void Follow() {
        const std::string all = vvtest::ReadFile(LogPath());
        size_t end;
        while ((end = all.find('\n', Read)) != std::string::npos) {
            std::string text = all.substr(Read, end - Read);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            Lines.push_back({text, Clock::now()});
            Read = end + 1;
        }
    }

    // The first line starting with prefix, waiting up to limit for it (or
    // until the probe ended without it).
    std::optional<Line> WaitForLine(const std::string& prefix, vvtest::Seconds limit) {
        std::optional<Line> found;
        auto look = [&] {
            Follow();
            for (const Line& line : Lines)
                if (line.Text.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    return true;
                }
            return false;
        };
        vvtest::WaitUntil(limit, [&] { return look() || (!Probe.Running() && (look(), true)); });
        return found;
    }

    // The numbers after a line's prefix.
    static std::vector<long long> Numbers(const Line& line, size_t skip) {
        std::istringstream in(line.Text);
        std::string word;
        for (size_t i = 0; i < skip; ++i)
            in >> word;
        std::vector<long long> numbers;
        long long n;
        while (in >> n)
            numbers.push_back(n);
        return numbers;
    }

    std::string Output() { return vvtest::ReadFile(LogPath()); }
};

// MP3 end to end: it plays, a volume change reaches the sink, an ICY title
// change reaches the tags (Latin-1 bytes as UTF-8), and nothing sounds after
// stop.
TEST_F(EngineWine, Mp3PlaysWithTitlesAndVolumeAndStopsSilent) {
    StartSource("/x.mp3", "mp3");
    ASSERT_TRUE(Icecast.SetTitle("/x.mp3", "First Artist - First Song"));
    StartProbe({"open",       Icecast.Url("/x.mp3"),
                "play",       "1",
                "tag",        "TITLE",
                "First Song", "20",
                "hold",       "3",
                "volume",     "0.25",
                "hold",       "3",
                "tag",        "TITLE",
                "Second",     "20",
                "show",       "TITLE",
                "show",       "ARTIST",
                "stop",       "hold",
                "3"});
    const auto opened = WaitForLine("open ", 60s);
    ASSERT_TRUE(opened) << Output();
    EXPECT_EQ(Numbers(*opened, 1).at(0), 0) << opened->Text;
    EXPECT_TRUE(Recorder.WaitForSound(opened->SeenAt - 1s, 10s)) << "no sound reached the sink";
    const auto first = WaitForLine("tag TITLE", 30s);
    ASSERT_TRUE(first) << Output();
    EXPECT_NE(first->Text.find("found"), std::string::npos) << first->Text;

    const auto quieter = WaitForLine("volume ", 30s);
    ASSERT_TRUE(quieter) << Output();
    ASSERT_TRUE(Icecast.SetTitle("/x.mp3", "Caf\xe9 - Second"));
    const auto stopped = WaitForLine("stop ", 40s);
    ASSERT_TRUE(stopped) << Output();
    const int loud = Recorder.PeakBetween(quieter->SeenAt - 2500ms, quieter->SeenAt - 500ms);
    const int soft = Recorder.PeakBetween(quieter->SeenAt + 1500ms, quieter->SeenAt + 2800ms);
    EXPECT_GT(loud, vvtest::Recorder::SoundPeak);
    EXPECT_NEAR(soft, loud / 4, loud / 10) << "volume 0.25: " << soft << " against " << loud;
    EXPECT_EQ(Output().find("tag TITLE missing"), std::string::npos) << Output();
    EXPECT_NE(Output().find("show TITLE " + std::string("5365636f6e64")), std::string::npos)
        << Output();
    EXPECT_NE(Output().find("show ARTIST 436166c3a9"), std::string::npos)
        << "Latin-1 title bytes become UTF-8: " << Output();

    ASSERT_TRUE(WaitForLine("hold", 20s));
    vvtest::WaitUntil(20s, [&] { return !Probe.Running(); });
    EXPECT_LT(Recorder.SoundShare(stopped->SeenAt + 1s, stopped->SeenAt + 2500ms), 0.02)
        << "sound after stop";
}

// Failures within their limits: a refused port at once, a server that
// accepts and never answers at the open limit, formats not played here
// with the format failure.
TEST_F(EngineWine, FailedOpensReturnTheirResultInTime) {
    vvtest::HoldingServer silent;
    StartSource("/x.opus", "opus");
    const std::string refused = "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/x.mp3";
    StartProbe({"open", refused, "open", silent.Url("/x.mp3"), "open", Icecast.Url("/x.opus")},
               {{"VELNOR_ENGINE_OPEN_MS", "2000"}});
    ASSERT_TRUE(WaitForLine("open ", 60s)) << Output();
    vvtest::WaitUntil(30s, [&] { return !Probe.Running(); });
    Follow();
    ASSERT_EQ(Lines.size(), 3u) << Output();
    struct Case {
        FMOD_RESULT Result;
        long long LongestMs;
    };
    const Case cases[] = {
        {FMOD_ERR_NET_CONNECT, 1000}, {FMOD_ERR_TIMEOUT, 2600}, {FMOD_ERR_FORMAT, 2600}};
    for (size_t i = 0; i < 3; ++i) {
        const auto numbers = Numbers(Lines[i], 1);
        ASSERT_EQ(numbers.size(), 2u) << Lines[i].Text;
        EXPECT_EQ(numbers[0], cases[i].Result) << Lines[i].Text;
        EXPECT_LE(numbers[1], cases[i].LongestMs) << Lines[i].Text;
    }
}

// A release while an open blocks on a server that never answers ends the
// open at once: the reader's wait ends on its cancel event.
TEST_F(EngineWine, ReleaseDuringABlockingOpenReturnsAtOnce) {
    vvtest::HoldingServer silent;
    StartProbe({"release-during-open", silent.Url("/x.mp3"), "1000"});
    const auto released = WaitForLine("released ", 60s);
    ASSERT_TRUE(released) << Output();
    const auto numbers = Numbers(*released, 1);
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], FMOD_ERR_UNINITIALIZED);
    EXPECT_LT(numbers[1], 100) << "ms from the release to the open's return";
    std::printf("open ended %lld ms after the release\n", numbers[1]);
}

// A non-blocking open with a play request made while it was pending
// sounds once its server answers (a second late here); one given up while
// pending, by a stop or by its release, never sounds, also after the
// server's late answer, and costs no further connection.
TEST_F(EngineWine, PendingOpenSoundsOnceItFlowsAndAGivenUpOneNever) {
    const std::string mp3 = vvtest::MakeToneMp3(Dir.Path, 10);
    ASSERT_FALSE(mp3.empty());
    vvtest::ScriptServer server(vvtest::LateMp3(mp3, 1s));
    const std::string url = server.Url("/late.mp3");
    // Played, then given up by a stop, then by the release.
    std::vector<std::string> commands = {"pending", url,    "play", "1",    "state", "PLAYING",
                                         "10",      "hold", "2",    "stop", "hold",  "1.5"};
    const std::vector<std::string> givenUp = {"pending", url, "play", "1", "hold", "0.3"};
    for (const std::vector<std::string>& end :
         {std::vector<std::string>{"stop", "state", "ERROR", "1", "hold", "2"},
          std::vector<std::string>{"release-sound", "hold", "2"}}) {
        commands.insert(commands.end(), givenUp.begin(), givenUp.end());
        commands.insert(commands.end(), end.begin(), end.end());
    }
    StartProbe(commands);
    const auto pending = WaitForLine("pending ", 60s);
    ASSERT_TRUE(pending) << Output();
    const auto numbers = Numbers(*pending, 1);
    ASSERT_EQ(numbers.size(), 2u) << pending->Text;
    EXPECT_EQ(numbers[0], FMOD_OK);
    EXPECT_LT(numbers[1], 300) << "ms the non-blocking open took";
    const auto playing = WaitForLine("state PLAYING", 15s);
    ASSERT_TRUE(playing) << Output();
    const auto asked = pending->SeenAt - std::chrono::milliseconds(numbers[1]);
    ASSERT_TRUE(Recorder.WaitForSound(asked, 10s)) << "the pending open never sounded";
    EXPECT_GT(vvtest::Seconds(*Recorder.FirstSoundAfter(asked) - asked).count(), 0.9)
        << "sound before the server answered";
    ASSERT_TRUE(vvtest::WaitUntil(40s, [&] { return !Probe.Running(); })) << Output();
    Follow();
    // The two given-up opens: from each "pending" line to the end of its hold.
    std::vector<Clock::time_point> starts;
    for (const Line& line : Lines)
        if (line.Text.rfind("pending ", 0) == 0)
            starts.push_back(line.SeenAt);
    ASSERT_EQ(starts.size(), 3u) << Output();
    EXPECT_NE(Output().find("state ERROR "), std::string::npos) << "a stop gives the open up";
    EXPECT_NE(Output().find("release-sound 0 "), std::string::npos) << Output();
    EXPECT_EQ(Recorder.PeakBetween(starts[1] - 200ms, Lines.back().SeenAt), 0)
        << "a given-up open sounded";
    EXPECT_EQ(server.Arrivals().size(), 3u) << "connections: one for each open";
}

// A playing stream that drops is reported RECONNECTING from the drop until
// audio flows again: the server sends three seconds and closes, and its
// next connection answers only after 1.5 s.
TEST_F(EngineWine, ReconnectingIsReportedFromTheDropUntilAudioFlows) {
    const std::string mp3 = vvtest::MakeToneMp3(Dir.Path, 10);
    ASSERT_FALSE(mp3.empty());
    vvtest::ScriptServer server(vvtest::DroppingMp3(mp3, 3 * vvtest::Mp3BytesPerSecond, 1500ms));
    StartProbe({"open", server.Url("/drops.mp3"), "play", "1", "state", "PLAYING", "1", "state",
                "RECONNECTING", "10", "state", "PLAYING", "10", "hold", "2", "stop"},
               {{"VELNOR_ENGINE_RETRY_MS", "200"}});
    const auto opened = WaitForLine("open ", 60s);
    ASSERT_TRUE(opened) << Output();
    EXPECT_EQ(Numbers(*opened, 1).at(0), FMOD_OK);
    ASSERT_TRUE(vvtest::WaitUntil(40s, [&] { return !Probe.Running(); })) << Output();
    Follow();
    std::vector<const Line*> states;
    for (const Line& line : Lines)
        if (line.Text.rfind("state ", 0) == 0)
            states.push_back(&line);
    ASSERT_EQ(states.size(), 3u) << Output();
    for (const Line* line : states)
        EXPECT_EQ(line->Text.find("missing"), std::string::npos) << Output();
    const auto arrivals = server.Arrivals();
    ASSERT_GE(arrivals.size(), 2u);
    // Reported after the first connection ended, cleared after the next
    // one's late answer.
    EXPECT_GT(states[1]->SeenAt, arrivals[0]);
    EXPECT_GT(vvtest::Seconds(states[2]->SeenAt - arrivals.back()).count(), 1.3);
    EXPECT_TRUE(Recorder.WaitForSound(states[2]->SeenAt - 500ms, 3s))
        << "no sound once audio flowed again";
}

// The source goes off the air and comes back: the stream is heard again
// within 2 s of the source's start, having been tried about once a second
// meanwhile (the relay before Icecast counts the tries), with the engine's
// own limits. The listener plays on for what Icecast's burst on connect
// keeps it behind the source (up to 4 s).
TEST_F(EngineWine, SoundIsBackWithinTwoSecondsOfTheSourcesReturn) {
    StartSource("/x.mp3", "mp3");
    vvtest::CountingRelay relay(Icecast.Port);
    const std::vector<double> outages = vvtest::OutagesToTest();
    double holdSeconds = 10;
    for (const double outage : outages)
        holdSeconds += outage + 15;
    StartProbe(
        {"open", relay.Url("/x.mp3"), "play", "1", "hold", std::to_string(holdSeconds), "stop"});
    const auto opened = WaitForLine("open ", 60s);
    ASSERT_TRUE(opened) << Output();
    ASSERT_TRUE(Recorder.WaitForSound(opened->SeenAt - 1s, 10s));
    std::this_thread::sleep_for(2s);
    for (const double outage : outages) {
        SCOPED_TRACE(std::to_string(outage) + " s off the air");
        const auto stopped = Clock::now();
        const int before = relay.Connections;
        Sources.clear();
        ASSERT_TRUE(vvtest::WaitUntil(10s, [&] {
            return Recorder.SoundShare(Clock::now() - 500ms, Clock::now()) < 0.05;
        })) << "still sounding after the source went";
        std::this_thread::sleep_until(stopped + vvtest::Seconds(outage));
        const auto restarted = Clock::now();
        const int tries = relay.Connections - before;
        StartSource("/x.mp3", "mp3");
        EXPECT_EQ(vvtest::JudgeComeback(Recorder, restarted, outage, tries), "");
        if (outage != outages.back())
            std::this_thread::sleep_for(6s);  // steady audio ends the outage
    }
}

// Ogg Vorbis, and a chained Ogg stream that starts a new logical stream at
// each track: the sound goes on across the tracks and the new stream's
// comments become the tags.
TEST_F(EngineWine, OggVorbisPlaysAcrossChainedTracks) {
    StartSource("/x.ogg", "vorbis");
    StartProbe({"open", Icecast.Url("/x.ogg"), "play", "1", "hold", "2", "stop"});
    auto opened = WaitForLine("open ", 60s);
    ASSERT_TRUE(opened) << Output();
    EXPECT_EQ(Numbers(*opened, 1).at(0), 0) << opened->Text;
    EXPECT_TRUE(Recorder.WaitForSound(opened->SeenAt - 1s, 10s)) << "no Vorbis sound";
    ASSERT_TRUE(vvtest::WaitUntil(30s, [&] { return !Probe.Running(); }));

    const std::string file = vvtest::MakeChainedOgg(Icecast.Dir.Path, 8, 3);
    Sources.push_back(
        vvtest::StartFileSource(Icecast, "/chain.ogg", file, 24.0, "application/ogg"));
    ASSERT_TRUE(Icecast.WaitForMount("/chain.ogg", 10s));
    StartProbe({"open", Icecast.Url("/chain.ogg"), "play", "1", "show", "TITLE", "hold", "10",
                "show", "TITLE", "show", "ARTIST", "stop"});
    opened = WaitForLine("open ", 60s);
    ASSERT_TRUE(opened) << Output();
    ASSERT_TRUE(Recorder.WaitForSound(opened->SeenAt - 1s, 10s)) << "no chained Ogg sound";
    const auto from = Clock::now() + 500ms;
    const auto stopped = WaitForLine("stop ", 40s);
    ASSERT_TRUE(stopped) << Output();
    // Every change of track (one each 3 s) must leave the sound going, also
    // on a busy machine: no drop-out a listener would hear.
    const auto to = stopped->SeenAt - 500ms;
    EXPECT_GT(Recorder.SoundShare(from, to), 0.98);
    const auto silences = Recorder.Silences(from, to, 50ms);
    EXPECT_TRUE(silences.empty()) << "silences: " << vvtest::DescribeSilences(silences) << "\n"
                                  << Output();
    Follow();
    std::vector<std::string> titles;
    for (const Line& line : Lines)
        if (line.Text.rfind("show TITLE ", 0) == 0)
            titles.push_back(line.Text.substr(11));
    ASSERT_EQ(titles.size(), 2u) << Output();
    EXPECT_EQ(titles[0].rfind("547261636b20", 0), 0u) << "a title \"Track N\": " << Output();
    EXPECT_NE(titles[0], titles[1]) << "tags did not follow the new track: " << Output();
    EXPECT_NE(Output().find("show ARTIST 417274697374"), std::string::npos) << Output();
}

// Real streams of every usual rate and channel count play (each sent whole
// at once, as a stream without a length), the same files as the Linux
// engine's (engine_e2e_test.cpp): the limits on what a header may say leave
// them all in. Streams of more than two channels play their first two.
// Wine's Media Foundation AAC decoder offers no output type for 6 channels
// (MF_E_INVALIDMEDIATYPE, with or without this engine's limits): AAC of
// more than two channels is left out here.
TEST_F(EngineWine, EveryUsualRateAndChannelCountPlays) {
    std::vector<vvtest::ToneFile> files = vvtest::MakeToneFiles(Dir.Path, 2.0);
    files.erase(std::remove_if(
                    files.begin(), files.end(),
                    [](const vvtest::ToneFile& f) { return f.Codec == "aac" && f.Channels > 2; }),
                files.end());
    vvtest::LoopbackServer server(vvtest::ServeToneFiles(files));
    std::vector<std::string> commands;
    for (const vvtest::ToneFile& file : files) {
        ASSERT_FALSE(file.Bytes.empty()) << "ffmpeg made no " << file.Path;
        commands.insert(commands.end(),
                        {"open", server.Url(file.Path), "play", "1", "hold", "1.5", "stop"});
    }
    StartProbe(commands);
    // Each file's lines as they come, so the sink's recording can be set
    // beside them.
    const auto nth = [&](const std::string& prefix, size_t n) {
        std::optional<Line> found;
        vvtest::WaitUntil(30s, [&] {
            Follow();
            size_t seen = 0;
            for (const Line& line : Lines)
                if (line.Text.rfind(prefix, 0) == 0 && seen++ == n)
                    found = line;
            return found.has_value() || !Probe.Running();
        });
        return found;
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const auto opened = nth("open ", i);
        ASSERT_TRUE(opened) << files[i].Path << "\n" << Output();
        EXPECT_EQ(Numbers(*opened, 1).at(0), FMOD_OK) << files[i].Path;
        const auto stopped = nth("stop ", i);
        ASSERT_TRUE(stopped) << files[i].Path << "\n" << Output();
        EXPECT_GT(Recorder.SoundShare(opened->SeenAt, stopped->SeenAt), 0.3) << files[i].Path;
    }
}

// A playlist (by its name, or only by its content) opens its first entry
// that plays; one with no entry fails as not found.
TEST_F(EngineWine, PlaylistsOpenTheirFirstPlayableEntry) {
    StartSource("/x.mp3", "mp3");
    const std::string dead = "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/gone.mp3";
    const std::string live = Icecast.Url("/x.mp3");
    vvtest::WriteFile(Icecast.WebRoot() + "/station.pls",
                      "[playlist]\r\nNumberOfEntries=2\r\nFile1=" + dead + "\r\nFile2=" + live +
                          "\r\nVersion=2\r\n");
    vvtest::WriteFile(Icecast.WebRoot() + "/listen.txt", "#EXTM3U\n" + dead + "\n" + live + "\n");
    vvtest::WriteFile(Icecast.WebRoot() + "/empty.pls", "[playlist]\nNumberOfEntries=0\n");
    StartProbe({"open", Icecast.Url("/station.pls"), "play", "1", "hold", "5", "open",
                Icecast.Url("/listen.txt"), "open", Icecast.Url("/empty.pls")});
    const auto opened = WaitForLine("open ", 60s);
    ASSERT_TRUE(opened) << Output();
    EXPECT_TRUE(Recorder.WaitForSound(opened->SeenAt - 1s, 10s)) << "no sound from the playlist";
    ASSERT_TRUE(vvtest::WaitUntil(60s, [&] { return !Probe.Running(); }));
    Follow();
    std::vector<long long> results;
    for (const Line& line : Lines)
        if (line.Text.rfind("open ", 0) == 0)
            results.push_back(Numbers(line, 1).at(0));
    EXPECT_EQ(results, (std::vector<long long>{FMOD_OK, FMOD_OK, FMOD_ERR_FILE_NOTFOUND}))
        << Output();
}

// The sound goes out through WASAPI in shared mode, and through waveOut
// when WASAPI is refused; either way it reaches the sink, the engine's log
// says which output opened (and why WASAPI was not had), and a stop is
// quick and leaves the sink silent. The WASAPI run loses its device once,
// after a second of sound: the stream is made again and plays on. wine
// shows the log with +debugstr.
TEST_F(EngineWine, OutputIsWasapiWithWaveOutAsTheFallBack) {
    StartSource("/x.mp3", "mp3");
    struct Case {
        const char* Test;  // VELNOR_ENGINE_OUTPUT
        std::vector<std::string> Logged;
    } const cases[] = {
        {"lose-device",
         {"velnor-engine: audio output: WASAPI shared mode",
          "velnor-engine: audio output: the device went away; opening the default device again",
          "velnor-engine: audio output: WASAPI shared mode"}},
        {"waveout",
         {"velnor-engine: audio output: waveOut, 44100 Hz, 2 channels (WASAPI not used: refused "
          "by VELNOR_ENGINE_OUTPUT=waveout)"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Test);
        StartProbe({"open", Icecast.Url("/x.mp3"), "play", "1", "hold", "3", "stop", "hold", "3"},
                   {{"WINEDEBUG", "-all,+debugstr"}, {"VELNOR_ENGINE_OUTPUT", test.Test}});
        const auto opened = WaitForLine("open ", 60s);
        ASSERT_TRUE(opened) << Output();
        EXPECT_EQ(Numbers(*opened, 1).at(0), 0) << opened->Text;
        EXPECT_TRUE(Recorder.WaitForSound(opened->SeenAt - 1s, 10s)) << "no sound reached the sink";
        const auto stopped = WaitForLine("stop ", 30s);
        ASSERT_TRUE(stopped) << Output();
        // The lost device's second is over by then: the sound went on.
        EXPECT_GT(Recorder.SoundShare(stopped->SeenAt - 1500ms, stopped->SeenAt - 300ms), 0.9)
            << "the sound broke off";
        ASSERT_TRUE(vvtest::WaitUntil(30s, [&] { return !Probe.Running(); })) << Output();
        size_t at = 0;
        for (const std::string& logged : test.Logged) {
            at = Output().find(logged, at);
            ASSERT_NE(at, std::string::npos) << logged << " missing in: " << Output();
            at += logged.size();
        }
        std::istringstream log(Output());
        for (std::string line; std::getline(log, line);)
            if (line.find("velnor-engine: ") != std::string::npos)
                std::printf("%s\n", line.c_str());
        const auto numbers = Numbers(*stopped, 1);
        ASSERT_EQ(numbers.size(), 3u) << stopped->Text;
        EXPECT_LT(numbers[2], 200) << "ms the stop took";
        std::printf("%s: the stop took %lld ms\n", test.Test, numbers[2]);
        EXPECT_LT(Recorder.SoundShare(stopped->SeenAt + 1s, stopped->SeenAt + 2500ms), 0.02)
            << "sound after stop";
    }
}

// AAC in ADTS through the Media Foundation decoder: a mount typed audio/aac
// (stereo, 44.1 kHz), and one whose type says nothing (mono, 48 kHz) found by
// its sync words. Both play; the figures printed are the open's time, which
// ends at the first decoded audio, and the time to the sink. Then a decoder
// that can't be made.
TEST_F(EngineWine, AacPlaysByTypeAndBySyncWords) {
    StartSource("/x.aac", "aac");
    const std::string file = Icecast.Dir.Path + "/mono.aac";
    ASSERT_EQ(vvtest::RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                 "sine=frequency=660:sample_rate=48000:duration=30 -ac 1 -c:a aac "
                                 "-b:a 64k -f adts '" +
                                     file + "'",
                                 60s),
              0);
    Sources.push_back(
        vvtest::StartFileSource(Icecast, "/typeless", file, 30.0, "application/octet-stream"));
    ASSERT_TRUE(Icecast.WaitForMount("/typeless", 10s));
    StartProbe({"open", Icecast.Url("/x.aac"), "play", "1", "hold", "3", "stop", "open",
                Icecast.Url("/typeless"), "play", "1", "hold", "3", "stop"});
    for (int i = 0; i < 2; ++i) {
        std::optional<Line> opened;
        ASSERT_TRUE(vvtest::WaitUntil(60s, [&] {
            Follow();
            int seen = 0;
            for (const Line& line : Lines)
                if (line.Text.rfind("open ", 0) == 0 && seen++ == i)
                    opened = line;
            return opened.has_value() || !Probe.Running();
        }));
        ASSERT_TRUE(opened) << Output();
        const auto numbers = Numbers(*opened, 1);
        ASSERT_EQ(numbers.size(), 2u) << opened->Text;
        EXPECT_EQ(numbers[0], FMOD_OK) << opened->Text;
        const auto asked = opened->SeenAt - std::chrono::milliseconds(numbers[1]);
        ASSERT_TRUE(Recorder.WaitForSound(asked, 10s)) << "no AAC sound, open " << i;
        const auto sounded = *Recorder.FirstSoundAfter(asked);
        std::printf(
            "AAC open %d: first decoded audio after %lld ms, at the sink after %lld ms\n", i,
            numbers[1],
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(sounded - asked).count()));
    }
    ASSERT_TRUE(vvtest::WaitUntil(30s, [&] { return !Probe.Running(); }));
    Follow();
    const auto stopped = std::count_if(Lines.begin(), Lines.end(), [](const Line& line) {
        return line.Text.rfind("stop 0 ", 0) == 0;
    });
    EXPECT_EQ(stopped, 2) << Output();

    // Without wine's Media Foundation decoders (winegstreamer) the decoder
    // can't be made: the open fails with the format result and says why.
    std::map<std::string, std::string> env = Pulse.ClientEnv();
    env["WINEPREFIX"] = WindowsBuild + "/wineprefix";
    env["WINEDEBUG"] = "-all,+debugstr";
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d;winegstreamer=d";
    Lines.clear();
    Read = 0;
    ++Runs;
    Probe = vvtest::Process({"wine", WindowsBuild + "/engine_probe_win32.exe",
                             WindowsBuild + "/fmodex.dll", "open", Icecast.Url("/x.aac")},
                            env, LogPath());
    const auto failed = WaitForLine("open ", 60s);
    ASSERT_TRUE(failed) << Output();
    EXPECT_EQ(Numbers(*failed, 1).at(0), FMOD_ERR_FORMAT) << failed->Text;
    EXPECT_NE(Output().find("creating the Media Foundation AAC decoder failed"), std::string::npos)
        << Output();
}

// Streams made to hurt a player (tests/support/hostile_server.h), the same
// as the Linux engine's (engine_e2e_test.cpp): headers whose fields would
// size memory (a sparse codebook of 0xFFFFFF entries once left 1.9 MB per
// failed open, a comment of 0x7FFFFFF0 bytes made 2 GB), say a rate or
// channels the engine does not play, or a packet that never ends fail the
// open with the format result in time; the lying comment alone is dropped
// and its stream plays (the Linux engine refuses that header). A stream
// that plays and then lies at a chain's boundary, or stops inside an ICY
// metadata block (which once held the reader for good), reconnects (a 2 s
// watchdog here). Their memory is measured by bench/engines/hostile_memory.
TEST_F(EngineWine, HostileStreamsFailOrReconnectWithinBounds) {
    vvtest::HostileServer server;
    ASSERT_TRUE(server.Ready()) << "ffmpeg made no streams";
    struct Case {
        const char* Path;
        FMOD_RESULT Open;
        const char* Seconds;  // when it plays: how long
        size_t Connections;   // ... and the connections by then
    };
    const Case cases[] = {
        {"/sparse.ogg", FMOD_ERR_FORMAT, "", 0},   {"/oversubscribed.ogg", FMOD_ERR_FORMAT, "", 0},
        {"/comment.ogg", FMOD_OK, "1", 1},         {"/rate.ogg", FMOD_ERR_FORMAT, "", 0},
        {"/channels.ogg", FMOD_ERR_FORMAT, "", 0}, {"/endless.ogg", FMOD_ERR_FORMAT, "", 0},
        {"/chain.ogg", FMOD_OK, "5", 2},           {"/stall.mp3", FMOD_OK, "6", 2},
    };
    std::vector<std::string> commands;
    for (const Case& c : cases) {
        commands.insert(commands.end(), {"open", server.Url(c.Path)});
        if (c.Open == FMOD_OK)
            commands.insert(commands.end(), {"play", "1", "hold", c.Seconds, "stop"});
    }
    commands.insert(commands.end(), {"open", server.Url("/tone.ogg"), "play", "1", "hold", "2"});
    StartProbe(commands, {{"VELNOR_ENGINE_OPEN_MS", "4000"},
                          {"VELNOR_ENGINE_WATCHDOG_MS", "2000"},
                          {"VELNOR_ENGINE_RETRY_MS", "200"}});
    ASSERT_TRUE(vvtest::WaitUntil(150s, [&] { return !Probe.Running(); })) << Output();
    Follow();
    std::vector<Line> opens;
    for (const Line& line : Lines)
        if (line.Text.rfind("open ", 0) == 0)
            opens.push_back(line);
    ASSERT_EQ(opens.size(), std::size(cases) + 1) << Output();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto numbers = Numbers(opens[i], 1);
        ASSERT_EQ(numbers.size(), 2u) << opens[i].Text;
        EXPECT_EQ(numbers[0], c.Open) << c.Path;
        EXPECT_LT(numbers[1], 5000) << c.Path << ": ms the open took";
        if (c.Open == FMOD_OK) {
            EXPECT_GE(server.Connections(c.Path), c.Connections) << c.Path;
        }
    }
    // The packet that never ends is let go of once it passes what is held.
    EXPECT_LT(server.Sent("/endless.ogg"), size_t{64} << 20);
    EXPECT_EQ(Numbers(opens.back(), 1).at(0), FMOD_OK) << "no real stream after the hostile ones";
    EXPECT_TRUE(Recorder.WaitForSound(opens.back().SeenAt - 1s, 5s))
        << "no sound after the hostile streams";
}

// https end to end, in one wine start: TLS fronts (socat) before Icecast2,
// a redirecting server and a server that holds its stream. With the test
// CA trusted, the mount plays with its ICY title, also after redirects
// http -> https -> https and https -> http and from an https playlist; a stop and a release during
// an https read return at once; a self-signed certificate, one for another host and an expired one
// are refused as connection failures, the log naming the certificate's fault.
TEST_F(EngineWine, HttpsPlaysWithTitlesAndRefusesBadCertificates) {
    if (vvtest::RunCommand("command -v socat >/dev/null && command -v openssl >/dev/null", 5s) != 0)
        GTEST_SKIP() << "socat or openssl is not installed (tools/install-deps.sh installs them)";
    const std::string dir = Dir.Path;
    // The host by its DNS name (wine refuses certificates for an IP name).
    // The CA has a name of its own: wine's chain engine picks a root by its
    // name, and an earlier run's CA may still be in the store when its
    // probe was cut.
    ASSERT_TRUE(vvtest::MakeTestCertificates(
        dir, "DNS:localhost",
        "Velnor engine test CA " + std::filesystem::path(dir).filename().string()))
        << vvtest::ReadFile(dir + "/openssl.log");
    StartSource("/x.mp3", "mp3");
    ASSERT_TRUE(Icecast.SetTitle("/x.mp3", "First Artist - First Song"));
    vvtest::HoldingServer held("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nabc");
    std::map<std::string, std::string> urls;  // front name -> https://localhost:port
    auto front = [&](const std::string& name, const std::string& cert, int backend) {
        vvtest::Process process;
        const int port = vvtest::StartTlsFront(dir + "/" + cert, backend, &process);
        Sources.push_back(std::move(process));
        urls[name] = "https://localhost:" + std::to_string(port);
        return port != 0;
    };
    vvtest::ScriptServer redirects(
        [&](vvtest::ScriptServer& self, int, const std::string& request, int client) {
            const std::string to =
                request.find(" /a ") != std::string::npos   ? urls.at("redirects") + "/b"
                : request.find(" /b ") != std::string::npos ? urls.at("trusted") + "/x.mp3"
                                                            : Icecast.Url("/x.mp3");
            self.Send(client, "HTTP/1.0 302 Found\r\nLocation: " + to + "\r\n\r\n");
        });
    const std::string redirectsUrl = redirects.Url("");
    for (const auto& [name, cert, backend] : std::vector<std::tuple<std::string, std::string, int>>{
             {"trusted", "trusted", Icecast.Port},
             {"selfsigned", "selfsigned", Icecast.Port},
             {"wronghost", "wronghost", Icecast.Port},
             {"expired", "expired", Icecast.Port},
             {"held", "trusted", held.Port},
             {"redirects", "trusted", std::stoi(redirectsUrl.substr(redirectsUrl.rfind(':') + 1))}})
        ASSERT_TRUE(front(name, cert, backend)) << name << " front did not start";

    // A playlist fetched over https whose entry is https too.
    vvtest::WriteFile(
        Icecast.WebRoot() + "/https.pls",
        "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + urls["trusted"] + "/x.mp3\r\nVersion=2\r\n");
    // Certificates refused, and what the log must say of each.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {urls["selfsigned"] + "/x.mp3", "its chain ends in a root that is not trusted"},
        {urls["wronghost"] + "/x.mp3", "it does not name the host localhost"},
        {urls["expired"] + "/x.mp3", "it is expired"}};
    std::vector<std::string> commands = {"logs",
                                         "trust",
                                         dir + "/ca.pem",
                                         "open",
                                         urls["trusted"] + "/x.mp3",
                                         "play",
                                         "1",
                                         "tag",
                                         "TITLE",
                                         "First Song",
                                         "20",
                                         "hold",
                                         "1",
                                         "stop",
                                         "open",
                                         redirects.Url("/a"),
                                         "open",
                                         urls["redirects"] + "/c",
                                         "open",
                                         urls["trusted"] + "/https.pls"};
    for (const auto& [url, why] : refused)
        commands.insert(commands.end(), {"open", url});
    commands.insert(commands.end(), {"release-during-open", urls["held"] + "/x.mp3", "1500",
                                     "forget", dir + "/ca.pem"});
    StartProbe(commands);
    const auto opened = WaitForLine("open ", 60s);
    ASSERT_TRUE(opened) << Output();
    ASSERT_EQ(Numbers(*opened, 1).at(0), FMOD_OK) << Output();
    EXPECT_TRUE(Recorder.WaitForSound(opened->SeenAt - 1s, 10s)) << "no sound over https";
    ASSERT_TRUE(WaitForLine("forget ", 90s)) << Output();
    Follow();

    std::vector<long long> opens;
    for (const Line& line : Lines)
        if (line.Text.rfind("open ", 0) == 0)
            opens.push_back(Numbers(line, 1).at(0));
    std::vector<long long> expected = {FMOD_OK, FMOD_OK, FMOD_OK, FMOD_OK};
    expected.resize(expected.size() + refused.size(), FMOD_ERR_NET_CONNECT);
    EXPECT_EQ(opens, expected)
        << "trusted, http -> https -> https, https -> http, a playlist, then the refused ones:\n"
        << Output();
    const std::string out = Output();
    EXPECT_NE(out.find("trust 1"), std::string::npos) << out;
    EXPECT_NE(out.find("tag TITLE found"), std::string::npos) << "no ICY title over https: " << out;
    for (const auto& [url, why] : refused)
        EXPECT_NE(out.find("log velnor-engine: " + url + ": certificate refused: " + why),
                  std::string::npos)
            << out;

    const auto stopped = WaitForLine("stop ", 1s);
    ASSERT_TRUE(stopped) << out;
    const auto stop = Numbers(*stopped, 1);
    ASSERT_EQ(stop.size(), 3u) << stopped->Text;
    EXPECT_EQ(stop[0], FMOD_OK);
    // The stop also closes the audio device, which takes longer on a busy
    // machine: the read's own end is the release's figure below.
    EXPECT_LT(stop[2], 500) << "ms the stop of an https stream took";
    const auto released = WaitForLine("released ", 1s);
    ASSERT_TRUE(released) << out;
    const auto release = Numbers(*released, 1);
    ASSERT_EQ(release.size(), 2u) << released->Text;
    EXPECT_EQ(release[0], FMOD_ERR_UNINITIALIZED);
    EXPECT_LT(release[1], 100) << "ms from the release to the end of an https read";
    std::printf("https: stop took %lld ms, a read ended %lld ms after the release\n", stop[2],
                release[1]);
}

// A server that asks to renegotiate TLS (TLS 1.2; openssl s_server's "r"
// command sends the request) gets the connection ended instead: the
// certificate would not be checked again after a second handshake. The
// engine says why and reconnects. s_server relays what the test writes to
// its input: the answer's head, then whole MP3 frames (a write that starts
// with a command letter would be taken for a command).
TEST_F(EngineWine, TlsRenegotiationEndsTheConnection) {
    if (vvtest::RunCommand("command -v openssl >/dev/null", 5s) != 0)
        GTEST_SKIP() << "openssl is not installed (tools/install-deps.sh installs it)";
    const std::string dir = Dir.Path;
    ASSERT_TRUE(vvtest::MakeTestCertificates(
        dir, "DNS:localhost",
        "Velnor renegotiation test CA " + std::filesystem::path(dir).filename().string()))
        << vvtest::ReadFile(dir + "/openssl.log");
    const std::string mp3File = dir + "/tone.mp3";
    ASSERT_EQ(vvtest::RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                 "sine=frequency=440:sample_rate=44100:duration=10 -ac 2 -c:a "
                                 "libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 '" +
                                     mp3File + "'",
                                 60s),
              0);
    const std::string mp3 = vvtest::ReadFile(mp3File);
    const std::string input = dir + "/s_server.in";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    const int port = vvtest::FreePort();
    const std::string serverLog = dir + "/s_server.log";
    vvtest::Process server(
        {"sh", "-c",
         "exec openssl s_server -tls1_2 -accept " + std::to_string(port) + " -cert '" + dir +
             "/trusted.pem' -key '" + dir + "/trusted.key' < '" + input + "'"},
        {}, serverLog);
    // Held open for as long as the server runs: its input's end would end it.
    const int feed = open(input.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const auto write = [&](const std::string& bytes) {
        return ::write(feed, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    };
    const std::string url = "https://localhost:" + std::to_string(port) + "/x.mp3";
    StartProbe({"logs", "trust", dir + "/ca.pem", "open", url, "play", "1", "hold", "6", "stop",
                "forget", dir + "/ca.pem"},
               {{"WINEDEBUG", "-all,+debugstr"},
                {"VELNOR_ENGINE_RETRY_MS", "200"},
                {"VELNOR_ENGINE_WATCHDOG_MS", "3000"}});
    const auto requests = [&] {
        const std::string log = vvtest::ReadFile(serverLog);
        size_t count = 0;
        for (size_t at = log.find("GET /x.mp3"); at != std::string::npos;
             at = log.find("GET /x.mp3", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(vvtest::WaitUntil(60s, [&] { return requests() >= 1; }))
        << vvtest::ReadFile(serverLog) << Output();
    ASSERT_TRUE(write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"));
    // Three seconds of frames (417 or 418 bytes at 128 kbit/s, 44.1 kHz),
    // each a write of its own, the first second at once.
    size_t at = 0;
    for (int frame = 0; frame < 115 && at + 4 <= mp3.size(); ++frame) {
        const size_t length = 417 + ((static_cast<unsigned char>(mp3[at + 2]) >> 1) & 1);
        ASSERT_TRUE(write(mp3.substr(at, length)));
        at += length;
        std::this_thread::sleep_for(frame < 38 ? 2ms : 20ms);
    }
    ASSERT_TRUE(WaitForLine("play ", 30s)) << Output();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(write("r\n"));
    const std::string refused =
        "log velnor-engine: " + url + ": the server asked to renegotiate TLS: refused";
    EXPECT_TRUE(vvtest::WaitUntil(10s,
                                  [&] {
                                      Follow();
                                      return Output().find(refused) != std::string::npos;
                                  }))
        << Output() << vvtest::ReadFile(serverLog);
    EXPECT_TRUE(vvtest::WaitUntil(10s, [&] { return requests() >= 2; }))
        << "no reconnect after the refusal\n"
        << vvtest::ReadFile(serverLog);
    ASSERT_TRUE(WaitForLine("forget ", 30s)) << Output();
    close(feed);
}

}  // namespace
