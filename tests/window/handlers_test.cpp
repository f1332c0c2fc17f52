// The handlers the event loop routes to: sleep timer, ticker and tag poll,
// volume bar, heart, station choice and PLAY/STOP, on the real window.
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "player/sleep.h"
#include "tests/window/player_fixture.h"

using vvtest::ReadFile;

namespace {

using Handlers = PlayerWindow;

GuiEvent TimerEvent(int number) {
    return {GuiEventKind::Timer, number, GuiEventType::None};
}

bool IsBlueish(uint32_t p) {
    return (p & 0xff) > 0xa0 && (p & 0xff) > ((p >> 16) & 0xff) + 0x40;
}

bool CanvasHas(int canvas, int w, int h, bool (*test)(uint32_t)) {
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++)
            if (test(GuiCanvasPixel(canvas, x, y)))
                return true;
    return false;
}

TEST_F(Handlers, SleepCountdownTexts) {
    Start(SettingsText(DefaultPrefs("US")));
    const struct {
        int remaining;
        const char* shown;
    } cases[] = {{10799, "179m 59s"}, {1799, "29m 59s"}, {605, "10m 05s"}, {545, "09m 05s"},
                 {60, "01m 00s"},     {45, "45s"},       {7, "07s"},       {0, "00s"}};
    for (const auto& c : cases)
        EXPECT_EQ(SleepCountdownText(c.remaining), std::string("I go to sleep in ") + c.shown);
}

TEST_F(Handlers, SleepButtonCyclesThroughTheChoicesAndLightsTheIcon) {
    Start(SettingsText(DefaultPrefs("US")));
    const int expected[] = {1, 2, 3, 4, 5, 0};
    for (int step : expected) {
        GuiPointer(SleepButton, GuiEventType::LeftDown, 4, 4);
        GuiPointer(SleepButton, GuiEventType::LeftUp, 4, 4);
        Passes(4);
        EXPECT_EQ(Shell.SleepStep, step);
        EXPECT_EQ(Shell.SleepElapsed, 0);
        EXPECT_EQ(CanvasHas(SleepButton, 35, 21, IsBlueish), step != 0) << step;
    }
}

TEST_F(Handlers, HoverShowsTheCountdownAndLeavingRestoresTheText) {
    Start(SettingsText(DefaultPrefs("US")));
    Shell.DisplayText = "before";
    GuiPointer(SleepButton, GuiEventType::PointerEnter, 4, 4);
    Passes(2);
    EXPECT_EQ(GuiCursorOf(SleepButton), GuiCursor::Hand);
    RouteEvent(TimerEvent(SleepTick));
    EXPECT_EQ(Shell.DisplayText, "Sleeping mode off");
    GuiPointer(SleepButton, GuiEventType::LeftDown, 4, 4);
    GuiPointer(SleepButton, GuiEventType::LeftUp, 4, 4);
    Passes(3);
    RouteEvent(TimerEvent(SleepTick));
    EXPECT_EQ(Shell.DisplayText, "I go to sleep in 29m 59s");
    // While hovering, the tag poll leaves the display alone.
    RouteEvent(TimerEvent(TagPoll));
    EXPECT_EQ(Shell.DisplayText, "I go to sleep in 29m 59s");
    Shell.DisplayText = "written by someone else";
    GuiPointer(SleepButton, GuiEventType::PointerLeave, 0, 0);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "before");
    EXPECT_EQ(GuiCursorOf(SleepButton), GuiCursor::Arrow);
}

