// The built player under a virtual X server: started in an empty folder,
// looked at on a screenshot, quit with a click on its x button.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/desktop.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"
#include "tests/support/xvfb.h"
#include "velnor_config.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::Program;
using vvtest::ReadFile;
using vvtest::Seconds;
using vvtest::TempDir;
using vvtest::WaitUntil;
using vvtest::WriteFile;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

int R(uint32_t p) {
    return int(p >> 16);
}
int G(uint32_t p) {
    return int(p >> 8 & 0xff);
}
int B(uint32_t p) {
    return int(p & 0xff);
}

// Green pixels (text of the display panel) in the box (x, y, w, h).
int GreenPixels(const vvtest::Screenshot& shot, int x, int y, int w, int h) {
    int green = 0;
    for (int px = x; px < x + w; px++)
        for (int py = y; py < y + h; py++) {
            uint32_t c = shot.At(px, py);
            green += G(c) > 150 && R(c) < 80 && B(c) < 80;
        }
    return green;
}

// The player's window, once it is shown.
std::optional<vvtest::WindowBox> WindowAt(const vvtest::Desktop& desktop) {
    return desktop.Window("^VELNOR RADIO$");
}

// The player next to an engine library, in a folder of its own.
std::string InstallPlayer(const TempDir& bin, bool withEngine) {
    fs::copy_file(PLAYER_PATH, bin.File("player"));
    if (withEngine) {
        // The real engine when it was built, else the fake one.
        std::string engine = fs::exists(REAL_ENGINE_PATH) ? REAL_ENGINE_PATH : FAKE_ENGINE_PATH;
        fs::copy_file(engine, bin.File("libfmodex.so"));
    }
    return bin.File("player");
}

TEST(PlayerProgram, ShowsItsSkinCentredAndQuitsByItsXButton) {
    Xvfb x("1280x1024x24", /*whiteRoot=*/true);
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    TempDir bin, work;
    const vvtest::Desktop desktop{x.display, work.Path};
    std::string player = InstallPlayer(bin, true);
    // The catalogue server is a closed loopback port: the list stays empty.
    Program p(player, work.Path,
              {"DISPLAY=" + x.display, "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=http://127.0.0.1:" + std::to_string(vvtest::FreePort())},
              work.File("stderr.txt"));

    // Bounded waits for the window, then for its first frames: the volume
    // knob and the display panel's line drawn.
    ASSERT_TRUE(WaitUntil(15s, [&] { return WindowAt(desktop).has_value(); }))
        << ReadFile(work.File("stderr.txt"));
    // The settings file of a first run exists before the window appears.
    EXPECT_TRUE(fs::exists(work.File("user_radio.rqt")));
    const int left = (1280 - 475) / 2, top = (1024 - 100) / 2;
    const int bar = left + 73, track = top + 50 + 10;
    vvtest::Screenshot shot;
    ASSERT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&shot) && shot.At(bar + 300, track) == 0xffffffu &&
               GreenPixels(shot, left + 1, top + 27, 473, 22) > 50;
    })) << "the window's first frames were never drawn";
    // A 475 x 100 black window centred on the white screen.
    EXPECT_EQ(shot.At(left, top + 30), 0u) << std::hex << shot.At(left, top + 30);
    EXPECT_EQ(shot.At(left + 474, top + 99), 0u);
    EXPECT_EQ(shot.At(left - 1, top + 30), 0xffffffu);
    EXPECT_EQ(shot.At(left + 475, top + 99), 0xffffffu);
    EXPECT_EQ(shot.At(left + 474, top + 100), 0xffffffu);
    EXPECT_EQ(shot.At(left + 330, top + 12), 0u);  // between the flags and "?"

    // Green text on the display panel (banner or welcome line).
    EXPECT_GT(GreenPixels(shot, left + 1, top + 27, 473, 22), 50);

    // The pale heart in the middle of its button.
    uint32_t heart = shot.At(left + 274 + 11, top + 75 + 11);
    EXPECT_GT(R(heart), 200) << std::hex << heart;
    EXPECT_GT(G(heart), 150);

    // Volume 0.75: green track, the white knob at 300, red after it.
    EXPECT_EQ(shot.At(bar + 100, track), 0x00ff00u);
    EXPECT_EQ(shot.At(bar + 300, track), 0xffffffu);
    EXPECT_EQ(shot.At(bar + 350, track), 0xff0000u);

    // The grey sleep icon.
    int grey = 0;
    for (int px = 0; px < 35; px++)
        for (int py = 0; py < 21; py++) {
            uint32_t c = shot.At(left + 435 + px, top + 77 + py);
            grey += R(c) > 0x40 && R(c) == G(c) && G(c) == B(c) && R(c) < 0xf0;
        }
    EXPECT_GT(grey, 5);

    // Dragging the free background between the flags and "?" moves the
    // window; the pointer pauses between steps as a hand does.
    auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
    ASSERT_EQ(desktop.Xdotool("mousemove " + at(left + 360, top + 12) + " mousedown 1 sleep 0.2 " +
                              "mousemove " + at(left + 380, top + 22) + " sleep 0.2 mousemove " +
                              at(left + 400, top + 42) + " sleep 0.2 mouseup 1"),
              0);
    const int movedLeft = left + 40, movedTop = top + 30;
    ASSERT_TRUE(WaitUntil(5s, [&] {
        auto w = WindowAt(desktop);
        return w && w->X == movedLeft && w->Y == movedTop;
    })) << "the window did not follow the drag";

    // The x button ends the program with 0 and stores the window's place.
    ASSERT_EQ(desktop.Xdotool("mousemove " + at(movedLeft + 463, movedTop + 12) + " click 1"), 0);
    EXPECT_EQ(p.Wait(15s), 0) << ReadFile(work.File("stderr.txt"));
    std::string settings = ReadFile(work.File("user_radio.rqt"));
    EXPECT_NE(settings.find("WX=" + std::to_string(movedLeft) + "\r\n"), std::string::npos)
        << settings;
    EXPECT_NE(settings.find("WY=" + std::to_string(movedTop) + "\r\n"), std::string::npos);
}

