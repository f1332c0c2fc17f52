// The built player playing radio as a user meets it, end to end: the real
// engine library, Icecast2 serving the catalogue and the streams, PulseAudio
// with a null sink whose monitor is recorded, an X display with an XEmbed
// tray (trayer). Everything is looked at from outside: the sound at the
// sink, the display panel read off the screen, the window's presence, the
// settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/catalogue.h"
#include "tests/support/desktop.h"
#include "tests/support/servers.h"
#include "tests/support/xvfb.h"

using vvtest::ReadFile;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vvtest::Clock;
using vvtest::Seconds;

namespace {

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

class PlayingE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.Start()) << "pulseaudio did not start";
        ASSERT_TRUE(recorder.Start(pulse)) << "parec did not start";
        ASSERT_TRUE(icecast.Start()) << "icecast2 did not start";
        ASSERT_TRUE(x.Running()) << "Xvfb did not start";
        desktop.Display = x.display;
        desktop.Folder = dir.Path;
        // Debian's XEmbed tray host, where the player's tray icon lives.
        tray =
            vvtest::Process({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                             "--width", "40", "--heighttype", "pixel", "--height", "32"},
                            {{"DISPLAY", x.display}}, dir.Path + "/trayer.log");
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(15), [&] { return Panel().has_value(); }))
            << ReadFile(dir.Path + "/trayer.log");
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "player:\n"
                      << ReadFile(dir.Path + "/player.log") << "icecast:\n"
                      << ReadFile(icecast.Dir.Path + "/log/error.log") << "settings:\n"
                      << ReadFile(work + "/user_radio.rqt");
        }
        player.Stop();
        sources.clear();
        recorder.Stop();
    }

    // A tone on a mount of the Icecast server, as a station on air.
    void StartStation(const std::string& mount, int frequency) {
        vvtest::Process source;
        ASSERT_TRUE(vvtest::StartToneOnAir(icecast, mount, "mp3", frequency,
                                           dir.Path + "/source.log", &source))
            << mount << " never came up";
        sources.push_back(std::move(source));
    }

    std::optional<vvtest::WindowBox> Panel() const {
        for (const vvtest::WindowBox& w : desktop.Windows())
            if (w.Name == "panel")
                return w;
        return std::nullopt;
    }

    // The middle of the player's icon inside the tray's panel.
    std::optional<std::pair<int, int>> TrayIcon() const {
        std::optional<vvtest::WindowBox> panel = Panel();
        if (!panel)
            return std::nullopt;
        for (const vvtest::WindowBox& w : desktop.Windows())
            if (w.Name == "velnor-radio" && w.Width >= 16 && w.Height >= 16 && w.X >= panel->X &&
                w.Y >= panel->Y && w.X + w.Width <= panel->X + panel->Width &&
                w.Y + w.Height <= panel->Y + panel->Height)
                return std::make_pair(w.X + w.Width / 2, w.Y + w.Height / 2);
        return std::nullopt;
    }

    // The engine beside the player cannot open in the background: the
    // player said so on stderr.
    bool OnlyBlockingOpens() const {
        return ReadFile(dir.Path + "/player.log").find("cannot open streams in the background") !=
               std::string::npos;
    }

    // The line on the display panel, read off the screen.
    std::string Display() const {
        return desktop.ReadText(window->X + 1, window->Y + 27, 473, 22, /*lightOnDark=*/true);
    }
    bool DisplayShows(const std::string& text, Seconds limit) {
        std::string last;
        bool seen = vvtest::WaitUntil(limit, [&] {
            last = Display();
            return last.find(text) != std::string::npos;
        });
        if (!seen)
            ADD_FAILURE() << "the display never showed \"" << text << "\"; last read: " << last;
        return seen;
    }

    bool WindowShown() const { return desktop.Window("^VELNOR RADIO$").has_value(); }

    // True once nothing but silence reached the sink for half a second.
    bool WaitForSilence(Seconds limit) {
        return vvtest::WaitUntil(limit, [&] {
            const auto now = Clock::now();
            return recorder.PeakBetween(now - 500ms, now) <= vvtest::Recorder::SoundPeak;
        });
    }

    // Starts the built player with the real engine in a folder of its own,
    // this catalogue on the server and LAST=(None): nothing restored. Waits
    // for its window and its tray icon.
    void StartPlayer(const std::string& catalogue,
                     const std::map<std::string, std::string>& engineLimits = {}) {
        vvtest::WriteFile(icecast.WebRoot() + "/radiolist07.rqt", catalogue);
        fs::create_directories(work);
        fs::create_directories(bin);
        fs::copy_file(PLAYER_PATH, bin + "/player");
        fs::copy_file(ENGINE_PATH, bin + "/libfmodex.so");
        vvtest::WriteFile(work + "/user_radio.rqt",
                          "\xEF\xBB\xBF\r\n[USERPREF]\r\nLAST=(None) Nowhere,\r\nPLAN=0\r\nWX=0\r\n"
                          "WY=0\r\nVOL=0.75\r\nLNG=US\r\n");
        std::map<std::string, std::string> env = pulse.ClientEnv();
        env["DISPLAY"] = x.display;
        env["QT_QPA_PLATFORM"] = "xcb";
        env["VELNOR_CATALOGUE_SERVER"] = icecast.Url("");
        env.insert(engineLimits.begin(), engineLimits.end());
        player = vvtest::Process({"sh", "-c", "cd '" + work + "' && exec '" + bin + "/player'"},
                                 env, dir.Path + "/player.log");
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(30), [&] {
            window = desktop.Window("^VELNOR RADIO$");
            return window.has_value();
        }));
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(15), [&] { return TrayIcon().has_value(); }))
            << "the icon never reached the tray";
    }

    // Opens the all-stations list with a click and picks the item that many
    // steps down with the keyboard; *chosen (when given) gets the time the
    // keys went out.
    void ChooseWithTheKeyboard(int steps, Clock::time_point* chosen = nullptr) {
        std::string keys;
        for (int i = 0; i < steps; i++)
            keys += " Down";
        ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 170, window->Y + 86) + " click 1"),
                  0);
        // The keys go to the list once it is open below its control.
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
            return desktop.OpenList(window->X + 73, 199).has_value();
        })) << "the list did not open";
        if (chosen)
            *chosen = Clock::now();
        ASSERT_EQ(desktop.Xdotool("key" + keys + " Return"), 0);
    }

    // Opens the tray menu and chooses its item with that index (0, 1).
    void ChooseFromTheTrayMenu(int item, std::string* items) {
        auto icon = TrayIcon();
        ASSERT_TRUE(icon) << "no tray icon";
        ASSERT_EQ(desktop.Xdotool("mousemove " + At(icon->first, icon->second) + " click 3"), 0);
        // The menu opens with its top left corner one pixel left of and
        // above the pointer.
        std::optional<vvtest::WindowBox> menu;
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
            for (const vvtest::WindowBox& w : desktop.Windows())
                if (w.Name == "velnor-radio" && w.X == icon->first - 1 && w.Y == icon->second - 1 &&
                    w.Height > 20)
                    menu = w;
            return menu.has_value();
        })) << "no tray menu";
        // Read once both items are drawn.
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(5),
                                      [&] {
                                          *items = desktop.ReadText(menu->X, menu->Y, menu->Width,
                                                                    menu->Height, false, true);
                                          return items->find("Info") != std::string::npos &&
                                                 items->find("Quitter") != std::string::npos;
                                      }))
            << "the menu shows: " << *items;
        const int row = menu->Height / 2;
        ASSERT_EQ(desktop.Xdotool("mousemove " + At(menu->X + 30, menu->Y + row / 2 + item * row) +
                                  " click 1"),
                  0);
    }

    vvtest::Pulse pulse;
    vvtest::Recorder recorder;
    vvtest::Icecast icecast;
    std::vector<vvtest::Process> sources;
    Xvfb x{"1024x768x24"};
    vvtest::TempDir dir;
    std::string work = dir.Path + "/work", bin = dir.Path + "/bin";
    vvtest::Desktop desktop;
    vvtest::Process tray;
    vvtest::Process player;
    std::optional<vvtest::WindowBox> window;
};