TEST_F(Handlers, SleepExpiryStopsPlaybackAndTurnsItselfOff) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiPickComboItem(StationCombo, 1);
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    Shell.SleepStep = 1;
    Shell.SleepElapsed = 1798;
    DrawSleepIcon(1);
    RouteEvent(TimerEvent(SleepTick));
    EXPECT_TRUE(Audio.IsPlaying);
    RouteEvent(TimerEvent(SleepTick));
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_EQ(fake.Playing(), 0);
    EXPECT_EQ(GuiText(PlayButton), "PLAY");
    EXPECT_EQ(Shell.DisplayText, "~ Velnor Vovavi Radio ~ v1.08.3");
    EXPECT_EQ(Shell.SleepStep, 0);
    EXPECT_EQ(Shell.SleepElapsed, 0);
    EXPECT_FALSE(CanvasHas(SleepButton, 35, 21, IsBlueish));

    // Expiry with nothing playing only turns the timer off.
    Shell.DisplayText = "idle";
    Shell.SleepStep = 1;
    Shell.SleepElapsed = 1799;
    RouteEvent(TimerEvent(SleepTick));
    EXPECT_EQ(Shell.SleepStep, 0);
    EXPECT_EQ(Shell.DisplayText, "idle");
}

TEST_F(Handlers, TickerRotatesNowPlayingAndTheStationLine) {
    Start(SettingsText(DefaultPrefs("US")));
    Audio.IsPlaying = true;
    Audio.NowPlaying = "Artist - Title";
    Catalogue.CurrentStationName = "(Rock) Alpha";
    Shell.TickerStep = 0;
    const std::string station = "You are listening  Alpha";
    // Six ticks of the song, the station line, one tick left alone, then
    // the song again.
    const char* const shown[] = {"song", "song",    "song",  "song", "song",
                                 "song", "station", "other", "song"};
    for (const char* s : shown) {
        SCOPED_TRACE("step " + std::to_string(Shell.TickerStep));
        Shell.DisplayText = "other";
        RouteEvent(TimerEvent(TickerTick));
        std::string want = s;
        EXPECT_EQ(Shell.DisplayText, want == "song"      ? Audio.NowPlaying
                                     : want == "station" ? station
                                                         : "other");
    }
    EXPECT_EQ(Shell.TickerStep, 2);

    // A short tag leaves the display and the step as they are.
    Audio.NowPlaying = "Ad";
    Shell.DisplayText = "kept";
    RouteEvent(TimerEvent(TickerTick));
    EXPECT_EQ(Shell.DisplayText, "kept");
    EXPECT_EQ(Shell.TickerStep, 2);

    Audio.IsPlaying = false;
    RouteEvent(TimerEvent(TickerTick));
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);
}

TEST_F(Handlers, TagPollShowsFailureOrWelcomeAndLeavesAPlayingStream) {
    Start(SettingsText(DefaultPrefs("US")));
    Catalogue.CurrentStationName = "(Jazz) Bravo";
    Audio.VovaviFailed = true;
    RouteEvent(TimerEvent(TagPoll));
    EXPECT_EQ(Shell.DisplayText, " Bravo seems to be unable, please retry later");
    Audio.VovaviFailed = false;
    RouteEvent(TimerEvent(TagPoll));
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);
    Audio.IsPlaying = true;
    Shell.DisplayText = "song";
    RouteEvent(TimerEvent(TagPoll));
    EXPECT_EQ(Shell.DisplayText, "song");
}

