// The handlers the event loop routes to: sleep timer, ticker and tag poll,
// volume bar, heart, station choice and PLAY/STOP, on the real window.
#include "catalogue/catalogue.h"
#include "player/sleep.h"
#include "tests/window/player_fixture.h"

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
    ASSERT_EQ(Audio.IsPlaying, 1);
    Shell.SleepStep = 1;
    Shell.SleepElapsed = 1798;
    DrawSleepIcon(1);
    RouteEvent(TimerEvent(SleepTick));
    EXPECT_EQ(Audio.IsPlaying, 1);
    RouteEvent(TimerEvent(SleepTick));
    EXPECT_EQ(Audio.IsPlaying, 0);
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
    Audio.IsPlaying = 1;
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

    Audio.IsPlaying = 0;
    RouteEvent(TimerEvent(TickerTick));
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);
}

TEST_F(Handlers, TagPollShowsFailureOrWelcomeAndLeavesAPlayingStream) {
    Start(SettingsText(DefaultPrefs("US")));
    Catalogue.CurrentStationName = "(Jazz) Bravo";
    Audio.VovaviFailed = 1;
    RouteEvent(TimerEvent(TagPoll));
    EXPECT_EQ(Shell.DisplayText, " Bravo seems to be unable, please retry later");
    Audio.VovaviFailed = 0;
    RouteEvent(TimerEvent(TagPoll));
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);
    Audio.IsPlaying = 1;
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
    // Moves count only while pressed and inside.
    GuiPointer(VolumeBar, GuiEventType::LeftDown, 300, 10);
    GuiPointer(VolumeBar, GuiEventType::PointerMove, 320, 10);
    Passes(1);
    EXPECT_FLOAT_EQ(Audio.Volume, 0.8f);
    GuiPointer(VolumeBar, GuiEventType::PointerLeave, 0, 0);
    GuiPointer(VolumeBar, GuiEventType::PointerMove, 40, 10);
    Passes(3);
    EXPECT_FLOAT_EQ(Audio.Volume, 0.8f);
    GuiPointer(VolumeBar, GuiEventType::LeftUp, 40, 10);
    Passes(1);
}

TEST_F(Handlers, HeartAddsFromAllStationsAndRemovesFromFavourites) {
    Start(SettingsText("LAST=(None) Nowhere,\nPLAN=0\nWX=0\nWY=0\nVOL=0.75\nLNG=US\n"));
    auto heartRed = [] {
        uint32_t p = GuiCanvasPixel(HeartButton, 11, 11);
        return (p >> 16) > 0xc0 && ((p >> 8) & 0xff) < 0x60;
    };
    GuiPickComboItem(StationCombo, 3);  // (Rock) Alpha
    Passes(2);
    ASSERT_EQ(Audio.IsPlaying, 1);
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
    EXPECT_EQ(Audio.IsPlaying, 1);              // playback untouched
    GuiPointer(HeartButton, GuiEventType::PointerLeave, 0, 0);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "song");

    // From the favourites list the heart is red and removes it.
    GuiPickComboItem(FavouritesCombo, 1);
    Passes(2);
    EXPECT_EQ(Catalogue.ActiveList, 8);
    EXPECT_TRUE(heartRed());
    GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
    Passes(3);
    EXPECT_EQ(Shell.DisplayText, "(Rock) Alpha remove(d) ");
    EXPECT_EQ(ReadFile(dir.File("user_radio.rqt")).find("[USERFAV]"), std::string::npos);
    EXPECT_EQ(GuiComboCount(FavouritesCombo), 1);
    EXPECT_EQ(GuiCanvasPixel(HeartButton, 11, 11), 0u);  // list 8 without favourites: black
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
    EXPECT_EQ(Audio.VovaviUrl, "error");
    EXPECT_EQ(Audio.VovaviFailed, 1);
    EXPECT_EQ(Audio.IsPlaying, 0);
    EXPECT_EQ(GuiText(PlayButton), "PLAY");
    EXPECT_EQ(Shell.DisplayText, " Bravo seems to be unable, please retry later");
    EXPECT_EQ(Catalogue.CurrentStationName, "(Jazz) Bravo");

    // PLAY then tries "error" again.
    fake.Get<void (*)()>("FakeEngine_ClearLog")();
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_NE(fake.Log().find("CreateVovavi(error)"), std::string::npos) << fake.Log();

    fake.SetOpenResult(0);
    GuiPickComboItem(StationCombo, 2);  // (Pop) Charlie
    Passes(2);
    EXPECT_EQ(Audio.IsPlaying, 1);
    EXPECT_EQ(Audio.VovaviFailed, 0);
    EXPECT_EQ(GuiText(PlayButton), "STOP");
    EXPECT_EQ(Catalogue.CurrentStationUrl, "http://127.0.0.1:9/c.mp3");
    EXPECT_EQ(fake.Playing(), 1);
}

TEST_F(Handlers, PlayShowsTheStationOnlyOverAShortDisplayText) {
    Start(SettingsText(DefaultPrefs("US")));  // Alpha restored, not playing
    Shell.DisplayText = "";
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_EQ(Audio.IsPlaying, 1);
    EXPECT_EQ(GuiText(PlayButton), "STOP");
    EXPECT_EQ(Shell.DisplayText, "You are listening  Alpha");
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_EQ(Audio.IsPlaying, 0);
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);

    Shell.DisplayText = "a longer text";
    GuiClickControl(PlayButton);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "a longer text");
}

}  // namespace
