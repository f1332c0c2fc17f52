// The player's window on the real Qt layer, headless (offscreen), with the
// fake engine library and a catalogue served on loopback.
#include <chrono>
#include <thread>

#include "catalogue/lists.h"
#include "platform/http.h"
#include "player/display.h"
#include "tests/window/player_fixture.h"

using vvtest::HttpResponse;
using vvtest::ReadFile;

namespace {

// One expected control of the table below. A caption of "" is still compared, so the flag buttons
// must carry no text; nullptr alone skips the check.
struct ControlRow {
    int number;
    GuiControlKind kind;
    int x, y, w, h;
    const char* caption;  // nullptr: not checked
};

TEST_F(PlayerWindow, EveryControlAtItsNumberPlaceAndCaption) {
    Start(SettingsText(DefaultPrefs("US")));
    // Places are in window pixels of the 475 x 100 window. The display panel, for example, starts
    // at 1 and is 473 wide, so it ends at 474 and leaves one free column on each side.
    const ControlRow rows[] = {
        {AlwaysVisibleToggle, GuiControlKind::Button, 2, 2, 230, 20, "Always visible OFF"},
        {LangButtonFR, GuiControlKind::ImageButton, 235, 2, 20, 20, ""},
        {LangButtonUS, GuiControlKind::ImageButton, 257, 2, 20, 20, ""},
        {LangButtonES, GuiControlKind::ImageButton, 279, 2, 20, 20, ""},
        {LangButtonDE, GuiControlKind::ImageButton, 301, 2, 20, 20, ""},
        {InfoButton, GuiControlKind::Button, 411, 2, 20, 20, "?"},
        {HideButton, GuiControlKind::Button, 432, 2, 20, 20, "--"},
        {QuitButton, GuiControlKind::Button, 453, 2, 20, 20, "x"},
        {DisplayPanel, GuiControlKind::Canvas, 1, 27, 473, 22, nullptr},
        {VolumeLabel, GuiControlKind::Label, 3, 50, 64, 20, "Volume >>"},
        {VolumeBar, GuiControlKind::Canvas, 73, 50, 400, 20, nullptr},
        {PlayButton, GuiControlKind::Button, 3, 75, 64, 22, "PLAY"},
        {StationCombo, GuiControlKind::ComboBox, 73, 75, 199, 22, nullptr},
        {HeartButton, GuiControlKind::Canvas, 274, 75, 22, 22, nullptr},
        {FavouritesCombo, GuiControlKind::ComboBox, 303, 75, 130, 22, nullptr},
        {SleepButton, GuiControlKind::Canvas, 435, 77, 35, 21, nullptr},
    };
    for (const ControlRow& r : rows) {
        SCOPED_TRACE("control " + std::to_string(r.number));
        int x, y, w, h;
        // This has to be an ASSERT: the four variables are uninitialised, and the comparisons
        // below would read them if the control did not exist.
        ASSERT_TRUE(GuiControlGeometry(r.number, &x, &y, &w, &h));
        EXPECT_EQ(GuiControlType(r.number), r.kind);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
        if (r.caption) {
            EXPECT_EQ(GuiText(r.number), r.caption);
        }
    }
    // The geometry rows cannot tell one flag from another, so each language button is also matched
    // with its own image.
    EXPECT_EQ(GuiControlImage(LangButtonFR), FlagImageFR);
    EXPECT_EQ(GuiControlImage(LangButtonUS), FlagImageUS);
    EXPECT_EQ(GuiControlImage(LangButtonES), FlagImageES);
    EXPECT_EQ(GuiControlImage(LangButtonDE), FlagImageDE);
    EXPECT_EQ(GuiWindowWidth(), 475);
    EXPECT_EQ(GuiWindowHeight(), 100);
    EXPECT_TRUE(GuiWindowShown());

    // The sheets were cut and freed; the cuts and the fonts are there.
    for (int image : {HeartImageOn, HeartImageOff, SleepImageOff, SleepImageOn, FlagImageES,
                      FlagImageDE, FlagImageFR, FlagImageUS, TrayIconImage})
        EXPECT_TRUE(GuiImageExists(image)) << image;
    EXPECT_FALSE(GuiImageExists(HeartSheet));
    EXPECT_FALSE(GuiImageExists(SleepSheet));
    EXPECT_EQ(GuiFontPixelSize(DisplayFont), 16);  // 12 pt at 96 dpi
    // The small font is 9 pt: 9 * 96 / 72 = 12 pixels.
    EXPECT_EQ(GuiFontPixelSize(DisplayFontSmall), 12);
}

// Nothing but the start-up has run here, so the pixels read back are those of the first drawing.
// Colours are 0xRRGGBB.
TEST_F(PlayerWindow, FirstDrawingOfBarHeartSleepIconAndBanner) {
    Start(SettingsText(DefaultPrefs("US")));
    EXPECT_EQ(Shell.DisplayText, "~ Velnor Vovavi Radio ~ v1.08.3");
    // Volume 0.75: knob at 300, green before it, red after it, on the track row.
    EXPECT_EQ(GuiCanvasPixel(VolumeBar, 300, 10), 0xffffffu);
    // The bar is 400 pixels wide, so volume 0.75 puts the knob at 0.75 * 400 = 300; columns 100
    // and 350 lie clearly on either side of it.
    EXPECT_EQ(GuiCanvasPixel(VolumeBar, 100, 10), 0x00ff00u);
    EXPECT_EQ(GuiCanvasPixel(VolumeBar, 350, 10), 0xff0000u);
    // Column 100 again, but in row 2, which is above the track: the bar's background shows instead
    // of green.
    EXPECT_EQ(GuiCanvasPixel(VolumeBar, 100, 2), 0x202010u);
    EXPECT_EQ(GuiCanvasPixel(VolumeBar, 294, 6), 0x2a2a2au);  // the knob's dark side
    // Heart pale (no favourite chosen), sleep icon grey, black behind both.
    uint32_t heart = GuiCanvasPixel(HeartButton, 11, 11);
    // The shift picks the green channel. Pure red would have 0 there, a pale pink has a high
    // value.
    EXPECT_GT((heart >> 8) & 0xff, 0x80u) << std::hex << heart;  // pink, not red
    EXPECT_EQ(GuiCanvasPixel(HeartButton, 0, 21), 0u);
    // The icon's exact shape is not fixed here: one clearly grey pixel anywhere in the 35 x 21
    // canvas is enough, and both loops stop at it.
    bool grey = false;
    for (int x = 0; x < 35 && !grey; x++)
        for (int y = 0; y < 21 && !grey; y++) {
            uint32_t p = GuiCanvasPixel(SleepButton, x, y);
            // Red must equal blue and be brighter than 0x40, so 0x808080 counts while black and
            // near-black pixels do not.
            grey = p != 0 && (p >> 16) == (p & 0xff) && (p >> 16) > 0x40;
        }
    EXPECT_TRUE(grey);
    // The banner is green on black.
    int green = 0;
    // Only full green is counted, so softened glyph edges do not add to the sum. The limit of 50
    // out of 473 * 22 = 10406 pixels leaves room for different font shapes.
    for (int x = 0; x < 473; x++)
        for (int y = 0; y < 22; y++)
            green += GuiCanvasPixel(DisplayPanel, x, y) == 0x00ff00u;
    EXPECT_GT(green, 50);
}

// Four items are the header and three stations; the favourites list has its header and the one
// entry given in the settings. The saved last station is selected and its address is ready, but
// playback has not begun.
TEST_F(PlayerWindow, CatalogueFillsTheListsAndTheLastStationIsRestored) {
    Start(SettingsText(DefaultPrefs("US"), "(Pop) Charlie=http://127.0.0.1:9/c.mp3"));
    ASSERT_EQ(GuiComboCount(StationCombo), 4);
    EXPECT_EQ(GuiComboItem(StationCombo, 0), " >> All radios");
    EXPECT_EQ(GuiComboItem(StationCombo, 1), "(Jazz) Bravo");
    EXPECT_EQ(GuiComboText(StationCombo), "(Rock) Alpha");
    EXPECT_EQ(Audio.VovaviUrl, "http://127.0.0.1:9/a.mp3");
    ASSERT_EQ(GuiComboCount(FavouritesCombo), 2);
    EXPECT_EQ(GuiComboText(FavouritesCombo), " >> My favorites");
    EXPECT_FALSE(Audio.IsPlaying);  // restored, not started
    // Asks the fake engine itself, so that a sound started without the player's own flag being set
    // would be noticed too.
    EXPECT_EQ(fake.Playing(), 0);
}

// Catalogue servers that send too much, lie about the length, answer with
// an error page or never finish: start-up ends within the limits, the window
// comes up, and the list stays empty. The total limit is shrunk here.
TEST_F(PlayerWindow, HostileCatalogueServersLeaveTheWindowUpAndTheListEmpty) {
    // Http is shared by the whole process. The copy is put back at the end, otherwise later tests
    // would run with the two-second limit.
    const HttpLimits saved = Http;
    Http.TotalSeconds = 2;
    // One block is 1 MiB, so a hundred rounds give 100 * 1048576 = 104857600 bytes, exactly the
    // length announced in the first case. The 5000000000 of a later case does not fit in 32 bits,
    // and the error page carries a well-formed station line, so a client that ignored the status
    // would list it.
    const std::string lineFeeds(size_t{1} << 20, '\n');
    struct Case {
        const char* what;
        std::string answer;
        std::function<std::string(size_t)> more;
    } cases[] = {
        {"100 MB of line feeds", "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n",
         [&](size_t round) { return round < 100 ? lineFeeds : std::string(); }},
        {"endless body", "HTTP/1.1 200 OK\r\n\r\n", [&](size_t) { return lineFeeds; }},
        {"gigabytes announced, ten bytes sent",
         "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n(Rock) X,u", nullptr},
        {"error page", HttpResponse("404 Not Found", "(Err) Not,found\r\n"), nullptr},
        {"a byte now and then", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n",
         [](size_t) {
             // At one byte per 100 ms the announced 1000 bytes would take 100 seconds. Data keeps
             // arriving, so it is the total limit of 2 seconds that ends this download, after
             // about 20 bytes.
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             return std::string("\n");
         }},
    };
    for (Case& c : cases) {
        // The answer and its continuation must be set before Start, because the catalogue is
        // fetched during start-up.
        rawAnswer = c.answer;
        more = c.more;
        Start(SettingsText(DefaultPrefs("US")));
        EXPECT_TRUE(GuiWindowShown()) << c.what;
        EXPECT_EQ(GuiComboCount(StationCombo), 1) << c.what;  // the header alone
        EXPECT_EQ(ListSize(Catalogue.AllStationsList), 0) << c.what;
        Quit();
    }
    rawAnswer.clear();
    // Some of these functions refer to lineFeeds, a local of this test, while the variable more
    // outlives the test body. Clearing it leaves no reference to a destroyed string.
    more = nullptr;
    Http = saved;
}

// Language codes are matched exactly: the unknown "xx" and the lower-case "fr" both end up with
// the Spanish button disabled.
TEST_F(PlayerWindow, CurrentLanguageFlagIsDisabled) {
    struct Case {
        const char* code;
        int disabled;
    } cases[] = {{"FR", LangButtonFR}, {"US", LangButtonUS}, {"DE", LangButtonDE},
                 {"ES", LangButtonES}, {"xx", LangButtonES}, {"fr", LangButtonES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Start(SettingsText(DefaultPrefs(c.code)));
        // All four buttons are checked for each code, so a second disabled flag fails as well as a
        // wrong one.
        for (int b : {LangButtonES, LangButtonDE, LangButtonFR, LangButtonUS})
            EXPECT_EQ(GuiEnabled(b), b != c.disabled) << "button " << b;
        ShutDown();
        started = false;
    }
}

// The switch takes effect in two stages: the message and the settings file change at once, while
// the controls already built keep the old language until the next start.
TEST_F(PlayerWindow, LanguageSwitchSavesAndAsksForARestart) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiClickControl(LangButtonDE);
    Passes(2);
    // The request to restart is already in the newly chosen language, not in the one the player
    // was started with.
    EXPECT_EQ(Shell.DisplayText, "Bitte starten Sie das Programm neu!");
    // The file is read without quitting first, so the click itself must have saved the language.
    EXPECT_NE(ReadFile(dir.File("user_radio.rqt")).find("LNG=DE"), std::string::npos);
    // The flags stay as they were built; the list headers keep the old texts.
    EXPECT_FALSE(GuiEnabled(LangButtonUS));
    EXPECT_TRUE(GuiEnabled(LangButtonDE));
    EXPECT_EQ(GuiComboItem(StationCombo, 0), " >> All radios");
}

// The flag of the current language is disabled, so each case starts in a different language from
// the one it clicks: French is reached from US, the other three from FR.
TEST_F(PlayerWindow, EachFlagSwitchesToItsLanguage) {
    const struct {
        const char* startIn;
        int button;
        const char* code;
        const char* restart;
    } cases[] = {
        {"US", LangButtonFR, "FR", "Merci de redémarrer le logiciel!"},
        {"FR", LangButtonUS, "US", "Please restart the player!"},
        {"FR", LangButtonES, "ES", "Gracias de reiniciar el software!"},
        {"FR", LangButtonDE, "DE", "Bitte starten Sie das Programm neu!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Start(SettingsText(DefaultPrefs(c.startIn)));
        GuiClickControl(c.button);
        Passes(2);
        EXPECT_EQ(Msg.Language, c.code);
        EXPECT_EQ(Shell.DisplayText, c.restart);
        // The line end is part of the search, so the stored value must be exactly the code with
        // nothing after it.
        EXPECT_NE(ReadFile(dir.File("user_radio.rqt")).find("LNG=" + std::string(c.code) + "\r\n"),
                  std::string::npos);
        ShutDown();
        started = false;
    }
}

// Which station start-up selects again: the LAST one only when its name
// occurs exactly once in the catalogue. PLAY can be pressed only then.
TEST_F(PlayerWindow, StartUpRestoresOnlyAStationNamedOnce) {
    // A second station with the same name but another address. The list then has the header and
    // four stations, five items, and the name no longer tells which address was meant.
    const std::string twice =
        Catalogue3 + std::string("(Rock) Alpha,http://127.0.0.1:9/a2.mp3\r\n");
    // Nothing listens on this port, so the download fails without any server taking part.
    const std::string failed =
        "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/radiolist07.rqt";
    // The field playEnabled also decides which address is expected: Alpha's when it was restored,
    // an empty one otherwise.
    const struct {
        const char* what;
        std::string catalogue;
        std::string url;  // empty: the test's server
        int stations;     // items of the all-stations list, header included
        const char* selected;
        bool playEnabled;
    } cases[] = {
        {"once", Catalogue3, "", 4, "(Rock) Alpha", true},
        {"twice", twice, "", 5, " >> All radios", false},
        {"download failed", Catalogue3, failed, 1, " >> All radios", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(SettingsText(DefaultPrefs("US")), c.catalogue, 1, c.url);
        // The banner is the same in all three cases, so a failed download is not reported on the
        // display panel.
        EXPECT_EQ(Shell.DisplayText, "~ Velnor Vovavi Radio ~ v1.08.3");
        EXPECT_EQ(GuiComboCount(StationCombo), c.stations);
        EXPECT_EQ(GuiComboText(StationCombo), c.selected);
        EXPECT_EQ(GuiComboIndex(FavouritesCombo), 0);
        EXPECT_EQ(GuiEnabled(PlayButton), c.playEnabled);
        EXPECT_EQ(Audio.VovaviUrl, c.playEnabled ? "http://127.0.0.1:9/a.mp3" : "");
        ShutDown();
        started = false;
    }

    // Without a catalogue the favourites still play.
    Start(SettingsText(DefaultPrefs("US"), "(Pop) Fav=http://127.0.0.1:9/f.mp3"), Catalogue3, 1,
          failed);
    EXPECT_EQ(GuiComboCount(StationCombo), 1);
    // Picking an item starts it; PLAY is not pressed.
    GuiPickComboItem(FavouritesCombo, 1);
    Passes(2);
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_EQ(fake.Playing(), 1);
}

// Only the pair 0 and 0 means "no stored place". On a screen 1280 wide the window is then centred
// at (1280 - 475) / 2 = 402, rounded down.
TEST_F(PlayerWindow, CentredOrAtTheStoredPosition) {
    Start(SettingsText(DefaultPrefs("US", "0", "0")));
    EXPECT_EQ(GuiWindowX(), (GuiScreenWidth() - 475) / 2);
    EXPECT_EQ(GuiWindowY(), (GuiScreenHeight() - 100) / 2);
    ShutDown();
    started = false;
    // One coordinate other than 0 is enough to make both count, so x = 0 is taken as the left edge
    // here.
    Start(SettingsText(DefaultPrefs("US", "0", "120")));
    EXPECT_EQ(GuiWindowX(), 0);
    EXPECT_EQ(GuiWindowY(), 120);
}

// Starts with the toggle on and clicks three times: off, on, off. The odd number makes the saved
// PLAN=0 differ from the initial state, so a file left as it was would fail.
TEST_F(PlayerWindow, ToggleTwiceRestoresCaptionAndStackingAndQuitStoresIt) {
    Start(SettingsText(DefaultPrefs("US", "0", "0", "1")));
    EXPECT_EQ(GuiText(AlwaysVisibleToggle), "Always visible ON");
    EXPECT_TRUE(GuiStayOnTop());
    GuiClickControl(AlwaysVisibleToggle);
    Passes(1);
    EXPECT_EQ(GuiText(AlwaysVisibleToggle), "Always visible OFF");
    EXPECT_FALSE(GuiStayOnTop());
    EXPECT_TRUE(GuiWindowShown());  // re-stacking does not hide it
    GuiClickControl(AlwaysVisibleToggle);
    Passes(1);
    EXPECT_EQ(GuiText(AlwaysVisibleToggle), "Always visible ON");
    EXPECT_TRUE(GuiStayOnTop());
    GuiClickControl(AlwaysVisibleToggle);
    Passes(1);
    Quit();
    EXPECT_NE(ReadFile(dir.File("user_radio.rqt")).find("PLAN=0"), std::string::npos);
}

TEST_F(PlayerWindow, PanicKeyStopsHidesAndTrayBringsItBack) {
    Start(SettingsText(DefaultPrefs("US")));
    // Picking the station is what starts the playback the panic key has to stop.
    GuiPickComboItem(StationCombo, 2);  // (Pop) Charlie
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    ASSERT_EQ(GuiText(PlayButton), "STOP");
    // A precondition: the key acts only while the window is active, so without this a failure
    // further down would be misleading.
    ASSERT_TRUE(GuiWindowActive());

    GuiPressKey('P');
    Passes(2);
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_EQ(fake.Playing(), 0);
    EXPECT_EQ(GuiText(PlayButton), "PLAY");
    EXPECT_EQ(Shell.DisplayText, Msg.MsgWelcome);
    EXPECT_TRUE(Shell.WindowHidden);
    EXPECT_FALSE(GuiWindowShown());

    // Hidden, the window is not active: the key does nothing more.
    Shell.DisplayText = "unchanged";
    // Had the key been handled, the display text would have been set again and the marker
    // replaced.
    GuiPressKey('P');
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "unchanged");

    // A left click on the tray icon is a toggle: this one shows the window, the next hides it
    // again.
    GuiTrayActivate(GuiEventType::TrayLeft);
    Passes(2);
    EXPECT_FALSE(Shell.WindowHidden);
    EXPECT_TRUE(GuiWindowShown());
    GuiTrayActivate(GuiEventType::TrayLeft);
    Passes(2);
    EXPECT_TRUE(Shell.WindowHidden);
    EXPECT_FALSE(GuiWindowShown());
    // Double clicks are not routed.
    GuiTrayActivate(GuiEventType::TrayDouble);
    // The window is hidden at this point, so a double click treated like a left click would show
    // it.
    Passes(2);
    EXPECT_TRUE(Shell.WindowHidden);
}

// The station must keep playing and the window stay up through every combination of Ctrl and
// Shift.
TEST_F(PlayerWindow, PanicKeyWithAModifierDoesNothing) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiPickComboItem(StationCombo, 2);
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    const struct { bool control, shift; } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.control ? "Ctrl" : "") + (c.shift ? "Shift" : "") + "+P");
        GuiPressKey('P', c.control, c.shift);
        Passes(2);
        EXPECT_TRUE(Audio.IsPlaying);
        EXPECT_TRUE(GuiWindowShown());
        EXPECT_FALSE(Shell.WindowHidden);
    }
    // The plain key at the end shows that the window was able to receive it all along, so it was
    // the modifiers that made the earlier presses do nothing.
    GuiPressKey('P');
    Passes(2);
    EXPECT_FALSE(Audio.IsPlaying);
}