TEST_F(Handlers, VolumeBarFollowsThePressedPointerWithinItsEnds) {
    Start(SettingsText(DefaultPrefs("US")));
    auto volume = fake.Get<float (*)()>("FakeEngine_Volume");
    GuiPickComboItem(StationCombo, 1);  // a channel to set the volume on
    Passes(1);
    const struct {
        int x;
        float volume;
        int knob;
    } cases[] = {{3, 0.0f, 5}, {397, 1.0f, 395}, {200, 0.5f, 200}, {100, 0.25f, 100}};
    GuiPointer(VolumeBar, GuiEventType::PointerEnter, 0, 10);
    for (const auto& c : cases) {
        GuiPointer(VolumeBar, GuiEventType::LeftDown, c.x, 10);
        Passes(2);
        EXPECT_FLOAT_EQ(Audio.Volume, c.volume) << c.x;
        EXPECT_EQ(Audio.KnobX, c.knob);
        EXPECT_FLOAT_EQ(volume(), c.volume);
        EXPECT_EQ(GuiCanvasPixel(VolumeBar, c.knob, 10), 0xffffffu);
        GuiPointer(VolumeBar, GuiEventType::LeftUp, c.x, 10);
        Passes(1);
    }
    // Moves count only while pressed and inside. The pointer stays grabbed
    // while the button is held, so leaving is told when a move crosses the
    // edge: past either end the volume stays where the pointer left.
    GuiPointer(VolumeBar, GuiEventType::LeftDown, 300, 10);
    GuiPointer(VolumeBar, GuiEventType::PointerMove, 320, 10);
    Passes(1);
    EXPECT_FLOAT_EQ(Audio.Volume, 0.8f);
    for (int outside : {430, 401, -1, -40}) {
        GuiPointer(VolumeBar, GuiEventType::PointerMove, outside, 10);
        Passes(1);
        EXPECT_FALSE(Audio.VolumeHover) << outside;
        EXPECT_FLOAT_EQ(Audio.Volume, 0.8f) << outside;
        EXPECT_EQ(Audio.KnobX, 320) << outside;
    }
    // Back inside with the button still held: the moves count again.
    GuiPointer(VolumeBar, GuiEventType::PointerMove, 40, 10);
    Passes(1);
    EXPECT_TRUE(Audio.VolumeHover);
    EXPECT_FLOAT_EQ(Audio.Volume, 0.1f);
    GuiPointer(VolumeBar, GuiEventType::LeftUp, 40, 10);
    Passes(1);
    EXPECT_FALSE(Audio.VolumePressed);
    // Without the button, moves change nothing.
    GuiPointer(VolumeBar, GuiEventType::PointerMove, 200, 10);
    Passes(1);
    EXPECT_FLOAT_EQ(Audio.Volume, 0.1f);
}

// Each notch of the wheel over the bar is a press 20 pixels from the knob,
// with the press's ends and steps; the knob starts where the volume puts
// it. Parts of a notch add up to one.
TEST_F(Handlers, WheelOverTheVolumeBarPressesTwentyPixelsFromTheKnob) {
    const struct {
        const char* what;
        const char* vol;                           // at start
        std::vector<std::pair<int, float>> turns;  // wheel units, then the volume
        int knob;                                  // after the last turn
        const char* saved;                         // VOL after quitting
    } cases[] = {
        {"two notches up from a half", "0.5", {{240, 0.6f}}, 240, "0.6000000238"},
        {"down, parts of a notch, down to the end and up",
         "0.5",
         {{-360, 0.35f}, {60, 0.35f}, {60, 0.4f}, {-120 * 9, 0.0f}, {120, 0.0625f}},
         25,
         "0.0625"},
        {"up past the end", "1", {{120, 1.0f}, {-120, 0.9375f}}, 375, "0.9375"},
    };
    auto channel = fake.Get<float (*)()>("FakeEngine_Volume");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(SettingsText("LAST=(Rock) Alpha,http://127.0.0.1:9/a.mp3\nPLAN=0\nWX=0\nWY=0\nVOL=" +
                           std::string(c.vol) + "\nLNG=US\n"));
        GuiPickComboItem(StationCombo, 1);  // a channel for the volume
        Passes(2);
        for (const auto& [units, volume] : c.turns) {
            GuiWheel(VolumeBar, units, 200, 10);
            Passes(1);
            EXPECT_FLOAT_EQ(Audio.Volume, volume) << units;
            EXPECT_FLOAT_EQ(channel(), volume) << units;
        }
        EXPECT_EQ(Audio.KnobX, c.knob);
        EXPECT_EQ(GuiCanvasPixel(VolumeBar, c.knob, 10), 0xffffffu);
        EXPECT_EQ(GuiAccessibleValue(VolumeBar),
                  std::to_string(int(std::nearbyint(Audio.Volume * 100))) + "%");
        Quit();
        EXPECT_NE(ReadFile(dir.File("user_radio.rqt")).find(std::string("VOL=") + c.saved + "\r\n"),
                  std::string::npos)
            << ReadFile(dir.File("user_radio.rqt"));
        fake.Reset();
    }
}

