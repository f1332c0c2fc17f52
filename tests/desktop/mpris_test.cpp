// The player as a media player on a private session bus started by each
// test: calls sent with gdbus, as a media key or the desktop's panel sends
// them, act through the player's own handlers; its properties follow the
// player and every change is signalled. A second start in the same folder
// shows the running player and ends.
#include "platform/mpris.h"

#include <filesystem>
#include <functional>
#include <vector>

#include "tests/support/servers.h"
#include "tests/support/session_bus.h"
#include "tests/window/player_fixture.h"

using vvtest::ReadFile;
using vvtest::TempDir;

namespace {

// Drives a player that runs inside the test process from outside, through gdbus child processes on
// a bus the fixture owns. Since the player's loop and the test share one thread, waiting goes
// through PassUntil, which keeps the loop turning while a child runs. Call builds on that and
// gives back gdbus's printed text, so expected values are written in its notation, such as
// "(<0.5>,)". The tests then compare three views of one state: the bus, the player's own
// variables, and the fake engine or the window.
const std::string BusName = "org.mpris.MediaPlayer2.velnor_radio";
const std::string Root = "org.mpris.MediaPlayer2";
const std::string Player = "org.mpris.MediaPlayer2.Player";
const std::string Properties = "org.freedesktop.DBus.Properties";

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Puts a private bus under the PlayerWindow fixture. The last test uses PlayerWindow directly,
// because it must run without that bus.
class MediaControls : public PlayerWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.Running()) << "dbus-daemon did not start";
        // Set before the base fixture runs and before a player starts, so the player, gdbus and
        // other child processes, which inherit the environment, all meet on this bus and not on
        // the desktop's.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
        PlayerWindow::SetUp();
    }
    void TearDown() override {
        PlayerWindow::TearDown();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Runs passes of the player's loop until done() holds; false after 20 s.
    bool PassUntil(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            EventLoopPass(10);
        }
        // One last look after the deadline, so that a condition met during the final pass still
        // counts.
        return done();
    }

    // A gdbus call, answered while the player's loop runs, then the passes
    // that handle what it asked for. Its output, or "failed: " and why.
    std::string Call(const std::string& method, const std::vector<std::string>& args = {},
                     const std::string& dest = BusName) {
        // The 10 s limit of gdbus lies inside the 20 s of PassUntil, so a call that gets no answer
        // normally comes back as "failed: " with the error of gdbus, not as "timed out".
        std::vector<std::string> argv = {"gdbus",
                                         "call",
                                         "--session",
                                         "--dest",
                                         dest,
                                         "--object-path",
                                         "/org/mpris/MediaPlayer2",
                                         "--method",
                                         method,
                                         "--timeout",
                                         "10"};
        // Values after the options are the method's arguments in GVariant text form.
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = scratch.File("gdbus.txt");
        std::filesystem::remove(out);  // the output is added to what the file holds
        vvtest::Process gdbus(argv, {}, out);
        // Waiting for gdbus without running the loop would block the very player that has to
        // answer it.
        if (!PassUntil([&] { return !gdbus.Running(); }))
            return "timed out";
        Passes(2);
        std::string text = ReadFile(out);
        // Without the closing newline a call with no result compares equal to "()".
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return gdbus.ExitCode == 0 ? text : "failed: " + text;
    }
    std::string Get(const std::string& property) {
        return Call(Properties + ".Get", {Player, property});
    }
    std::string SetVolume(const std::string& value) {
        // Set takes a variant, written <...> in GVariant text. The brackets also keep a negative
        // number such as -0.3 from reading as a command line option.
        return Call(Properties + ".Set", {Player, "Volume", "<" + value + ">"});
    }

    // Built with the fixture, so its address is known by the time SetUp runs.
    SessionBus bus;
    // Holds the output of child processes, apart from the folder the player keeps its settings in.
    TempDir scratch;
};

