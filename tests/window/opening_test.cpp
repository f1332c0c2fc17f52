// The window while a stream opens in the background and while the engine
// opens a playing stream again: the fake engine holds each open until the
// test ends it, so every control can be tried in between.
#include <cstdint>
#include <string>
#include <vector>

#include "player/display.h"
#include "tests/window/player_fixture.h"

using vvtest::ReadFile;

namespace {

using Opening = PlayerWindow;

const char* const TagNames[] = {"ARTIST", "TITLE"};

std::vector<uint32_t> PanelPixels() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 22; y++)
        for (int x = 0; x < 473; x++)
            pixels.push_back(GuiCanvasPixel(DisplayPanel, x, y));
    return pixels;
}

// Whether the panel, as the last pass drew it, shows this text: the same
// pixels as a drawing of it.
bool PanelShows(const std::string& text) {
    std::vector<uint32_t> shown = PanelPixels();
    DrawDisplay(text);
    return PanelPixels() == shown;
}

// Each way to start a station, and each way its open ends: within one pass
// the display says "connecting" and the button "STOP", the timers leave it
// alone, and once the engine is done the display gets its text back and
// the steps of the outcome follow in their order.
TEST_F(Opening, ConnectingLineWithinOnePassThenTheStepsOfTheOutcome) {
    const struct {
        const char* what;
        int control;  // StationCombo (item 1, Bravo) or PlayButton (Alpha, restored)
        const char* before;
        int result;
        const char* startLog;
        const char* endLog;
        const char* after;
    } cases[] = {
        {"choice, opened", StationCombo, "before the choice", 0,
         "Stop;CreateVovavi(http://127.0.0.1:9/b.mp3)", "OpenEnded(0);PlaySound;SetVolume(0.75)",
         "before the choice"},
        {"choice, failed", StationCombo, "before the choice", 2,
         "Stop;CreateVovavi(http://127.0.0.1:9/b.mp3)", "OpenEnded(2);PlaySound;Stop",
         " Bravo seems to be unable, please retry later"},
        {"PLAY over a short text, opened", PlayButton, "", 0,
         "CreateVovavi(http://127.0.0.1:9/a.mp3)", "OpenEnded(0);PlaySound;SetVolume(0.75)",
         "You are listening  Alpha"},
        {"PLAY over a longer text, opened", PlayButton, "a longer text", 0,
         "CreateVovavi(http://127.0.0.1:9/a.mp3)", "OpenEnded(0);PlaySound;SetVolume(0.75)",
         "a longer text"},
        {"PLAY, failed", PlayButton, "", 5, "CreateVovavi(http://127.0.0.1:9/a.mp3)",
         "OpenEnded(5);PlaySound", " Alpha seems to be unable, please retry later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(SettingsText(DefaultPrefs("US")));
        fake.HoldOpens(true);
        const char* song[] = {"Velnor Test", "Blue Sky"};
        fake.SetTags(TagNames, song, 2);
        // A failure before: the tag poll must not write its text over the line.
        Audio.VovaviFailed = true;
        Shell.DisplayText = c.before;
        fake.ClearLog();
        if (c.control == PlayButton)
            GuiClickControl(PlayButton);
        else
            GuiPickComboItem(c.control, 1);
        Passes(1);
        const std::string connecting =
            std::string("Connecting to ") + (c.control == PlayButton ? " Alpha" : " Bravo");
        EXPECT_EQ(fake.Log(), c.startLog);
        EXPECT_EQ(fake.LastOpenMode(), unsigned(FMOD_CREATEVOVAVI | FMOD_NONBLOCKING));
        EXPECT_EQ(Shell.DisplayText, connecting);
        EXPECT_TRUE(PanelShows(connecting));
        EXPECT_FALSE(PanelShows(c.before));  // (this draws it; the next pass redraws)
        EXPECT_EQ(GuiText(PlayButton), "STOP");
        EXPECT_TRUE(GuiEnabled(PlayButton));
        EXPECT_TRUE(Audio.IsPlaying);
        EXPECT_TRUE(fake.OpenPending());
        EXPECT_EQ(fake.Playing(), 0);

        Advance(1500);  // tag poll
        Advance(500);   // ticker
        EXPECT_EQ(Shell.DisplayText, connecting);
        EXPECT_EQ(Audio.NowPlaying, "");

        fake.ClearLog();
        ASSERT_TRUE(fake.FinishOpen(c.result));
        Passes(1);
        EXPECT_EQ(fake.Log(), c.endLog);
        EXPECT_EQ(Shell.DisplayText, c.after);
        EXPECT_TRUE(PanelShows(c.after));
        EXPECT_EQ(Shell.TickerStep, 0);
        EXPECT_EQ(Audio.IsPlaying, c.result == 0);
        EXPECT_EQ(Audio.VovaviFailed, c.result != 0);
        EXPECT_EQ(fake.Playing(), c.result == 0 ? 1 : 0);
        EXPECT_EQ(GuiText(PlayButton), c.result == 0 ? "STOP" : "PLAY");
        // The open's own tag refresh; a failed one has no stream to ask.
        EXPECT_EQ(Audio.NowPlaying, c.result == 0 ? "Velnor Test - Blue Sky" : "");
        if (c.result == 0) {
            Advance(2000);  // the rotation takes over
            EXPECT_EQ(Shell.DisplayText, "Velnor Test - Blue Sky");
        }
        ShutDown();
        started = false;
        fake.Reset();
    }
}

// The hover texts of the heart and the sleep button show over the
// connecting line as over any text; a hover that saved the line gets the
// text from before it when the pointer leaves after the open has ended.
TEST_F(Opening, HoverTextsOverTheConnectingLineAndTheTextItCoveredComesBack) {
    Start(SettingsText(DefaultPrefs("US")));
    fake.HoldOpens(true);
    Shell.DisplayText = "before";
    GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo
    Passes(1);
    ASSERT_EQ(Shell.DisplayText, "Connecting to  Bravo");
    GuiPointer(HeartButton, GuiEventType::PointerEnter, 5, 5);
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, " Add (Jazz) Bravo ?");
    GuiPointer(HeartButton, GuiEventType::PointerLeave, 0, 0);
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, "Connecting to  Bravo");

    GuiPointer(HeartButton, GuiEventType::PointerEnter, 5, 5);
    Passes(1);
    ASSERT_TRUE(fake.FinishOpen(0));
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, " Add (Jazz) Bravo ?");  // still hovering
    GuiPointer(HeartButton, GuiEventType::PointerLeave, 0, 0);
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, "before");

    GuiPickComboItem(StationCombo, 2);  // (Pop) Charlie
    Passes(1);
    ASSERT_EQ(Shell.DisplayText, "Connecting to  Charlie");
    GuiPointer(SleepButton, GuiEventType::PointerEnter, 4, 4);
    Advance(1000);  // sleep tick
    EXPECT_EQ(Shell.DisplayText, "Sleeping mode off");
    ASSERT_TRUE(fake.FinishOpen(0));
    Passes(1);
    GuiPointer(SleepButton, GuiEventType::PointerLeave, 0, 0);
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, "before");
    EXPECT_EQ(fake.Playing(), 1);
}