// Ctrl+C while a stream plays puts the song on the clipboard, or the
// station's name while the song is short or not known yet; idle, nothing.
TEST_F(Handlers, CtrlCCopiesTheSongOrTheStation) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiSetClipboardText("before");
    GuiPressKey('C', /*control=*/true);
    Passes(1);
    EXPECT_EQ(GuiClipboardText(), "before");  // idle

    GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo
    Passes(2);
    const struct {
        const char* nowPlaying;
        const char* copied;
    } cases[] = {
        {"Velnor Test - Blue Sky", "Velnor Test - Blue Sky"},
        {"Ad", "Bravo"},
        {"12345", "Bravo"},
        {"123456", "123456"},
    };
    for (const auto& c : cases) {
        Audio.NowPlaying = c.nowPlaying;
        GuiPressKey('C', true);
        Passes(1);
        EXPECT_EQ(GuiClipboardText(), c.copied) << c.nowPlaying;
    }
    // While the next station connects, the song is the last one's.
    fake.HoldOpens(true);
    GuiPickComboItem(StationCombo, 2);  // (Pop) Charlie
    Passes(1);
    GuiPressKey('C', true);
    Passes(1);
    EXPECT_EQ(GuiClipboardText(), "Charlie");
    // C alone is no shortcut.
    GuiSetClipboardText("kept");
    GuiPressKey('C');
    Passes(1);
    EXPECT_EQ(GuiClipboardText(), "kept");
}

TEST_F(Handlers, HeartAddsFromAllStationsAndRemovesFromFavourites) {
    Start(SettingsText("LAST=(None) Nowhere,\nPLAN=0\nWX=0\nWY=0\nVOL=0.75\nLNG=US\n"));
    auto heartRed = [] {
        uint32_t p = GuiCanvasPixel(HeartButton, 11, 11);
        return (p >> 16) > 0xc0 && ((p >> 8) & 0xff) < 0x60;
    };
    GuiPickComboItem(StationCombo, 3);  // (Rock) Alpha
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    EXPECT_FALSE(heartRed());

    Shell.DisplayText = "song";
    GuiPointer(HeartButton, GuiEventType::PointerEnter, 5, 5);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, " Add (Rock) Alpha ?");
    GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
    Passes(3);
    EXPECT_EQ(Shell.DisplayText, "(Rock) Alpha add(ed)");
    EXPECT_NE(ReadFile(dir.File("user_radio.rqt")).find("[USERFAV]"), std::string::npos);
    ASSERT_EQ(GuiComboCount(FavouritesCombo), 2);
    EXPECT_EQ(GuiComboIndex(StationCombo), 0);  // both lists back on their headers
    EXPECT_TRUE(Audio.IsPlaying);               // playback untouched
    GuiPointer(HeartButton, GuiEventType::PointerLeave, 0, 0);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "song");

    // From the favourites list the heart is red and removes it.
    GuiPickComboItem(FavouritesCombo, 1);
    Passes(2);
    EXPECT_EQ(Catalogue.ActiveList, FavouritesCombo);
    EXPECT_TRUE(heartRed());
    GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
    Passes(3);
    EXPECT_EQ(Shell.DisplayText, "(Rock) Alpha remove(d) ");
    EXPECT_EQ(ReadFile(dir.File("user_radio.rqt")).find("[USERFAV]"), std::string::npos);
    EXPECT_EQ(GuiComboCount(FavouritesCombo), 1);
    // FavouritesCombo without favourites: a black heart button.
    EXPECT_EQ(GuiCanvasPixel(HeartButton, 11, 11), 0u);
}