TEST_F(MediaControls, PlaybackCallsActOnlyWhereThePlayButtonWould) {
    Start(SettingsText(DefaultPrefs("US")));  // Alpha chosen, nothing playing
    ASSERT_TRUE(MprisActive());
    // The steps form one sequence, each starting from the state the last one left. The second Play
    // leaves the count of opens at 1, and Play after Pause opens the stream anew (2 to 3), so
    // Pause ends playback just as Stop does.
    const struct {
        const char* method;
        int playing;  // afterwards
        int opens;    // streams opened so far
    } steps[] = {
        {"Pause", 0, 0},     {"Stop", 0, 0}, {"Play", 1, 1},      {"Play", 1, 1},
        {"PlayPause", 0, 1}, {"Next", 0, 1}, {"PlayPause", 1, 2}, {"Pause", 0, 2},
        {"Play", 1, 3},      {"Stop", 0, 3}, {"Stop", 0, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.method) + " to " + std::to_string(s.playing));
        EXPECT_EQ(Call(Player + "." + s.method), "()");
        EXPECT_EQ(Audio.IsPlaying, s.playing);
        EXPECT_EQ(fake.Playing(), s.playing);
        EXPECT_EQ(Count(fake.Log(), "CreateVovavi("), s.opens);
        EXPECT_EQ(GuiText(PlayButton), s.playing ? "STOP" : "PLAY");
        // Pause is reported as Stopped as well; no step expects a Paused state.
        EXPECT_EQ(Get("PlaybackStatus"), s.playing ? "(<'Playing'>,)" : "(<'Stopped'>,)");
    }
    // All three opens counted above went to the same address, that of the chosen station.
    EXPECT_EQ(Count(fake.Log(), "CreateVovavi(http://127.0.0.1:9/a.mp3)"), 3);
    EXPECT_NE(Call(Player + ".OpenUri", {"http://127.0.0.1:9/x.mp3"}).find("NotSupported"),
              std::string::npos);
}

TEST_F(MediaControls, NothingToPlayBeforeAStationIsChosen) {
    Start("", "");  // first run, empty catalogue: both lists show their headers
    ASSERT_FALSE(GuiEnabled(PlayButton));
    EXPECT_EQ(Get("CanPlay"), "(<false>,)");
    // An empty dictionary shows no element type, so gdbus prints the type a{sv} in front of it.
    EXPECT_EQ(Get("Metadata"), "(<@a{sv} {}>,)");
    for (const char* method : {"Play", "PlayPause"}) {
        // With nothing to play the call is still answered normally, not with an error.
        EXPECT_EQ(Call(Player + "." + method), "()");
        EXPECT_FALSE(Audio.IsPlaying) << method;
    }
    EXPECT_EQ(Count(fake.Log(), "CreateVovavi("), 0);
}

TEST_F(MediaControls, PropertiesFollowThePlayerAndEachChangeIsSignalled) {
    Start(SettingsText(DefaultPrefs("US")));
    EXPECT_EQ(Call(Properties + ".Get", {Root, "Identity"}), "(<'Velnor Vovavi Radio'>,)");
    EXPECT_EQ(Call(Properties + ".Get", {Root, "DesktopEntry"}),
              "(<'" + std::string(DesktopAppId) + "'>,)");
    std::string all = Call(Properties + ".GetAll", {Player});
    for (const char* part : {"'CanPlay': <true>", "'CanPause': <true>", "'CanControl': <true>",
                             "'CanGoNext': <false>", "'CanSeek': <false>", "'Volume': <0.75>",
                             "'xesam:album': <'Alpha'>", "'xesam:title': <'Alpha'>"})
        EXPECT_NE(all.find(part), std::string::npos) << part << " in " << all;

    const std::string log = scratch.File("monitor.txt");
    vvtest::Process monitor({"gdbus", "monitor", "--session", "--dest", BusName, "--object-path",
                             "/org/mpris/MediaPlayer2"},
                            {}, log);
    // gdbus monitor prints this line once it has found the player's name. Changes made earlier
    // could be missing from the log.
    ASSERT_TRUE(PassUntil([&] { return ReadFile(log).find("is owned by") != std::string::npos; }))
        << ReadFile(log);
    // True once a single PropertiesChanged line holds all the parts, so values spread over several
    // signals do not count. The whole log is searched each time, so the parts must include
    // something no earlier signal carried.
    auto signalled = [&](const std::vector<std::string>& parts) {
        return PassUntil([&] {
            std::istringstream lines(ReadFile(log));
            for (std::string line; std::getline(lines, line);) {
                bool all = line.find("PropertiesChanged") != std::string::npos;
                for (const std::string& p : parts)
                    all = all && line.find(p) != std::string::npos;
                if (all)
                    return true;
            }
            return false;
        });
    };

    // A station chosen in the list starts playing: state and station.
    GuiPickComboItem(StationCombo, 1);
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    EXPECT_TRUE(signalled({"'PlaybackStatus': <'Playing'>"})) << ReadFile(log);

    // The engine's tags name a song: title and artist, the station as album.
    auto tags =
        fake.Get<void (*)(const char* const*, const char* const*, int)>("FakeEngine_SetTags");
    const char* names[] = {"ARTIST", "TITLE"};
    const char* first[] = {"Ann Artist", "First Song"};
    tags(names, first, 2);
    // Hands the player the tag timer's event directly, so the new tags are read now and the test
    // need not wait for the timer.
    RouteEvent({GuiEventKind::Timer, TagPoll, GuiEventType::None});
    EXPECT_TRUE(signalled({"'xesam:title': <'First Song'>", "'xesam:artist': <['Ann Artist']>",
                           "'xesam:album': <'Bravo'>", "track/"}))
        << ReadFile(log);
    const char* second[] = {"Ann Artist", "Second Song"};
    tags(names, second, 2);
    RouteEvent({GuiEventKind::Timer, TagPoll, GuiEventType::None});
    EXPECT_TRUE(signalled({"'xesam:title': <'Second Song'>"})) << ReadFile(log);
    std::string metadata = Get("Metadata");
    EXPECT_NE(metadata.find("'xesam:title': <'Second Song'>"), std::string::npos) << metadata;
    // Each song is a track of its own.
    EXPECT_EQ(Count(ReadFile(log), "mpris:trackid"), 3) << ReadFile(log);

    // The volume bar, pressed in its middle.
    GuiPointer(VolumeBar, GuiEventType::PointerEnter, 200, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftDown, 200, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftUp, 200, 10);
    EXPECT_TRUE(signalled({"'Volume': <0.5>"})) << ReadFile(log);

    // STOP: the station stays as the track, the song goes.
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_TRUE(signalled({"'PlaybackStatus': <'Stopped'>", "'xesam:title': <'Bravo'>"}))
        << ReadFile(log);
    EXPECT_EQ(Get("Metadata").find("xesam:artist"), std::string::npos);
}