TEST_F(PlayingE2E, ChoosesPlaysShowsTheSongStopsRetriesAndQuitsThroughTheTray) {
    const std::string alpha = icecast.Url("/alpha.mp3"), bravo = icecast.Url("/bravo.mp3");
    StartStation("/alpha.mp3", 440);  // Bravo stays off the air for now
    StartPlayer("(Rock) Bravo Back," + bravo + "\r\n(Jazz) Alpha Tone," + alpha + "\r\n");
    if (HasFatalFailure())
        return;

    // The first station of the sorted list, chosen with the keyboard,
    // reaches the sound server.
    auto chosen = Clock::now();
    ChooseWithTheKeyboard(1);
    ASSERT_TRUE(recorder.WaitForSound(chosen, Seconds(20))) << "no sound from Alpha";

    // The song on air, set through Icecast's admin interface, shows on the
    // display panel.
    ASSERT_TRUE(icecast.SetTitle("/alpha.mp3", "Velnor Test - Blue Sky"));
    DisplayShows("Velnor Test - Blue Sky", Seconds(30));

    // The heart adds the station playing to the favourites file.
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 285, window->Y + 86) + " click 1"), 0);
    EXPECT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
        return ReadFile(work + "/user_radio.rqt")
                   .find("[USERFAV]\r\n(Jazz) Alpha Tone = " + alpha + "\r\n") != std::string::npos;
    }));

    // P stops the sound and hides the window; the tray brings it back.
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 380, window->Y + 12) + " key p"), 0);
    EXPECT_TRUE(vvtest::WaitUntil(Seconds(5), [&] { return !WindowShown(); }))
        << "P did not hide the window";
    EXPECT_TRUE(WaitForSilence(Seconds(5))) << "P did not stop the sound";
    auto icon = TrayIcon();
    ASSERT_TRUE(icon);
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(icon->first, icon->second) + " click 1"), 0);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] { return WindowShown(); }))
        << "a left click on the tray icon did not bring the window back";

    // A station off the air says so; once it is back, PLAY plays it.
    ChooseWithTheKeyboard(2);
    DisplayShows("Bravo Back seems to be unable, please retry later", Seconds(20));
    EXPECT_TRUE(WaitForSilence(Seconds(5)));
    StartStation("/bravo.mp3", 660);
    auto pressed = Clock::now();
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 35, window->Y + 86) + " click 1"), 0);
    EXPECT_TRUE(recorder.WaitForSound(pressed, Seconds(20))) << "PLAY did not play Bravo";

    // The tray's menu: "Info" shows the box, "Quitter" saves and ends.
    std::string items;
    ChooseFromTheTrayMenu(0, &items);
    EXPECT_EQ(items, "Info\nQuitter");
    std::optional<vvtest::WindowBox> box;
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
        box = desktop.Window("^Info$");
        return box.has_value();
    })) << "no Info box";
    const std::string id = desktop.Output("xdotool search --onlyvisible --name '^Info$'");
    ASSERT_EQ(desktop.Xdotool("windowfocus --sync " + id.substr(0, id.find('\n')) + " key Return"),
              0);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] { return !desktop.Window("^Info$"); }));
    ChooseFromTheTrayMenu(1, &items);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(15), [&] { return !player.Running(); }));
    EXPECT_EQ(player.ExitCode, 0);
    const std::string settings = ReadFile(work + "/user_radio.rqt");
    EXPECT_NE(settings.find("LAST=(Rock) Bravo Back," + bravo + "\r\n"), std::string::npos)
        << settings;
    EXPECT_NE(settings.find("(Jazz) Alpha Tone=" + alpha + "\r\n"), std::string::npos) << settings;
}