TEST_F(Handlers, ChoosingAStationStartsItAndAFailedOpenSaysSo) {
    Start(SettingsText(DefaultPrefs("US")));
    fake.Get<void (*)()>("FakeEngine_ClearLog")();
    GuiPickComboItem(StationCombo, 0);  // the header starts nothing
    Passes(2);
    EXPECT_EQ(fake.Log(), "");

    fake.SetOpenResult(2);
    GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo
    Passes(2);
    EXPECT_EQ(Audio.VovaviUrl, "http://127.0.0.1:9/b.mp3");
    EXPECT_TRUE(Audio.VovaviFailed);
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_EQ(GuiText(PlayButton), "PLAY");
    EXPECT_EQ(Shell.DisplayText, " Bravo seems to be unable, please retry later");
    EXPECT_EQ(Catalogue.CurrentStationName, "(Jazz) Bravo");

    // The display asks to retry later: PLAY tries the same station again,
    // fails while it is down and plays it once it is back.
    fake.ClearLog();
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_EQ(fake.Log(), "CreateVovavi(http://127.0.0.1:9/b.mp3);PlaySound");
    EXPECT_TRUE(Audio.VovaviFailed);
    fake.SetOpenResult(0);
    fake.ClearLog();
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_EQ(fake.Log(), "CreateVovavi(http://127.0.0.1:9/b.mp3);PlaySound;SetVolume(0.75)");
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_FALSE(Audio.VovaviFailed);
    EXPECT_EQ(fake.Playing(), 1);
    EXPECT_EQ(Catalogue.CurrentStationUrl, "http://127.0.0.1:9/b.mp3");

    fake.SetOpenResult(0);
    GuiPickComboItem(StationCombo, 2);  // (Pop) Charlie
    Passes(2);
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_FALSE(Audio.VovaviFailed);
    EXPECT_EQ(GuiText(PlayButton), "STOP");
    EXPECT_EQ(Catalogue.CurrentStationUrl, "http://127.0.0.1:9/c.mp3");
    EXPECT_EQ(fake.Playing(), 1);
}

TEST_F(Handlers, PlayShowsTheStationOnlyOverAShortDisplayText) {
    Start(SettingsText(DefaultPrefs("US")));  // Alpha restored, not playing
    Shell.DisplayText = "";
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_EQ(GuiText(PlayButton), "STOP");
    EXPECT_EQ(Shell.DisplayText, "You are listening  Alpha");
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);

    Shell.DisplayText = "a longer text";
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "a longer text");
}