// Hiding leaves the same state as with a tray: the flag is set and the window is not shown. The
// activation event is sent by the test itself and must still bring the window back.
TEST_F(PlayerWindow, WithoutATrayHidingMinimises) {
    Start(SettingsText(DefaultPrefs("US")), Catalogue3, /*tray=*/0);
    GuiClickControl(HideButton);
    Passes(2);
    EXPECT_TRUE(Shell.WindowHidden);
    EXPECT_FALSE(GuiWindowShown());
    GuiTrayActivate(GuiEventType::TrayLeft);
    Passes(2);
    EXPECT_TRUE(GuiWindowShown());
    EXPECT_FALSE(Shell.WindowHidden);
}

TEST_F(PlayerWindow, InfoButtonHidesTheWindowWhileTheBoxIsOpen) {
    Start(SettingsText(DefaultPrefs("US")));
    // The answer is prepared before the click, because the box opens and closes inside the passes
    // that follow.
    GuiSetNextAnswer(GuiAnswer::Ok);
    GuiClickControl(InfoButton);
    Passes(2);
    EXPECT_EQ(GuiBoxCount(), 1);
    EXPECT_EQ(GuiLastBoxTitle(), "Info");
    EXPECT_EQ(GuiLastBoxText(), Msg.InfoText);
    // By now the window is back, so its state is asked for as it was while the box was open.
    EXPECT_FALSE(GuiWindowShownDuringLastBox());
    EXPECT_TRUE(GuiWindowShown());
    EXPECT_FALSE(Shell.WindowHidden);

    // From the tray menu the window stays as it is: hidden here.
    GuiClickControl(HideButton);
    Passes(1);
    GuiSetNextAnswer(GuiAnswer::Ok);
    GuiChooseMenuItem(MenuInfo);
    Passes(2);
    // The count includes the first box, so 2 proves that the menu entry opened one of its own.
    EXPECT_EQ(GuiBoxCount(), 2);
    EXPECT_FALSE(GuiWindowShown());
    EXPECT_TRUE(Shell.WindowHidden);
}