TEST_F(MediaControls, VolumeSetByTheDesktopMovesTheBarAndQuitSavesItLikeTheQuitButton) {
    Start(SettingsText(DefaultPrefs("US")));
    EXPECT_EQ(Call(Player + ".Play"), "()");
    ASSERT_TRUE(Audio.IsPlaying);
    auto engineVolume = fake.Get<float (*)()>("FakeEngine_Volume");
    // Values outside 0 to 1 are held at the ends. The knob follows volume * 400, so 0.25 gives
    // 100, but stays within 5 to 395: 1.7 becomes 1.0 and lands on 395, not 400. The last case
    // leaves 0.5, which the checks after the loop and the saved file rely on.
    const struct {
        const char* sent;
        float volume;
        int knob;
        const char* read;  // the Volume property afterwards
    } cases[] = {
        {"0.25", 0.25f, 100, "0.25"},
        {"1.7", 1.0f, 395, "1.0"},
        {"-0.3", 0.0f, 5, "0.0"},
        {"0.5", 0.5f, 200, "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(SetVolume(c.sent), "()");
        // Exact comparison works because 0, 0.25, 0.5 and 1 have exact float values.
        EXPECT_EQ(Audio.Volume, c.volume);
        EXPECT_EQ(Audio.KnobX, c.knob);
        // Reads the drawn bar back at the knob's place, so the redraw is checked along with the
        // stored position.
        EXPECT_EQ(GuiCanvasPixel(VolumeBar, c.knob, 10), 0xffffffu);
        EXPECT_EQ(engineVolume(), c.volume);
        EXPECT_EQ(Get("Volume"), "(<" + std::string(c.read) + ">,)");
    }
    // Not a number, or a property that cannot be set: refused, nothing changes.
    EXPECT_NE(SetVolume("'loud'").find("InvalidArgs"), std::string::npos);
    EXPECT_NE(Call(Properties + ".Set", {Player, "PlaybackStatus", "<'Playing'>"})
                  .find("PropertyReadOnly"),
              std::string::npos);
    EXPECT_EQ(Audio.Volume, 0.5f);
    EXPECT_EQ(engineVolume(), 0.5f);
    EXPECT_TRUE(Audio.IsPlaying);

    EXPECT_EQ(Call(Root + ".Quit"), "()");
    // Quit only asks for the exit; the test then does the shutdown itself and clears the fixture's
    // flag to match.
    ASSERT_TRUE(PassUntil([] { return Shell.ExitRequested; }));
    ShutDown();
    started = false;
    // The line breaks on both sides match the whole line, so a value like 0.55 would not pass.
    EXPECT_NE(ReadFile(dir.File("user_radio.rqt")).find("\r\nVOL=0.5\r\n"), std::string::npos)
        << ReadFile(dir.File("user_radio.rqt"));
}

TEST_F(MediaControls, RaiseShowsTheHiddenWindow) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiClickControl(HideButton);
    Passes(2);
    // The window must really be hidden first, or the check after Raise would prove nothing.
    ASSERT_FALSE(GuiWindowShown());
    EXPECT_EQ(Call(Root + ".Raise"), "()");
    EXPECT_TRUE(PassUntil([] { return GuiWindowShown(); }));
    EXPECT_FALSE(Shell.WindowHidden);
}