// In a catalogue of 5,000 stations the station is found by typing: Ctrl+F
// opens the all-stations list, two words without their accents narrow it
// to the one station, Return plays it at the sink, and it is the LAST
// station after quitting.
TEST_F(PlayingE2E, AStationFoundByTypingPlaysAndIsTheLastOneAfterQuitting) {
    const std::string found = icecast.Url("/found.mp3");
    const std::string name = "(Jazz) Velnor Z\xC3\xBCrich Jazzhaus";
    StartStation("/found.mp3", 440);
    StartPlayer(vvtest::ManyStations(5000, name + "," + found));
    if (HasFatalFailure())
        return;

    ASSERT_EQ(desktop.Xdotool("mousemove 10 700 search --onlyvisible --name '^VELNOR RADIO$' "
                              "windowfocus --sync key ctrl+f"),
              0);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
        return desktop.OpenList(window->X + 73, 199).has_value();
    })) << "Ctrl+F did not open the list";
    const auto chosen = Clock::now();
    ASSERT_EQ(desktop.Xdotool("type --delay 20 'zurich jazz'"), 0);
    ASSERT_EQ(desktop.Xdotool("key Return"), 0);
    ASSERT_TRUE(recorder.WaitForSound(chosen, Seconds(20))) << "the station found did not play";

    std::string items;
    ChooseFromTheTrayMenu(1, &items);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(15), [&] { return !player.Running(); }));
    EXPECT_EQ(player.ExitCode, 0);
    const std::string settings = ReadFile(work + "/user_radio.rqt");
    EXPECT_NE(settings.find("LAST=" + name + "," + found + "\r\n"), std::string::npos) << settings;
}

