// The Windows player playing radio under wine with the real engine: the
// player and fmodex.dll of the Windows build in a folder of their own,
// Icecast2 serving the catalogue and two stations (MP3 with an ICY title,
// Ogg Vorbis with its title in the stream's comments), PulseAudio with a
// null sink whose monitor is recorded (wine's sound driver reaches it
// through PULSE_SERVER), and a virtual X display with no window manager.
// Everything is seen from outside: the sound at the sink, the display
// panel read off the screen, the exit code. Skipped, saying why, when no
// Windows build is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/catalogue.h"
#include "tests/support/desktop.h"
#include "tests/support/servers.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vvtest::Clock;
using vvtest::ReadFile;
using vvtest::Seconds;

const std::string WindowsBuild = WINDOWS_BUILD_DIR;
const std::string PrefixFolder = WINE_PREFIX_FOLDER;
const std::string PlayerName = "VELNOR_VOVAVI_VEDIRavod.exe";

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

class WinePlaying : public ::testing::Test {
protected:
    void SetUp() override {
        if (WindowsBuild.empty())
            GTEST_SKIP() << "VELNOR_WINDOWS_BUILD_DIR is empty: no Windows build to test";
        for (const char* file : {"VELNOR_VOVAVI_VEDIRavod.exe", "fmodex.dll"})
            if (!fs::exists(WindowsBuild + "/" + file))
                GTEST_SKIP() << "no " << file << " in " << WindowsBuild;
        // A prefix of this test's own: its server is ended before and after
        // each run, and wine's desktop process with it, which belongs to
        // the display it was started on.
        ASSERT_EQ(
            vvtest::RunCommand(
                "bash " + Quoted(fs::path(WINE_RUN).parent_path().string() + "/wine-prefix.sh") +
                    " " + Quoted(PrefixFolder),
                300s),
            0)
            << "no wine prefix made in " << PrefixFolder;
        EndWine();
        ASSERT_TRUE(pulse.Start()) << "pulseaudio did not start";
        ASSERT_TRUE(recorder.Start(pulse)) << "parec did not start";
        ASSERT_TRUE(icecast.Start()) << "icecast2 did not start";
        ASSERT_TRUE(x.Running()) << "Xvfb did not start";
        desktop.Display = x.display;
        desktop.Folder = dir.Path;
        fs::create_directories(bin);
        fs::copy_file(WindowsBuild + "/" + PlayerName, bin + "/" + PlayerName);
        fs::copy_file(WindowsBuild + "/fmodex.dll", bin + "/fmodex.dll");
    }

    void TearDown() override {
        if (HasFailure())
            std::cerr << "player:\n"
                      << ReadFile(dir.Path + "/player.log") << "icecast:\n"
                      << ReadFile(icecast.Dir.Path + "/log/error.log");
        player.Stop();
        if (!WindowsBuild.empty())
            EndWine();
        sources.clear();
        recorder.Stop();
    }

    void EndWine() {
        vvtest::RunCommand("WINEPREFIX=" + Quoted(PrefixFolder + "/wineprefix") +
                               " wineserver -k > /dev/null 2>&1",
                           30s);
    }

    void StartMp3Station(const std::string& mount) {
        vvtest::Process source;
        ASSERT_TRUE(
            vvtest::StartToneOnAir(icecast, mount, "mp3", 440, dir.Path + "/source.log", &source))
            << mount << " never came up";
        sources.push_back(std::move(source));
    }

    // An Ogg Vorbis file of one tone whose comments name the song, sent to
    // the mount at its own pace.
    void StartOggStation(const std::string& mount, const std::string& artist,
                         const std::string& title) {
        const std::string file = dir.Path + "/station.ogg";
        ASSERT_EQ(vvtest::RunCommand(
                      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                      "sine=frequency=550:sample_rate=44100:duration=240 -ac 2 -c:a libvorbis "
                      "-b:a 64k -metadata ARTIST=" +
                          Quoted(artist) + " -metadata TITLE=" + Quoted(title) + " " + Quoted(file),
                      60s),
                  0);
        sources.push_back(vvtest::StartFileSource(icecast, mount, file, 240.0, "application/ogg"));
        ASSERT_TRUE(icecast.WaitForMount(mount, 10s)) << mount << " never came up";
    }