TEST_F(MediaControls, ASecondStartInTheSameFolderShowsThisPlayerAndEnds) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiClickControl(HideButton);
    Passes(2);
    ASSERT_FALSE(GuiWindowShown());
    // Kept to show at the end that the second start left the settings file untouched.
    const std::string settings = ReadFile(dir.File("user_radio.rqt"));

    vvtest::Process second({PLAYER_PATH}, {}, scratch.File("second.txt"), dir.Path);
    // The second process needs this player's loop to run, since the player it finds on the bus
    // lives in this process.
    ASSERT_TRUE(PassUntil([&] { return !second.Running(); }));
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_EQ(ReadFile(scratch.File("second.txt")), "");
    EXPECT_TRUE(PassUntil([] { return GuiWindowShown(); }));
    EXPECT_FALSE(Shell.WindowHidden);
    EXPECT_EQ(ReadFile(dir.File("user_radio.rqt")), settings);
}

TEST_F(MediaControls, APlayerInAnotherFolderTakesABusNameOfItsOwn) {
    Start(SettingsText(DefaultPrefs("US")));
    TempDir other;
    // Both variables are set only while the child starts and takes its copy of the environment:
    // the catalogue comes from the test's server, and the sound server address leads nowhere.
    setenv("VELNOR_CATALOGUE_SERVER", server.Url("").c_str(), 1);
    setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    vvtest::Process player({PLAYER_PATH}, {}, scratch.File("other.txt"), other.Path);
    unsetenv("VELNOR_CATALOGUE_SERVER");
    unsetenv("PULSE_SERVER");
    // The shared name is already held, so the second player adds its process id: with pid 4321 the
    // name ends in ".instance4321".
    const std::string own = BusName + ".instance" + std::to_string(player.Pid);
    bool listed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!listed && std::chrono::steady_clock::now() < end) {
        // Asks the bus itself, not a player, which names are taken; the new name appears only once
        // the other process has come up.
        listed = Call("org.freedesktop.DBus.ListNames", {}, "org.freedesktop.DBus").find(own) !=
                 std::string::npos;
        if (!listed)
            EventLoopPass(100);
    }
    ASSERT_TRUE(listed) << ReadFile(scratch.File("other.txt"));
    // The other player quits on its own name; this one plays on.
    EXPECT_EQ(Call(Root + ".Quit", {}, own), "()");
    EXPECT_TRUE(PassUntil([&] { return !player.Running(); }));
    EXPECT_EQ(player.ExitCode, 0) << ReadFile(scratch.File("other.txt"));
    EXPECT_TRUE(std::filesystem::exists(other.File("user_radio.rqt")));
    EXPECT_FALSE(Shell.ExitRequested);
}

TEST_F(PlayerWindow, WithoutASessionBusThePlayerRunsAsBefore) {
    // With no address set, D-Bus clients can fall back to a bus socket in this folder, and the
    // first case would then reach the real desktop's bus.
    unsetenv("XDG_RUNTIME_DIR");
    // A bus that was never configured is passed over silently; one that is configured but cannot
    // be reached is reported in one line.
    const struct {
        const char* address;  // nullptr: no bus configured at all
        int lines;            // on stderr about the media controls
    } cases[] = {{nullptr, 0}, {"unix:path=/nonexistent/bus", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address ? c.address : "no bus");
        if (c.address)
            setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        testing::internal::CaptureStderr();
        Start(SettingsText(DefaultPrefs("US")));
        std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(error, "player controls are off"), c.lines) << error;
        EXPECT_FALSE(MprisActive());
        EXPECT_EQ(GuiBoxCount(), 0);
        GuiClickControl(PlayButton);
        Passes(2);
        EXPECT_TRUE(Audio.IsPlaying);
        // Ends this player so that the next case starts a new one under its own address.
        Quit();
    }
    // The last case left a dead address behind, which later tests in this process would inherit.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