// What each way of starting a station asks of the engine, in order: the old
// channel stops before the new open, and the volume follows only a
// successful one.
TEST_F(Handlers, EngineCallsOfEachWayToStartAStation) {
    const struct {
        const char* what;
        int control;  // a list, or the PLAY button
        int item;
        int openResult;
        const char* log;
    } cases[] = {
        {"choice, opened", StationCombo, 2,  // (Pop) Charlie over the playing Bravo
         0, "Stop;CreateVovavi(http://127.0.0.1:9/c.mp3);PlaySound;SetVolume(0.75)"},
        {"choice, failed", StationCombo, 3, 2,
         "Stop;CreateVovavi(http://127.0.0.1:9/a.mp3);PlaySound;Stop"},
        {"favourite, opened", FavouritesCombo, 1, 0,
         "Stop;CreateVovavi(http://127.0.0.1:9/f.mp3);PlaySound;SetVolume(0.75)"},
        {"PLAY, opened", PlayButton, 0, 0,
         "CreateVovavi(http://127.0.0.1:9/a.mp3);PlaySound;SetVolume(0.75)"},
        {"PLAY, failed", PlayButton, 0, 2, "CreateVovavi(http://127.0.0.1:9/a.mp3);PlaySound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Alpha restored, not playing.
        Start(SettingsText(DefaultPrefs("US"), "(Rock) Fav=http://127.0.0.1:9/f.mp3"));
        if (c.control != PlayButton) {
            GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo plays
            Passes(2);
            ASSERT_TRUE(Audio.IsPlaying);
        }
        fake.ClearLog();
        fake.SetOpenResult(c.openResult);
        if (c.control == PlayButton)
            GuiClickControl(PlayButton);
        else
            GuiPickComboItem(c.control, c.item);
        Passes(2);
        EXPECT_EQ(fake.Log(), c.log);
        EXPECT_EQ(Audio.IsPlaying, c.openResult == 0);
        EXPECT_EQ(fake.Playing(), c.openResult == 0 ? 1 : 0);
        ShutDown();
        started = false;
        fake.Reset();
    }
}

// The song on air goes from the engine's tags through the tag poll into
// the ticker's rotation, on the timers' own clock.
TEST_F(Handlers, StreamTagsReachTheDisplayThroughTheTimers) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiPickComboItem(StationCombo, 3);  // (Rock) Alpha, no tags yet
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    Shell.DisplayText = "before";
    const char* names[] = {"ARTIST", "TITLE"};
    const char* values[] = {"Velnor Test", "Blue Sky"};
    fake.SetTags(names, values, 2);
    Advance(1499);
    EXPECT_EQ(Audio.NowPlaying, "");  // the tag poll has not run yet
    Advance(1);                       // tag poll
    EXPECT_EQ(Audio.NowPlaying, "Velnor Test - Blue Sky");
    EXPECT_EQ(Shell.DisplayText, "before");
    Advance(500);  // ticker
    EXPECT_EQ(Shell.DisplayText, "Velnor Test - Blue Sky");

    // A new song shows within one poll and one tick.
    values[1] = "Green Field";
    fake.SetTags(names, values, 2);
    Advance(2000);
    EXPECT_EQ(Shell.DisplayText, "Velnor Test - Green Field");
}

// The heart, its hover text and its click concern the station selected in
// the list, however it came to be selected.
TEST_F(Handlers, HeartConcernsTheSelectedStation) {
    const std::string favourites =
        "(Pop) Charlie=http://127.0.0.1:9/c.mp3\n(Rock) Alpha=http://127.0.0.1:9/a.mp3";
    const struct {
        const char* what;
        const char* last;  // restored at start
        int pick;          // then chosen in the all-stations list; 0: none
        int openResult;
        bool red;
        const char* hover;
        const char* favouritesAfterClick;  // USERFAV lines after one click
    } cases[] = {
        {"restored favourite", "(Rock) Alpha", 0, 0, true,
         " removed from your favorites(Rock) Alpha ?",
         "(Pop) Charlie = http://127.0.0.1:9/c.mp3\r\n"},
        {"restored, not a favourite", "(Jazz) Bravo", 0, 0, false, " Add (Jazz) Bravo ?",
         "(Pop) Charlie = http://127.0.0.1:9/c.mp3\r\n(Rock) Alpha = http://127.0.0.1:9/a.mp3\r\n"
         "(Jazz) Bravo = http://127.0.0.1:9/b.mp3\r\n"},
        {"chosen favourite", "(Jazz) Bravo", 2, 0, true,
         " removed from your favorites(Pop) Charlie ?",
         "(Rock) Alpha = http://127.0.0.1:9/a.mp3\r\n"},
        {"favourite restored, other one failed", "(Rock) Alpha", 1, 2, false, " Add (Jazz) Bravo ?",
         "(Pop) Charlie = http://127.0.0.1:9/c.mp3\r\n(Rock) Alpha = http://127.0.0.1:9/a.mp3\r\n"
         "(Jazz) Bravo = http://127.0.0.1:9/b.mp3\r\n"},
        {"favourite failed to open", "(Jazz) Bravo", 3, 2, true,
         " removed from your favorites(Rock) Alpha ?",
         "(Pop) Charlie = http://127.0.0.1:9/c.mp3\r\n"},
    };
    auto heartRed = [] {
        uint32_t p = GuiCanvasPixel(HeartButton, 11, 11);
        return (p >> 16) > 0xc0 && ((p >> 8) & 0xff) < 0x60;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string prefs =
            "LAST=" + std::string(c.last) + ",\nPLAN=0\nWX=0\nWY=0\nVOL=0.75\nLNG=US\n";
        Start(SettingsText(prefs, favourites));
        if (c.pick > 0) {
            fake.SetOpenResult(c.openResult);
            GuiPickComboItem(StationCombo, c.pick);
            Passes(2);
            ASSERT_EQ(Audio.VovaviFailed, c.openResult != 0);
        }
        EXPECT_EQ(heartRed(), c.red);
        GuiPointer(HeartButton, GuiEventType::PointerEnter, 5, 5);
        Passes(2);
        EXPECT_EQ(Shell.DisplayText, c.hover);
        GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
        GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
        Passes(3);
        std::string file = ReadFile(dir.File("user_radio.rqt"));
        size_t group = file.find("[USERFAV]\r\n");
        ASSERT_NE(group, std::string::npos) << file;
        EXPECT_EQ(file.substr(group + 11), c.favouritesAfterClick);
        ShutDown();
        started = false;
        fake.Reset();
    }
}

