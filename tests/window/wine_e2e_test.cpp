// The Windows player under wine, driven from Linux: each test starts a
// virtual X server and the player of the Windows build (with the test
// engine as fmodex.dll) in a folder of its own, looks at the screen and
// clicks with xdotool. Skipped, saying why, when no Windows build is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/desktop.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"
#include "tests/support/xvfb.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::Program;
using vvtest::ReadFile;
using vvtest::TempDir;
using vvtest::WaitUntil;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

const std::string WindowsBuild = VELNOR_WINDOWS_BUILD_DIR;
const std::string PlayerName = "VELNOR_VOVAVI_VEDIRavod.exe";

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// The prefix of these tests, made once (wineboot takes 15 s or so) with the
// crash debugger off, so that a crash ends the program instead of hanging.
// No window manager runs on the tests' displays, and wine is told so: it
// then hides a window at once instead of waiting 2 s for a window manager
// to confirm. A prefix made before that setting gets it on first use.
std::string WinePrefix() {
    static const std::string prefix = [] {
        std::string path = WINE_PREFIX_DIR;
        std::string env = "WINEPREFIX=" + Quoted(path) + " WINEDEBUG=-all ";
        const std::string ready = path + "/velnor-unmanaged";
        if (!fs::exists(ready)) {
            if (!fs::exists(path + "/system.reg"))
                std::system((env + "timeout 180 wineboot -i > /dev/null 2>&1").c_str());
            const int debugger =
                std::system((env + "timeout 60 wine reg add 'HKLM\\Software\\Microsoft\\Windows "
                                   "NT\\CurrentVersion\\AeDebug' /v Debugger /t REG_SZ /d '' /f > "
                                   "/dev/null 2>&1")
                                .c_str());
            const int unmanaged =
                std::system((env + "timeout 60 wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v "
                                   "Managed /t REG_SZ /d N /f > /dev/null 2>&1")
                                .c_str());
            // wineboot started wine's desktop process without a display, and
            // it would stay with the server: end both, so the first program
            // of a test starts them again on that test's display.
            std::system((env + "timeout 30 wineserver -k > /dev/null 2>&1").c_str());
            if (debugger == 0 && unmanaged == 0)
                std::ofstream{ready};
        }
        return path;
    }();
    return prefix;
}

// Ends the prefix's wine server and everything of it: wine's desktop
// process belongs to the display it was started on. -k only asks; the wait
// keeps the next wine program from reaching the server while it goes.
void EndWine() {
    const std::string env = "WINEPREFIX=" + Quoted(WinePrefix());
    std::system((env + " timeout 30 wineserver -k 2>/dev/null; " + env +
                 " timeout 30 wineserver -w 2>/dev/null")
                    .c_str());
}

int R(uint32_t p) {
    return int(p >> 16);
}
int G(uint32_t p) {
    return int(p >> 8 & 0xff);
}
int B(uint32_t p) {
    return int(p & 0xff);
}

// How many pixels of the box (x, y, w, h) differ between two screenshots.
int Changed(const vvtest::Screenshot& a, const vvtest::Screenshot& b, int x, int y, int w, int h) {
    int n = 0;
    for (int px = x; px < x + w; px++)
        for (int py = y; py < y + h; py++)
            n += a.At(px, py) != b.At(px, py);
    return n;
}

// Where green is drawn inside the box (x, y, w, h), relative to it.
struct Extent {
    int Left = 1 << 20, Top = 1 << 20, Right = -1, Bottom = -1;
    bool Empty() const { return Right < 0; }
};
Extent GreenIn(const vvtest::Screenshot& shot, int x, int y, int w, int h) {
    Extent e;
    for (int px = 0; px < w; px++)
        for (int py = 0; py < h; py++) {
            uint32_t c = shot.At(x + px, y + py);
            if (G(c) > 100 && R(c) < 100 && B(c) < 100) {
                e.Left = std::min(e.Left, px);
                e.Right = std::max(e.Right, px);
                e.Top = std::min(e.Top, py);
                e.Bottom = std::max(e.Bottom, py);
            }
        }
    return e;
}

std::string Settings(const std::string& lines) {
    std::string text = "\xEF\xBB\xBF\r\n[USERPREF]\r\n";
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        text += lines.substr(start, end - start) + "\r\n";
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    return text;
}

const char* const Catalogue =
    "(Jazz) Bravo,http://127.0.0.1:9/b.mp3\r\n"
    "(Rock) Alpha,http://127.0.0.1:9/a.mp3\r\n"
    "(Pop) Charlie,http://127.0.0.1:9/c.mp3\r\n";

class WindowsPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (WindowsBuild.empty())
            GTEST_SKIP() << "no Windows build: VELNOR_WINDOWS_BUILD_DIR is empty";
        if (!fs::exists(WindowsBuild + "/" + PlayerName))
            GTEST_SKIP() << "no " << PlayerName << " in " << WindowsBuild;
        WinePrefix();
        ASSERT_TRUE(x.Running()) << "Xvfb did not start";
        fs::copy_file(WindowsBuild + "/" + PlayerName, bin.File(PlayerName));
        fs::copy_file(WindowsBuild + "/tests/fake-engine/fmodex.dll", bin.File("fmodex.dll"));
        // wine takes the program as an argument: a script starts it.
        std::ofstream(bin.File("run.sh"))
            << "#!/bin/sh\nexec wine " << Quoted(bin.File(PlayerName)) << "\n";
        fs::permissions(bin.File("run.sh"), fs::perms::owner_all);
    }
    void TearDown() override {
        first.reset();
        if (denseScreen)
            SetDpi(96);
        if (!WindowsBuild.empty())
            EndWine();
    }

    // The screen's dots per inch for the programs started from now on:
    // the prefix's own setting, put back to 96 when the test ends.
    void SetDpi(int dpi) {
        denseScreen = dpi != 96;
        ASSERT_EQ(std::system(("WINEPREFIX=" + Quoted(WinePrefix()) +
                               " WINEDEBUG=-all DISPLAY=" + x.display +
                               " timeout 60 wine reg add 'HKCU\\Control Panel\\Desktop' /v "
                               "LogPixels /t REG_DWORD /d " +
                               std::to_string(dpi) + " /f > /dev/null 2>&1")
                                  .c_str()),
                  0)
            << "LogPixels " << dpi << " was not set";
    }

    // The stations the fake engine was asked to open, in order.
    std::vector<std::string> Opened() const {
        std::vector<std::string> urls;
        std::istringstream calls(ReadFile(work.File("engine.txt")));
        const std::string open = "CreateVovavi(";
        for (std::string line; std::getline(calls, line);)
            if (line.rfind(open, 0) == 0 && line.size() > open.size())
                urls.push_back(line.substr(open.size(), line.size() - open.size() - 1));
        return urls;
    }
    int EngineCalls(const std::string& call) const {
        std::istringstream calls(ReadFile(work.File("engine.txt")));
        int n = 0;
        for (std::string line; std::getline(calls, line);)
            n += line == call;
        return n;
    }

    std::unique_ptr<Program> Start(const std::string& errors = "stderr.txt") {
        return std::make_unique<Program>(
            bin.File("run.sh"), work.Path,
            std::vector<std::string>{"DISPLAY=" + x.display, "WINEPREFIX=" + WinePrefix(),
                                     "WINEDEBUG=-all", "VELNOR_CATALOGUE_SERVER=" + server.Url(""),
                                     "FAKE_ENGINE_LOG=Z:" + work.File("engine.txt")},
            work.File(errors));
    }

    // The player's window while it is shown.
    std::optional<vvtest::WindowBox> Window() const { return desktop.Window("^VELNOR RADIO$"); }

    // Starts the player with these settings and waits for its first frames.
    void StartShown(const std::string& settings) {
        std::ofstream(work.File("user_radio.rqt"), std::ios::binary) << settings;
        first = Start();
        ASSERT_TRUE(WaitUntil(150s, [&] { return Window().has_value(); }))
            << ReadFile(work.File("stderr.txt"));
        // A window just mapped shows the white screen through it until it
        // is painted: its black ground, the bar's white knob and the text.
        ASSERT_TRUE(WaitUntil(10s, [&] {
            return desktop.Shot(&shot) && shot.At(Left + 330, Top + 12) == 0u &&
                   shot.At(Left + 73 + 300, Top + 60) == 0xffffffu &&
                   !GreenIn(shot, Left + 1, Top + 27, 473, 22).Empty();
        })) << "the window was never drawn";
    }

    void Click(int x, int y) {
        ASSERT_EQ(desktop.Xdotool("mousemove " + std::to_string(Left + x) + " " +
                                  std::to_string(Top + y) + " click 1"),
                  0);
    }

    // The x button: the player saves and ends with 0.
    void Quit() {
        Click(463, 12);
        EXPECT_EQ(first->Wait(30s), 0) << ReadFile(work.File("stderr.txt"));
    }

    static constexpr int Left = 100, Top = 120;
    Xvfb x{"1024x768x24", /*whiteRoot=*/true};
    TempDir bin, work;
    const vvtest::Desktop desktop{x.display, work.Path};
    LoopbackServer server{
        [](const std::string&, bool*) { return HttpResponse("200 OK", Catalogue); }};
    std::unique_ptr<Program> first;
    vvtest::Screenshot shot;
    bool denseScreen = false;
};