    // Starts the player under wine in a fresh folder whose settings keep
    // this station as the last one, and waits for its window.
    void StartPlayer(const std::string& last,
                     const std::map<std::string, std::string>& engineLimits = {}) {
        work = dir.Path + "/work" + std::to_string(++starts);
        fs::create_directories(work);
        vvtest::WriteFile(work + "/user_radio.rqt",
                          vvtest::SettingsMark + "[USERPREF]\r\nLAST=" + last +
                              "\r\nPLAN=0\r\nWX=" + std::to_string(Left) +
                              "\r\nWY=" + std::to_string(Top) + "\r\nVOL=0.75\r\nLNG=US\r\n");
        std::map<std::string, std::string> env = pulse.ClientEnv();
        env["DISPLAY"] = x.display;
        env["WINEPREFIX"] = PrefixFolder + "/wineprefix";
        env["WINEDEBUG"] = "-all";
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
        env["VELNOR_CATALOGUE_SERVER"] = icecast.Url("");
        env.insert(engineLimits.begin(), engineLimits.end());
        player = vvtest::Process({"timeout", "240", "wine", bin + "/" + PlayerName}, env,
                                 dir.Path + "/player.log", work);
        ASSERT_TRUE(vvtest::WaitUntil(150s, [&] {
            return desktop.Window("^VELNOR RADIO$").has_value() || !player.Running();
        }));
        ASSERT_TRUE(desktop.Window("^VELNOR RADIO$")) << "the player ended without a window";
        // The volume bar's knob is drawn last of the first frame.
        vvtest::Screenshot shot;
        ASSERT_TRUE(vvtest::WaitUntil(10s, [&] {
            return desktop.Shot(&shot) && shot.At(Left + 73 + 300, Top + 60) == 0xffffffu;
        })) << "the window was never drawn";
    }

    void Click(int dx, int dy) {
        ASSERT_EQ(desktop.Xdotool("mousemove " + std::to_string(Left + dx) + " " +
                                  std::to_string(Top + dy) + " click 1"),
                  0);
    }

    // The engine beside the player cannot open in the background: the
    // player said so on stderr.
    bool OnlyBlockingOpens() const {
        return ReadFile(dir.Path + "/player.log").find("cannot open streams in the background") !=
               std::string::npos;
    }

    // The line on the display panel, read off the screen.
    std::string Display() const {
        return desktop.ReadText(Left + 1, Top + 27, 473, 22, /*lightOnDark=*/true);
    }
    bool DisplayShows(const std::string& text, Seconds limit) {
        std::string last;
        const bool seen = vvtest::WaitUntil(limit, [&] {
            last = Display();
            return last.find(text) != std::string::npos;
        });
        if (!seen)
            ADD_FAILURE() << "the display never showed \"" << text << "\"; last read: " << last;
        return seen;
    }

    // True once nothing but silence reached the sink for half a second.
    bool WaitForSilence(Seconds limit) {
        return vvtest::WaitUntil(limit, [&] {
            const auto now = Clock::now();
            return recorder.PeakBetween(now - 500ms, now) <= vvtest::Recorder::SoundPeak;
        });
    }

    static constexpr int Left = 100, Top = 120;
    vvtest::Pulse pulse;
    vvtest::Recorder recorder;
    vvtest::Icecast icecast;
    std::vector<vvtest::Process> sources;
    Xvfb x{"1024x768x24", /*whiteRoot=*/true};
    vvtest::TempDir dir;
    std::string bin = dir.Path + "/bin", work;
    int starts = 0;
    vvtest::Desktop desktop;
    vvtest::Process player;
};