// True once the server has seen a request line starting with `line`;
// polls for at most `limit`.
bool WaitForRequest(LoopbackServer& server, const std::string& line, Seconds limit) {
    return WaitUntil(limit, [&] {
        for (const std::string& request : server.Requests())
            if (request.rfind(line, 0) == 0)
                return true;
        return false;
    });
}

TEST(PlayerProgram, TheServerVariableChoosesTheCatalogueServer) {
    LoopbackServer server([](const std::string&, bool*) {
        return HttpResponse("200 OK", "(Rock) Demo,http://127.0.0.1:9/x\r\n");
    });
    TempDir bin, work;
    std::string player = InstallPlayer(bin, true);
    Program p(player, work.Path,
              {"QT_QPA_PLATFORM=offscreen", "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=" + server.Url("/")},
              work.File("stderr.txt"));
    EXPECT_TRUE(WaitForRequest(server, "GET /radiolist07.rqt ", 20s))
        << ReadFile(work.File("stderr.txt"));
    EXPECT_EQ(ReadFile(work.File("stderr.txt")), "");
}

// A catalogue server whose body never ends: the download gives up at the
// size cap, the window comes up with an empty list, and the x button still
// ends the program cleanly.
TEST(PlayerProgram, EndlessCatalogueStopsAtTheSizeCapAndTheWindowComesUp) {
    Xvfb x("1280x1024x24");
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    const std::string lineFeeds(size_t{1} << 20, '\n');
    std::atomic<size_t> sent{0};
    LoopbackServer server([](const std::string&, bool*) { return "HTTP/1.1 200 OK\r\n\r\n"; },
                          [&](const std::string&, size_t round) {
                              sent = round + 1;
                              return lineFeeds;
                          });
    TempDir bin, work;
    const vvtest::Desktop desktop{x.display, work.Path};
    std::string player = InstallPlayer(bin, true);
    Program p(player, work.Path,
              {"DISPLAY=" + x.display, "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=" + server.Url("/")},
              work.File("stderr.txt"));
    ASSERT_TRUE(WaitUntil(30s, [&] { return WindowAt(desktop).has_value(); }))
        << ReadFile(work.File("stderr.txt"));
    // The client hung up at the cap (32 MiB), far from the end of the body.
    EXPECT_GE(sent.load(), 32u);
    EXPECT_LT(sent.load(), 200u);
    const int left = (1280 - 475) / 2, top = (1024 - 100) / 2;
    ASSERT_EQ(desktop.Xdotool("mousemove " + std::to_string(left + 463) + " " +
                              std::to_string(top + 12) + " click 1"),
              0);
    EXPECT_EQ(p.Wait(15s), 0) << ReadFile(work.File("stderr.txt"));
    // Each endless download says why it gave up, for a report.
    EXPECT_EQ(ReadFile(work.File("stderr.txt")),
              "version not checked at " + server.Url(VersionFilePath) +
                  ": longer than 4096 bytes\nstation list not downloaded from " +
                  server.Url("/radiolist07.rqt") + ": longer than 33554432 bytes\n");
}