// Spaced, as a favourite's click writes the file: what the player saves at
// its end is compact, so a save shows.
const std::string Stored =
    "LAST = (Rock) Alpha,http://127.0.0.1:9/a.mp3\nPLAN = 0\nWX = 100\nWY = 120\nVOL = "
    "0.75\nLNG = US";

TEST_F(WindowsPlayer, SkinAtItsStoredPlacePlayAndStopByClicksQuitSaves) {
    StartShown(Settings(Stored));
    auto w = Window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->X, Left);
    EXPECT_EQ(w->Y, Top);
    EXPECT_EQ(w->Width, 475);
    EXPECT_EQ(w->Height, 100);
    // Black inside, the white screen around it.
    EXPECT_EQ(shot.At(Left, Top + 30), 0u);
    EXPECT_EQ(shot.At(Left + 474, Top + 99), 0u);
    EXPECT_EQ(shot.At(Left - 1, Top + 30), 0xffffffu);
    EXPECT_EQ(shot.At(Left + 475, Top + 99), 0xffffffu);
    EXPECT_EQ(shot.At(Left + 330, Top + 12), 0u);  // between the flags and "?"
    // Volume 0.75: green track, the white knob at 300, red after it.
    const int bar = Left + 73, track = Top + 60;
    EXPECT_EQ(shot.At(bar + 100, track), 0x00ff00u);
    EXPECT_EQ(shot.At(bar + 350, track), 0xff0000u);
    // The pale heart, and green text on the display panel.
    uint32_t heart = shot.At(Left + 274 + 11, Top + 75 + 11);
    EXPECT_GT(R(heart), 200) << std::hex << heart;
    EXPECT_GT(G(heart), 150);
    int green = 0;
    for (int px = 1; px < 474; px++)
        for (int py = 27; py < 49; py++) {
            uint32_t c = shot.At(Left + px, Top + py);
            green += G(c) > 150 && R(c) < 80 && B(c) < 80;
        }
    EXPECT_GT(green, 50);

    // PLAY becomes STOP, and STOP becomes PLAY again: the button's face
    // changes and comes back.
    vvtest::Screenshot playing, stopped;
    Click(35, 86);
    EXPECT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&playing) && Changed(shot, playing, Left + 3, Top + 75, 64, 22) > 20;
    })) << "PLAY did not change";
    Click(35, 86);
    EXPECT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&stopped) && Changed(playing, stopped, Left + 3, Top + 75, 64, 22) > 20;
    })) << "STOP did not change";

    Quit();
    std::string settings = ReadFile(work.File("user_radio.rqt"));
    EXPECT_NE(settings.find("\r\nWX=100\r\nWY=120\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\r\nLAST=(Rock) Alpha,http://127.0.0.1:9/a.mp3\r\n"),
              std::string::npos)
        << settings;
}

// P hides the window to wine's own tray; the tray icon's left click brings
// it back and its menu's "Quitter" ends the player, which saves.
TEST_F(WindowsPlayer, PanicKeyHidesTrayBringsBackAndItsMenuQuits) {
    StartShown(Settings(Stored));
    auto tray = desktop.Window("^Wine System Tray$");
    ASSERT_TRUE(tray) << "no tray window";
    // Without a window manager a click gives no keyboard focus: it is given.
    auto w = Window();
    ASSERT_TRUE(w);
    ASSERT_EQ(
        desktop.Xdotool("search --onlyvisible --name '^VELNOR RADIO$' windowfocus --sync key p"),
        0);
    ASSERT_TRUE(WaitUntil(10s, [&] { return !Window().has_value(); })) << "P did not hide it";

    // The icon is the tray's first, at the bottom left: wine draws the
    // tray's title bar above it.
    const int iconX = tray->X + 10, iconY = tray->Y + tray->Height - 10;
    auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
    ASSERT_EQ(desktop.Xdotool("mousemove " + at(iconX, iconY) + " click 1"), 0);
    ASSERT_TRUE(WaitUntil(10s, [&] { return Window().has_value(); })) << "the tray did not show it";

    // The menu opens one pixel left of and above the pointer; "Quitter" is
    // its second and last item.
    ASSERT_EQ(desktop.Xdotool("mousemove " + at(iconX, iconY) + " click 3"), 0);
    std::optional<vvtest::WindowBox> menu;
    ASSERT_TRUE(WaitUntil(10s, [&] {
        for (const vvtest::WindowBox& b : desktop.Windows())
            if (b.X == iconX - 1 && b.Y == iconY - 1 && b.Height > 20)
                menu = b;
        return menu.has_value();
    })) << "no menu";
    ASSERT_EQ(
        desktop.Xdotool("mousemove " +
                        at(menu->X + menu->Width / 2, menu->Y + menu->Height * 3 / 4) + " click 1"),
        0);
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(work.File("stderr.txt"));
    EXPECT_NE(ReadFile(work.File("user_radio.rqt"))
                  .find("\r\nLAST=(Rock) Alpha,http://127.0.0.1:9/a.mp3\r\n"),
              std::string::npos)
        << ReadFile(work.File("user_radio.rqt"));
}