TEST_F(PlayerWindow, TimersThatFallDueUnderABoxComeAfterIt) {
    Start(SettingsText(DefaultPrefs("US")));
    // Start-up may already have counted a tick; from 0 the final value is the number of ticks
    // since here.
    Shell.SleepElapsed = 0;
    // The box stays open for 1300 ms of the timers' clock: the sleep tick
    // falls due under it, the tag poll not yet.
    GuiSetNextAnswer(GuiAnswer::Ok, 1300);
    // Called directly instead of through a click: it returns once the box has closed and before
    // another pass of the loop, so the next line can see that the tick has not been handled yet.
    ShowInfo(false);
    EXPECT_EQ(Shell.SleepElapsed, 0);
    // The window was disabled behind the box, and is enabled again.
    EXPECT_TRUE(GuiEnabled(QuitButton));
    Passes(3);
    // Exactly one: the tick that fell due under the box is neither lost nor delivered twice.
    EXPECT_EQ(Shell.SleepElapsed, 1);
}

TEST_F(PlayerWindow, FirstRunCreatesTheSettingsFileWithTheDefaults) {
    Start("");
    EXPECT_NE(ReadFile(dir.File("user_radio.rqt")).find("[USERPREF]"), std::string::npos);
    // With no settings to read, the language falls back to French; the other tests mostly ask for
    // US themselves.
    EXPECT_EQ(Msg.Language, "FR");
    EXPECT_TRUE(GuiWindowShown());
}