TEST(PlayerProgram, RefusesAServerVariableThatIsNoHttpAddress) {
    TempDir bin, work;
    std::string player = InstallPlayer(bin, true);
    Program p(player, work.Path,
              {"QT_QPA_PLATFORM=offscreen", "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=file:///etc"},
              work.File("stderr.txt"));
    // One line naming the variable, then the player starts as usual: its
    // first-run settings file appears (the lines after it are the built-in
    // server's failed downloads, with their reasons).
    EXPECT_TRUE(WaitUntil(10s, [&] { return fs::exists(work.File("user_radio.rqt")); }));
    const std::string error = ReadFile(work.File("stderr.txt"));
    EXPECT_EQ(error.rfind("VELNOR_CATALOGUE_SERVER is not an http or https address", 0), 0u)
        << error;
    EXPECT_EQ(error.find("VELNOR_CATALOGUE_SERVER", 1), std::string::npos) << error;
    EXPECT_EQ(p.Wait(0s), -1) << "the player ended";
}

// Whether the process has a handler of its own for signal (the SigCgt mask
// of /proc/PID/status).
bool CatchesSignal(pid_t pid, int signal) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:\t");
    if (at == std::string::npos)
        return false;
    const unsigned long long mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

// Logout or shutdown (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C
// (SIGINT) end the player as its quit button does: exit code 0 and the
// settings saved (the centred window's place and the volume in the saved
// form replace what the file held).
TEST(PlayerProgram, EndsLikeItsQuitButtonWhenTheSessionEnds) {
    LoopbackServer server(
        [](const std::string&, bool*) { return HttpResponse("404 Not Found", "none"); });
    TempDir bin;
    std::string player = InstallPlayer(bin, true);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir work;
        WriteFile(work.File("user_radio.rqt"),
                  "\xEF\xBB\xBF[USERPREF]\r\nVOL=0.50000\r\nWX=0\r\nWY=0\r\n");
        Program p(player, work.Path,
                  {"QT_QPA_PLATFORM=offscreen", "PULSE_SERVER=unix:/nonexistent",
                   "VELNOR_CATALOGUE_SERVER=" + server.Url("/")},
                  work.File("stderr.txt"));
        // The player catches the signal once its window is up; one that comes
        // earlier ends it with nothing changed yet to save.
        ASSERT_TRUE(WaitUntil(20s, [&] { return CatchesSignal(p.pid, signal); }))
            << ReadFile(work.File("stderr.txt"));
        kill(p.pid, signal);
        EXPECT_EQ(p.Wait(15s), 0) << ReadFile(work.File("stderr.txt"));
        const std::string settings = ReadFile(work.File("user_radio.rqt"));
        EXPECT_NE(settings.find("VOL=0.5\r\n"), std::string::npos) << settings;
        EXPECT_EQ(settings.find("WX=0\r\n"), std::string::npos) << settings;
    }
}

TEST(PlayerProgram, WithoutTheEngineLibraryEndsAtOnceAndTouchesNothing) {
    TempDir bin, work;
    std::string player = InstallPlayer(bin, false);
    Program p(player, work.Path, {"QT_QPA_PLATFORM=offscreen"}, bin.File("stderr.txt"));
    EXPECT_NE(p.Wait(15s), 0);
    EXPECT_NE(ReadFile(bin.File("stderr.txt")).find("libfmodex.so"), std::string::npos);
    EXPECT_TRUE(work.Names().empty());
}

}  // namespace