// Each station in turn, kept as the last one: PLAY plays it at the sink,
// its song shows on the display panel, STOP silences the sink, and the x
// button ends the player with 0.
TEST_F(WinePlaying, PlayShowsTheSongAndStopSilencesForMp3AndOggStations) {
    const std::string mp3 = icecast.Url("/alpha.mp3"), ogg = icecast.Url("/bravo.ogg");
    vvtest::WriteFile(icecast.WebRoot() + "/radiolist07.rqt",
                      "(Jazz) Alpha Tone," + mp3 + "\r\n(Rock) Bravo Vorbis," + ogg + "\r\n");
    StartMp3Station("/alpha.mp3");
    ASSERT_TRUE(icecast.SetTitle("/alpha.mp3", "Velnor Test - Blue Sky"));
    StartOggStation("/bravo.ogg", "Velnor Ogg", "Green Field");

    struct Case {
        std::string Last, Song;
    };
    const Case cases[] = {{"(Jazz) Alpha Tone," + mp3, "Velnor Test - Blue Sky"},
                          {"(Rock) Bravo Vorbis," + ogg, "Velnor Ogg - Green Field"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Last);
        StartPlayer(c.Last);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(WaitForSilence(5s)) << "sound before PLAY";
        const auto pressed = Clock::now();
        Click(35, 86);
        ASSERT_TRUE(recorder.WaitForSound(pressed, 20s)) << "PLAY played nothing";
        DisplayShows(c.Song, 30s);

        Click(35, 86);
        EXPECT_TRUE(WaitForSilence(5s)) << "STOP left the sound on";

        // Quitting hides the window first, which takes wine about 2 s
        // without a window manager.
        Click(463, 12);
        ASSERT_TRUE(vvtest::WaitUntil(30s, [&] { return !player.Running(); }))
            << "the x button did not end the player";
        EXPECT_EQ(player.ExitCode, 0);
    }
}

// In a catalogue of 5,000 stations the station is found by typing: Ctrl+F
// opens the all-stations list, two words without their accents narrow it
// to the one station, Return plays it at the sink, and it is the LAST
// station after quitting.
TEST_F(WinePlaying, AStationFoundByTypingPlaysAndIsTheLastOneAfterQuitting) {
    const std::string found = icecast.Url("/found.mp3");
    const std::string name = "(Jazz) Velnor Z\xC3\xBCrich Jazzhaus";
    vvtest::WriteFile(icecast.WebRoot() + "/radiolist07.rqt",
                      vvtest::ManyStations(5000, name + "," + found));
    StartMp3Station("/found.mp3");
    StartPlayer("(None) Nowhere,");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(WaitForSilence(5s)) << "sound before a station was chosen";

    // Without a window manager the keys reach the window once it holds the
    // X input focus, given here.
    ASSERT_EQ(desktop.Xdotool("mousemove 10 700 search --onlyvisible --name '^VELNOR RADIO$' "
                              "windowfocus --sync key ctrl+f"),
              0);
    // The pop-up is a window of its own below the list's box.
    ASSERT_TRUE(vvtest::WaitUntil(10s, [&] {
        for (const vvtest::WindowBox& w : desktop.Windows())
            if (w.X == Left + 73 && w.Y >= Top + 95 && w.Height > 20)
                return true;
        return false;
    })) << "Ctrl+F did not open the list";
    const auto chosen = Clock::now();
    ASSERT_EQ(desktop.Xdotool("type --delay 20 'zurich jazz'"), 0);
    ASSERT_EQ(desktop.Xdotool("key Return"), 0);
    ASSERT_TRUE(recorder.WaitForSound(chosen, 20s)) << "the station found did not play";

    Click(463, 12);
    ASSERT_TRUE(vvtest::WaitUntil(30s, [&] { return !player.Running(); }))
        << "the x button did not end the player";
    EXPECT_EQ(player.ExitCode, 0);
    const std::string settings = ReadFile(work + "/user_radio.rqt");
    EXPECT_NE(settings.find("LAST=" + name + "," + found + "\r\n"), std::string::npos) << settings;
}