// The station's name on the display is the one chosen: a heart click while
// the open is pending puts both lists back on their headers.
TEST_F(Opening, AHeartClickWhileConnectingKeepsTheNameOfTheChoice) {
    Start(SettingsText(DefaultPrefs("US")));  // (Rock) Alpha restored
    fake.HoldOpens(true);
    Shell.DisplayText = "";
    GuiClickControl(PlayButton);
    Passes(1);
    GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
    Passes(1);
    ASSERT_EQ(GuiComboIndex(StationCombo), 0);
    Shell.DisplayText = "";
    ASSERT_TRUE(fake.FinishOpen(0));
    Passes(1);
    EXPECT_EQ(Audio.ListeningName, " Alpha");
    EXPECT_EQ(Shell.DisplayText, "You are listening  Alpha");
}

// Every way to stop abandons a pending open: the engine lets it go, the
// player is idle as after a stop, and nothing plays later.
TEST_F(Opening, EachWayToStopAbandonsThePendingOpen) {
    enum Way { StopButton, MediaStop, PanicKey, SleepEnd };
    const struct {
        const char* what;
        Way way;
        const char* display;  // "" for MsgWelcome
        bool hidden;
    } cases[] = {
        {"STOP", StopButton, "", false},
        {"the media keys' Stop", MediaStop, "", false},
        {"the panic key", PanicKey, "", true},
        {"the sleep timer's end", SleepEnd, "~ Velnor Vovavi Radio ~ v1.08.3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(SettingsText(DefaultPrefs("US")));
        fake.HoldOpens(true);
        GuiPickComboItem(StationCombo, 1);
        Passes(1);
        ASSERT_TRUE(fake.OpenPending());
        fake.ClearLog();
        switch (c.way) {
            case StopButton:
                GuiClickControl(PlayButton);
                break;
            case MediaStop:
                GuiPostEvent({GuiEventKind::Remote, RemoteStop, GuiEventType::None});
                break;
            case PanicKey:
                GuiPressKey('P');
                break;
            case SleepEnd:
                Shell.SleepStep = 1;
                Shell.SleepElapsed = 1799;
                GuiAdvanceTimers(1000);
                break;
        }
        Passes(1);
        EXPECT_EQ(fake.Log().rfind("SoundRelease", 0), 0u) << fake.Log();
        EXPECT_FALSE(fake.OpenPending());
        EXPECT_FALSE(Audio.IsPlaying);
        EXPECT_FALSE(Audio.OpenPending);
        EXPECT_EQ(GuiText(PlayButton), "PLAY");
        EXPECT_EQ(Shell.DisplayText, *c.display ? c.display : Msg.MsgWelcome);
        EXPECT_EQ(Shell.WindowHidden, c.hidden);
        // A late answer of the server starts nothing.
        EXPECT_FALSE(fake.FinishOpen(0));
        Advance(2000);
        EXPECT_EQ(fake.Playing(), 0);
        EXPECT_FALSE(Audio.IsPlaying);
        ShutDown();
        started = false;
        fake.Reset();
    }
}

TEST_F(Opening, ANewChoiceAbandonsThePendingOpenAndOpensTheNewStation) {
    Start(SettingsText(DefaultPrefs("US")));
    fake.HoldOpens(true);
    Shell.DisplayText = "before";
    GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo
    Passes(1);
    fake.ClearLog();
    GuiPickComboItem(StationCombo, 2);  // (Pop) Charlie
    Passes(1);
    EXPECT_EQ(fake.Log(), "SoundRelease;Stop;CreateVovavi(http://127.0.0.1:9/c.mp3)");
    EXPECT_EQ(Shell.DisplayText, "Connecting to  Charlie");
    EXPECT_TRUE(Audio.IsPlaying);
    ASSERT_TRUE(fake.FinishOpen(0));
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, "before");
    EXPECT_EQ(fake.Playing(), 1);
    EXPECT_EQ(Catalogue.CurrentStationUrl, "http://127.0.0.1:9/c.mp3");
    EXPECT_EQ(Audio.ListeningName, " Charlie");
}