// After a heart click the whole file is written back in the spaced form,
// without an empty line before the favourites.
TEST_F(Handlers, HeartClickRewritesTheFileInTheSpacedForm) {
    Start(SettingsText("LAST=(None) Nowhere,\nPLAN=0\nWX=0\nWY=0\nVOL=0.75\nLNG=US\n"));
    GuiPickComboItem(StationCombo, 3);  // (Rock) Alpha
    Passes(2);
    GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
    Passes(3);
    EXPECT_EQ(ReadFile(dir.File("user_radio.rqt")),
              "\xEF\xBB\xBF\r\n"
              "[USERPREF]\r\n"
              "LAST = (None) Nowhere,\r\n"
              "PLAN = 0\r\n"
              "WX = 0\r\n"
              "WY = 0\r\n"
              "VOL = 0.75\r\n"
              "LNG = US\r\n"
              "[USERFAV]\r\n"
              "(Rock) Alpha = http://127.0.0.1:9/a.mp3\r\n");
}

// A header is told by its place: after a language switch its text is that
// of the old language, and it still changes nothing. A station that happens
// to carry a header's text is a station.
TEST_F(Handlers, HeaderItemsAreToldByTheirPlace) {
    const std::string catalogue =
        Catalogue3 + std::string(" >> All radios,http://127.0.0.1:9/h.mp3\r\n");
    Start(SettingsText("LAST=(None) Nowhere,\nPLAN=0\nWX=0\nWY=0\nVOL=0.75\nLNG=US\n",
                       "(Rock) Fav=http://127.0.0.1:9/f.mp3"),
          catalogue);
    ASSERT_EQ(GuiComboItem(StationCombo, 1), " >> All radios");
    GuiPickComboItem(StationCombo, 1);  // the station named like the header
    Passes(2);
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_EQ(Catalogue.CurrentStationUrl, "http://127.0.0.1:9/h.mp3");
    GuiClickControl(PlayButton);
    Passes(2);
    GuiComboSelect(StationCombo, 0);
    Passes(1);
    EXPECT_FALSE(GuiEnabled(PlayButton));  // both headers, nothing plays

    GuiClickControl(LangButtonDE);  // the headers keep their English texts
    Passes(2);
    EXPECT_FALSE(GuiEnabled(PlayButton));
    GuiPickComboItem(StationCombo, 1);
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    for (int list : {StationCombo, FavouritesCombo}) {
        SCOPED_TRACE("list " + std::to_string(list));
        fake.ClearLog();
        GuiPickComboItem(list, 0);
        Passes(2);
        EXPECT_EQ(fake.Log(), "");  // nothing stopped, nothing opened
        EXPECT_TRUE(Audio.IsPlaying);
        EXPECT_EQ(Audio.VovaviUrl, "http://127.0.0.1:9/h.mp3");
        EXPECT_EQ(Catalogue.CurrentStationName, " >> All radios");
        EXPECT_EQ(Catalogue.CurrentStationUrl, "http://127.0.0.1:9/h.mp3");
    }
    EXPECT_TRUE(GuiEnabled(PlayButton));  // it stops the station
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_FALSE(GuiEnabled(PlayButton));
}

}  // namespace