// A flag saves its language and asks for a restart, after which the
// texts are French.
TEST_F(WindowsPlayer, TheFrenchFlagChangesTheTextsFromTheNextStart) {
    StartShown(Settings(Stored));
    const vvtest::Screenshot english = shot;
    Click(235 + 10, 12);
    EXPECT_TRUE(WaitUntil(10s, [&] {
        return ReadFile(work.File("user_radio.rqt")).find("\r\nLNG=FR\r\n") != std::string::npos;
    })) << ReadFile(work.File("user_radio.rqt"));
    vvtest::Screenshot asked;
    EXPECT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&asked) && Changed(english, asked, Left + 1, Top + 27, 473, 22) > 50;
    })) << "the display did not ask for a restart";
    Quit();

    StartShown(ReadFile(work.File("user_radio.rqt")));
    // "JOUER" where "PLAY" was, on the same button.
    EXPECT_GT(Changed(english, shot, Left + 3, Top + 75, 64, 22), 20);
    Quit();
}

TEST_F(WindowsPlayer, TheHeartWritesTheStationAmongTheFavourites) {
    StartShown(Settings(Stored));
    Click(274 + 11, 75 + 11);
    EXPECT_TRUE(WaitUntil(10s, [&] {
        return ReadFile(work.File("user_radio.rqt"))
                   .find("[USERFAV]\r\n(Rock) Alpha = http://127.0.0.1:9/a.mp3\r\n") !=
               std::string::npos;
    })) << ReadFile(work.File("user_radio.rqt"));
    Quit();
}

// The all-stations list holds the header, then Bravo, Charlie and Alpha
// (sorted); the stored Alpha is chosen at start. A station picked with the
// pointer plays; with the keys, each station the closed list moves to
// plays, the header stops nothing, and in the open list only the item
// taken with Return plays, as the Qt layer does.
TEST_F(WindowsPlayer, AStationChosenByKeysPlaysAsOneChosenByThePointer) {
    StartShown(Settings(Stored));
    const vvtest::Screenshot idle = shot;
    const std::string bravo = "http://127.0.0.1:9/b.mp3", charlie = "http://127.0.0.1:9/c.mp3";

    // The click opens the list below it and gives the list the keyboard
    // focus inside the program.
    Click(73 + 100, 86);
    vvtest::Screenshot open;
    ASSERT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&open) && Changed(idle, open, Left + 73, Top + 100, 199, 45) > 100;
    })) << "the list did not open";
    Click(73 + 60, 98 + 12 + 6);  // its second item, 12 pixels a line
    ASSERT_TRUE(WaitUntil(10s, [&] { return Opened().size() == 1; }))
        << ReadFile(work.File("engine.txt"));
    EXPECT_EQ(Opened()[0], bravo);
    vvtest::Screenshot playing;
    EXPECT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&playing) && Changed(idle, playing, Left + 3, Top + 75, 64, 22) > 20;
    })) << "PLAY did not become STOP";

    // Without a window manager the keys reach the window only once it holds
    // the X input focus, which is given here; the list keeps its own focus.
    // The pointer goes away first: an open list follows the pointer over it.
    // Closed: Down to Charlie, Up to Bravo, Up to the header; then F4 opens
    // it, and Down, Down and Return take Charlie.
    // The keys for the open list go once it is seen open: wine shows it as a
    // window of its own, and keys sent before it is up can miss it.
    ASSERT_EQ(desktop.Xdotool("mousemove 10 700 search --onlyvisible --name '^VELNOR RADIO$' "
                              "windowfocus --sync key Down Up Up"),
              0);
    ASSERT_TRUE(WaitUntil(10s, [&] { return Opened().size() >= 3; }))
        << ReadFile(work.File("engine.txt"));
    vvtest::Screenshot closed;
    ASSERT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&closed) && Changed(open, closed, Left + 73, Top + 100, 199, 45) > 100;
    })) << "the list did not close";
    ASSERT_EQ(desktop.Xdotool("key F4"), 0);
    ASSERT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&open) && Changed(closed, open, Left + 73, Top + 100, 199, 45) > 100;
    })) << "F4 did not open the list";
    ASSERT_EQ(desktop.Xdotool("key Down Down Return"), 0);
    ASSERT_TRUE(WaitUntil(10s, [&] { return Opened().size() >= 4; }))
        << ReadFile(work.File("engine.txt"));
    // One stop before each start, none for the header.
    EXPECT_EQ(EngineCalls("Stop"), 4) << ReadFile(work.File("engine.txt"));

    Quit();
    // Complete now that the player has ended.
    EXPECT_EQ(Opened(), (std::vector<std::string>{bravo, charlie, bravo, charlie}))
        << ReadFile(work.File("engine.txt"));
    EXPECT_EQ(EngineCalls("PlaySound"), 4);
    EXPECT_NE(ReadFile(work.File("user_radio.rqt"))
                  .find("\r\nLAST=(Pop) Charlie,http://127.0.0.1:9/c.mp3\r\n"),
              std::string::npos)
        << ReadFile(work.File("user_radio.rqt"));
}