// Quitting while a stream connects ends at once, the open abandoned before
// the engine goes, and LAST names the station chosen.
TEST_F(Opening, QuitWhileConnectingSavesTheChosenStation) {
    const struct {
        const char* what;
        void (*quit)();
    } cases[] = {
        {"the quit button", [] { GuiClickControl(QuitButton); }},
        {"the tray menu", [] { GuiChooseMenuItem(MenuQuit); }},
        {"the session's end",
         [] {
             GuiPostEvent({GuiEventKind::Remote, RemoteEndSession, GuiEventType::None});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(SettingsText(DefaultPrefs("US")));
        fake.HoldOpens(true);
        GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo
        Passes(1);
        fake.ClearLog();
        c.quit();
        Passes(1);
        ASSERT_TRUE(Shell.ExitRequested);
        ShutDown();
        started = false;
        EXPECT_EQ(fake.Log(), "SoundRelease;Stop;Release");
        EXPECT_FALSE(fake.OpenPending());
        EXPECT_NE(ReadFile(dir.File("user_radio.rqt"))
                      .find("LAST=(Jazz) Bravo,http://127.0.0.1:9/b.mp3\r\n"),
                  std::string::npos);
        fake.Reset();
    }
}

// While the engine opens a playing stream again the display says so in
// place of the song; once audio flows the text from before comes back and
// the rotation goes on with the tags the stream sends now.
TEST_F(Opening, ReconnectingLineWhileTheEngineReopensTheStream) {
    Start(SettingsText(DefaultPrefs("US")));
    const char* song[] = {"Velnor Test", "Blue Sky"};
    fake.SetTags(TagNames, song, 2);
    GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo, opens at once
    Passes(2);
    Advance(2000);  // tag poll, then the ticker
    ASSERT_EQ(Shell.DisplayText, "Velnor Test - Blue Sky");

    ASSERT_TRUE(fake.SetReconnecting(true));
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, "Reconnecting to  Bravo");
    EXPECT_TRUE(PanelShows("Reconnecting to  Bravo"));
    EXPECT_EQ(Audio.NowPlaying, "Velnor Test - Blue Sky");
    const char* next[] = {"Velnor Test", "Green Field"};
    fake.SetTags(TagNames, next, 2);
    Advance(2000);  // tag poll and ticker: the song changes, the line stays
    EXPECT_EQ(Audio.NowPlaying, "Velnor Test - Green Field");
    EXPECT_EQ(Shell.DisplayText, "Reconnecting to  Bravo");
    EXPECT_TRUE(Audio.IsPlaying);

    ASSERT_TRUE(fake.SetReconnecting(false));
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, "Velnor Test - Blue Sky");
    Advance(2000);
    EXPECT_EQ(Shell.DisplayText, "Velnor Test - Green Field");

    // STOP while reconnecting: idle, and the line does not come back.
    fake.SetReconnecting(true);
    Passes(1);
    GuiClickControl(PlayButton);
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);
    fake.SetReconnecting(false);
    Passes(1);
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);
    EXPECT_FALSE(Shell.StatusShown);
}