// A station whose server takes the connection and never answers: within a
// second of PLAY the display says the player is connecting, and the x
// button ends it at once, the station kept as the last one.
TEST_F(WinePlaying, ASilentServerShowsConnectingAndQuitEndsAtOnce) {
    // Wine waits up to 2 s for a window manager to take each window it
    // hides (the player's and its fallback tray's), and there is none on a
    // bare display: with one, the end is the player's own.
    fs::create_directories(dir.Path + "/home");
    vvtest::Process wm({"openbox", "--sm-disable"},
                       {{"DISPLAY", x.display}, {"HOME", dir.Path + "/home"}},
                       dir.Path + "/openbox.log");
    ASSERT_TRUE(vvtest::WaitUntil(15s, [&] { return WindowManagerRuns(desktop); }))
        << ReadFile(dir.Path + "/openbox.log");
    vvtest::HoldingServer silent;
    const std::string url = silent.Url("/silent.mp3");
    vvtest::WriteFile(icecast.WebRoot() + "/radiolist07.rqt",
                      "(Pop) Silent Station," + url + "\r\n");
    StartPlayer("(Pop) Silent Station," + url);
    if (HasFatalFailure())
        return;
    if (OnlyBlockingOpens())
        GTEST_SKIP() << "the engine library opens only blocking";
    const auto pressed = Clock::now();
    Click(35, 86);
    std::string read;
    const std::optional<Seconds> seen =
        desktop.TextWithin(Left + 1, Top + 27, 473, 22, true, "Connecting to", pressed, 1s, &read);
    ASSERT_TRUE(seen) << "no connecting line within a second of PLAY; last read: " << read;
    std::cout << "connecting line seen " << seen->count() << " s after PLAY\n";
    EXPECT_NE(Display().find("Silent Station"), std::string::npos);

    const auto clicked = Clock::now();
    Click(463, 12);
    ASSERT_TRUE(vvtest::WaitUntil(2s, [&] { return !player.Running(); }))
        << "the player did not end within two seconds of the click on x";
    std::cout << "ended " << Seconds(Clock::now() - clicked).count() << " s after the click\n";
    EXPECT_EQ(player.ExitCode, 0);
    const std::string settings = ReadFile(work + "/user_radio.rqt");
    EXPECT_NE(settings.find("LAST=(Pop) Silent Station," + url + "\r\n"), std::string::npos)
        << settings;
}

// The source stops while the station plays and comes back with another
// song: "reconnecting" in place of the old song, then the new one.
TEST_F(WinePlaying, AStationOffTheAirShowsReconnectingThenTheNewSong) {
    const std::string mp3 = icecast.Url("/alpha.mp3");
    vvtest::WriteFile(icecast.WebRoot() + "/radiolist07.rqt", "(Jazz) Alpha Tone," + mp3 + "\r\n");
    StartMp3Station("/alpha.mp3");
    ASSERT_TRUE(icecast.SetTitle("/alpha.mp3", "Velnor Test - Blue Sky"));
    StartPlayer("(Jazz) Alpha Tone," + mp3, {{"VELNOR_ENGINE_RETRY_MS", "300"}});
    if (HasFatalFailure())
        return;
    if (OnlyBlockingOpens())
        GTEST_SKIP() << "the engine library opens only blocking";
    const auto pressed = Clock::now();
    Click(35, 86);
    ASSERT_TRUE(recorder.WaitForSound(pressed, 20s)) << "PLAY played nothing";
    ASSERT_TRUE(DisplayShows("Velnor Test - Blue Sky", 30s));

    sources.clear();  // off the air
    ASSERT_TRUE(DisplayShows("Reconnecting to", 20s));
    EXPECT_NE(Display().find("Alpha Tone"), std::string::npos);

    StartMp3Station("/alpha.mp3");
    ASSERT_TRUE(icecast.SetTitle("/alpha.mp3", "Velnor Test - Green Field"));
    DisplayShows("Velnor Test - Green Field", 40s);
    EXPECT_EQ(Display().find("Reconnecting"), std::string::npos);
}

}  // namespace