// A close request from outside neither hides the window nor sets the exit flag, even after several
// passes.
TEST_F(PlayerWindow, CloseRequestIsIgnored) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiRequestClose();
    Passes(3);
    EXPECT_TRUE(GuiWindowShown());
    EXPECT_FALSE(Shell.ExitRequested);
}

// The button needs something to act on: a station selected in one of the lists, or one playing
// that it can stop. The steps go through idle on both headers, playing a favourite, playing on
// both headers, and idle again.
TEST_F(PlayerWindow, PlayButtonEnabledUnlessBothHeadersAndIdle) {
    // LAST names no station of the catalogue: both lists show their headers.
    Start(SettingsText("LAST=(None) Nowhere,\nPLAN=0\nWX=0\nWY=0\nVOL=0.75\nLNG=US\n",
                       "(Pop) Charlie=http://127.0.0.1:9/c.mp3"));
    EXPECT_FALSE(GuiEnabled(PlayButton));
    GuiPickComboItem(FavouritesCombo, 1);
    Passes(2);
    EXPECT_TRUE(GuiEnabled(PlayButton));
    ASSERT_TRUE(Audio.IsPlaying);
    // Both lists back on their headers while a station plays: still enabled.
    GuiComboSelect(FavouritesCombo, 0);
    // Moving the selection back to the header does not stop the favourite.
    Passes(1);
    EXPECT_TRUE(GuiEnabled(PlayButton));
    GuiClickControl(PlayButton);  // stops
    Passes(2);
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_FALSE(GuiEnabled(PlayButton));
}