// An engine older than the player has no open state: the player says so
// once, opens blocking as before, and plays.
TEST_F(Opening, AnEngineWithoutOpenStateOpensBlocking) {
    enginePath = FAKE_ENGINE_BLOCKING_PATH;
    vvtest::FakeEngine older = vvtest::FakeEngine::Open(FAKE_ENGINE_BLOCKING_PATH);
    older.Reset();
    testing::internal::CaptureStderr();
    Start(SettingsText(DefaultPrefs("US")));
    Shell.DisplayText = "before";
    older.ClearLog();
    GuiPickComboItem(StationCombo, 1);
    Passes(1);
    EXPECT_EQ(older.Log(), "Stop;CreateVovavi(http://127.0.0.1:9/b.mp3);PlaySound;SetVolume(0.75)");
    EXPECT_EQ(older.LastOpenMode(), unsigned(FMOD_CREATEVOVAVI));
    EXPECT_EQ(Shell.DisplayText, "before");
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_EQ(older.Playing(), 1);
    GuiClickControl(PlayButton);  // stop, then PLAY opens blocking too
    Passes(1);
    GuiClickControl(PlayButton);
    Passes(1);
    EXPECT_EQ(older.LastOpenMode(), unsigned(FMOD_CREATEVOVAVI));
    EXPECT_EQ(older.Playing(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string notice = "cannot open streams in the background";
    size_t at = err.find(notice);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << "said once: " << err;
}

}  // namespace