// A station whose server takes the connection and never answers: within a
// second of the choice the display says the player is connecting, and the
// window answers meanwhile: a click on x ends the player at once, with the
// chosen station saved.
TEST_F(PlayingE2E, ASilentServerShowsConnectingAndQuitEndsAtOnce) {
    vvtest::HoldingServer silent;
    const std::string url = silent.Url("/silent.mp3");
    StartPlayer("(Pop) Silent Station," + url + "\r\n");
    if (HasFatalFailure())
        return;
    if (OnlyBlockingOpens())
        GTEST_SKIP() << "the engine library opens only blocking";
    Clock::time_point chosen;
    ChooseWithTheKeyboard(1, &chosen);
    std::string read;
    const std::optional<Seconds> seen = desktop.TextWithin(
        window->X + 1, window->Y + 27, 473, 22, true, "Connecting to", chosen, Seconds(1), &read);
    ASSERT_TRUE(seen) << "no connecting line within a second of the choice; last read: " << read;
    std::cout << "connecting line seen " << seen->count() << " s after the choice\n";
    EXPECT_NE(Display().find("Silent Station"), std::string::npos);
    EXPECT_GE(silent.Accepted.load(), 1);

    const auto clicked = Clock::now();
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 463, window->Y + 12) + " click 1"), 0);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(2), [&] { return !player.Running(); }))
        << "the player did not end within two seconds of the click on x";
    std::cout << "ended " << Seconds(Clock::now() - clicked).count() << " s after the click\n";
    EXPECT_EQ(player.ExitCode, 0);
    const std::string settings = ReadFile(work + "/user_radio.rqt");
    EXPECT_NE(settings.find("LAST=(Pop) Silent Station," + url + "\r\n"), std::string::npos)
        << settings;
}

// The source of a station stops while it plays and comes back with another
// song: the display says the player reconnects instead of showing the old
// song, then the new song.
TEST_F(PlayingE2E, AStationOffTheAirShowsReconnectingThenTheNewSong) {
    const std::string alpha = icecast.Url("/alpha.mp3");
    StartStation("/alpha.mp3", 440);
    ASSERT_TRUE(icecast.SetTitle("/alpha.mp3", "Velnor Test - Blue Sky"));
    // Retries every few hundred milliseconds, so the way back is short.
    StartPlayer("(Jazz) Alpha Tone," + alpha + "\r\n", {{"VELNOR_ENGINE_RETRY_MS", "300"}});
    if (HasFatalFailure())
        return;
    if (OnlyBlockingOpens())
        GTEST_SKIP() << "the engine library opens only blocking";
    const auto chosen = Clock::now();
    ChooseWithTheKeyboard(1);
    ASSERT_TRUE(recorder.WaitForSound(chosen, Seconds(20))) << "no sound from Alpha";
    ASSERT_TRUE(DisplayShows("Velnor Test - Blue Sky", Seconds(30)));

    sources.clear();  // the source goes off the air
    ASSERT_TRUE(DisplayShows("Reconnecting to", Seconds(20)));
    EXPECT_NE(Display().find("Alpha Tone"), std::string::npos);
    EXPECT_TRUE(WaitForSilence(Seconds(5)));

    StartStation("/alpha.mp3", 660);
    ASSERT_TRUE(icecast.SetTitle("/alpha.mp3", "Velnor Test - Green Field"));
    const auto back = Clock::now();
    EXPECT_TRUE(recorder.WaitForSound(back, Seconds(30))) << "no sound after the source came back";
    DisplayShows("Velnor Test - Green Field", Seconds(30));
    EXPECT_EQ(Display().find("Reconnecting"), std::string::npos);
}

}  // namespace