namespace {

// The lines of captured stderr that report a failed open or a failed
// download of the station list.
std::vector<std::string> FailureLines(const std::string& captured) {
    std::vector<std::string> lines;
    std::istringstream text(captured);
    for (std::string line; std::getline(text, line);)
        if (line.rfind("stream not opened: ", 0) == 0 ||
            line.rfind("station list not downloaded from ", 0) == 0)
            lines.push_back(line);
    return lines;
}

}  // namespace

// What failed, in one line a user can paste into a report: the engine's
// reason for an open, the HTTP layer's for the station list. Success and
// the window's own texts stay as they were.
TEST_F(Handlers, EachFailureLeavesOneLineWithItsReasonOnStderr) {
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/radiolist07.rqt";
    const std::string bravo = "stream not opened: http://127.0.0.1:9/b.mp3: ";
    struct Case {
        const char* what;
        std::string catalogueAnswer;  // sent instead of the catalogue when set
        bool catalogueRefused;
        int openResult;    // of (Jazz) Bravo, picked once the window is up; -1: nothing picked
        std::string line;  // "" for none; "@" stands for the catalogue's address
        bool prefix;       // line is the start of what is printed
    } cases[] = {
        {"open refused", "", false, 2,
         bravo + "server unreachable, refused or HTTP error (engine result 2)", false},
        {"open timed out", "", false, 5,
         bravo + "nothing playable within the time limit (engine result 5)", false},
        {"open with a code the player does not know", "", false, 42,
         bravo + "unknown engine error (engine result 42)", false},
        {"open that works", "", false, 0, "", false},
        {"catalogue answered 404",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here\n",
         false, -1, "station list not downloaded from @: HTTP 404", false},
        {"catalogue server refuses the connection", "", true, -1,
         "station list not downloaded from @: ", true},  // then the HTTP layer's own text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rawAnswer = c.catalogueAnswer;
        const std::string url = c.catalogueRefused ? refused : server.Url("/radiolist07.rqt");
        testing::internal::CaptureStderr();
        Start(SettingsText(DefaultPrefs("US")), Catalogue3, 1, url);
        if (c.openResult >= 0) {
            fake.SetOpenResult(c.openResult);
            GuiPickComboItem(StationCombo, 1);  // (Jazz) Bravo
            Passes(2);
        }
        const std::vector<std::string> lines = FailureLines(testing::internal::GetCapturedStderr());
        Quit();
        std::string expected = c.line;
        if (size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, url);
        if (expected.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(c.prefix ? lines[0].substr(0, expected.size()) : lines[0], expected);
            if (c.prefix) {
                EXPECT_GT(lines[0].size(), expected.size()) << "no reason after the address";
            }
        }
    }
}

// The event queue belongs to the GUI thread and has no lock: a post from
// any other thread ends the program at once instead of corrupting the
// queue some time later.
TEST_F(Handlers, PostingAnEventFromAnotherThreadStopsTheProgram) {
    Start(SettingsText(DefaultPrefs("US")));
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    GuiEvent remote;
    remote.kind = GuiEventKind::Remote;
    remote.number = GuiRemote::RemotePlay;
    EXPECT_DEATH(std::thread([&] { GuiPostEvent(remote); }).join(),
                 "GuiPostEvent called off the GUI thread");
    // On the GUI thread the same post joins the queue.
    GuiPostEvent(remote);
    bool found = false;
    for (GuiEvent e = WaitEvent(0); e.kind != GuiEventKind::None; e = WaitEvent(0))
        found = found || e == remote;
    EXPECT_TRUE(found);
}