// The programs declare no DPI awareness, so Windows tells them 96 dpi on a
// denser screen and scales their window; wine tells them the screen's own
// and scales nothing. The layer sizes its fonts for 96 dpi either way, so
// the display's text keeps to its panel of fixed pixels at 144 dpi too.
TEST_F(WindowsPlayer, AtAHundredAndFortyFourDpiTheDisplaysTextStaysInItsPanel) {
    const int panelX = Left + 1, panelY = Top + 27, panelW = 473, panelH = 22;
    StartShown(Settings(Stored));
    const vvtest::Screenshot normal = shot;
    Quit();
    EndWine();
    SetDpi(144);
    StartShown(Settings(Stored));
    const vvtest::Screenshot dense = shot;
    Quit();

    // The setting applies: the system draws the lists' buttons wider.
    EXPECT_GT(Changed(normal, dense, Left + 73, Top + 75, 199, 22), 20)
        << "the 144 dpi setting did not apply";
    const Extent at96 = GreenIn(normal, panelX, panelY, panelW, panelH);
    const Extent at144 = GreenIn(dense, panelX, panelY, panelW, panelH);
    for (const Extent& e : {at96, at144}) {
        ASSERT_FALSE(e.Empty()) << "no text on the display";
        EXPECT_GE(e.Top, 1);
        EXPECT_LE(e.Bottom, panelH - 2);
        EXPECT_GE(e.Left, 1);
        EXPECT_LE(e.Right, panelW - 2);
    }
    // The same letters, as high as at 96 dpi.
    EXPECT_EQ(at144.Top, at96.Top);
    EXPECT_EQ(at144.Bottom, at96.Bottom);
}

TEST_F(WindowsPlayer, ASecondStartInTheSameFolderShowsTheFirstAndEnds) {
    StartShown(Settings(Stored));
    Click(442, 12);  // "--": hidden to the tray
    ASSERT_TRUE(WaitUntil(10s, [&] { return !Window().has_value(); }));
    std::unique_ptr<Program> second = Start("second.txt");
    EXPECT_EQ(second->Wait(60s), 0) << ReadFile(work.File("second.txt"));
    EXPECT_TRUE(WaitUntil(10s, [&] { return Window().has_value(); }))
        << "the first player was not shown";
    EXPECT_EQ(first->Wait(0ms), -1) << "the first player ended";
    Quit();
}

TEST_F(WindowsPlayer, TheSessionsEndSavesTheSettingsAsQuitDoes) {
    StartShown(Settings(Stored));
    // The volume bar pressed at a quarter: VOL 0.25 from now on.
    Click(73 + 100, 60);
    std::string env = "WINEPREFIX=" + Quoted(WinePrefix()) + " WINEDEBUG=-all DISPLAY=" + x.display;
    std::system((env + " timeout 60 wineboot --end-session > /dev/null 2>&1").c_str());
    EXPECT_EQ(first->Wait(30s), 0) << ReadFile(work.File("stderr.txt"));
    std::string settings = ReadFile(work.File("user_radio.rqt"));
    EXPECT_NE(settings.find("\r\nVOL=0.25\r\n"), std::string::npos) << settings;
}

}  // namespace