TEST_F(PlayerWindow, DisplayCentresAndFallsBackToTheSmallFont) {
    Start(SettingsText(DefaultPrefs("US")));
    // Finds the leftmost and rightmost columns with lit text. A green value above 0x60 also takes
    // in softened glyph edges but not the black panel; both results stay -1 if nothing is drawn.
    auto greenColumns = [](int* first, int* last) {
        *first = -1;
        *last = -1;
        for (int x = 0; x < 473; x++)
            for (int y = 0; y < 22; y++)
                if ((GuiCanvasPixel(DisplayPanel, x, y) >> 8 & 0xff) > 0x60) {
                    if (*first < 0)
                        *first = x;
                    *last = x;
                }
    };
    // The width depends on the selected font, so the font is selected first. That selection
    // remains in force after the call.
    auto textWidth = [](int font, const std::string& text) {
        GuiSelectFont(font);
        return GuiTextWidth(text);
    };
    int first, last;

    DrawDisplay("");
    greenColumns(&first, &last);
    EXPECT_EQ(first, -1);  // only the black panel

    const std::string shortText = "Short";
    DrawDisplay(shortText);
    greenColumns(&first, &last);
    int tw = textWidth(DisplayFont, shortText);
    // 236 is the middle of the 473-pixel panel. A text 40 pixels wide would run from 236 - 20 =
    // 216 to 256; the tolerance allows for the space a glyph leaves at its own sides.
    EXPECT_NEAR(first, 236 - tw / 2, 2);
    EXPECT_NEAR(last, 236 - tw / 2 + tw, 3);

    // Too wide for the 12-point font, narrow enough for the 9-point one.
    std::string wide;
    // Grows the text until it is wider than the panel in the large font, whatever font the machine
    // provides.
    while (textWidth(DisplayFont, wide) < 480)
        wide += "Wide text ";
    // The case is only meaningful if the small font fits. At 12 instead of 16 pixels, 480 shrinks
    // to about 360, but the real width depends on the font, hence the check.
    ASSERT_LT(textWidth(DisplayFontSmall, wide), 473);
    DrawDisplay(wide);
    greenColumns(&first, &last);
    tw = textWidth(DisplayFontSmall, wide);
    // A width of 360 would start at 236 - 180 = 56. Drawn in the large font, the text would begin
    // at the panel's left edge instead, so the start column tells the two apart.
    EXPECT_NEAR(first, 236 - tw / 2, 2);

    // Too wide even then: centred, cut at both ends.
    std::string huge = wide + wide + wide;
    // Three times the width is far more than 473 even in the small font, so the start falls left
    // of the panel and the text must reach both edges, columns 0 and 472, give or take one.
    DrawDisplay(huge);
    greenColumns(&first, &last);
    EXPECT_LE(first, 1);
    EXPECT_GE(last, 471);
}

// A press on the display panel is handed to the window system to move the
// window, as one on the free background; released where it went down, the
// window stays. A press on the volume bar stays the bar's.
TEST_F(PlayerWindow, APressOnTheDisplayPanelMovesTheWindowAsTheBackgroundDoes) {
    Start(SettingsText(DefaultPrefs("US")));
    const int before = GuiWindowMoveRequests(), x = GuiWindowX(), y = GuiWindowY();
    GuiPointer(DisplayPanel, GuiEventType::LeftDown, 100, 10);
    Passes(1);
    EXPECT_EQ(GuiWindowMoveRequests(), before + 1);
    GuiPointer(DisplayPanel, GuiEventType::LeftUp, 100, 10);
    Passes(1);
    EXPECT_EQ(GuiWindowX(), x);
    EXPECT_EQ(GuiWindowY(), y);

    GuiPointer(VolumeBar, GuiEventType::PointerEnter, 100, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftDown, 100, 10);
    GuiPointer(VolumeBar, GuiEventType::PointerMove, 200, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftUp, 200, 10);
    Passes(2);
    EXPECT_EQ(GuiWindowMoveRequests(), before + 1);
    EXPECT_FLOAT_EQ(Audio.Volume, 0.5f);
}

// What a screen reader says of the controls that show only a picture, and
// the volume bar's value as it moves.
TEST_F(PlayerWindow, ScreenReadersNameThePictureControlsAndReadTheVolume) {
    Start(SettingsText(DefaultPrefs("FR")));
    const struct {
        int control;
        const char* name;
    } rows[] = {
        {LangButtonFR,
         "Fran\xC3\xA7"
         "ais"},
        {LangButtonUS, "English"},
        {LangButtonES, "Espa\xC3\xB1ol"},
        {LangButtonDE, "Deutsch"},
        {HeartButton, "Favourite"},
        {SleepButton, "Sleep timer"},
        {VolumeBar, "Volume"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GuiAccessibleName(r.control), r.name) << r.control;
    EXPECT_EQ(GuiAccessibleValue(VolumeBar), "75%");
    GuiPointer(VolumeBar, GuiEventType::PointerEnter, 100, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftDown, 120, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftUp, 120, 10);
    Passes(3);
    EXPECT_EQ(GuiAccessibleValue(VolumeBar), "30%");
}

// The events go in as pointer input on the canvases, and the results are read from the player's
// state and from the redrawn pixels.
TEST_F(PlayerWindow, CanvasEventsReachTheirHandlers) {
    Start(SettingsText(DefaultPrefs("US")));
    // Volume bar: press at 200 gives 0.5 and moves the knob.
    GuiPointer(VolumeBar, GuiEventType::PointerEnter, 200, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftDown, 200, 10);
    GuiPointer(VolumeBar, GuiEventType::LeftUp, 200, 10);
    Passes(5);
    // The position is divided by the bar's width: 200 / 400 = 0.5.
    EXPECT_FLOAT_EQ(Audio.Volume, 0.5f);
    EXPECT_EQ(GuiCanvasPixel(VolumeBar, 200, 10), 0xffffffu);
    EXPECT_EQ(GuiCursorOf(VolumeBar), GuiCursor::Hand);
    // Sleep button: press and release select 30 minutes and light the icon.
    GuiPointer(SleepButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(SleepButton, GuiEventType::LeftUp, 5, 5);
    Passes(4);
    EXPECT_EQ(Shell.SleepStep, 1);
    // A press on the free background asks for a window move and loses nothing.
    GuiPressBackground(350, 60);
    Passes(2);
    EXPECT_TRUE(GuiWindowShown());
}

}  // namespace
