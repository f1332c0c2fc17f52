// The built player on a desktop with a window manager (openbox), driven the
// way a user drives it: real pointer presses, drags and releases through
// the X server, which grabs the pointer during a press and, for a window
// move, hands the press and its release to the window manager. The fake
// engine plays nothing: this is about what the window receives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/desktop.h"
#include "tests/support/loopback.h"
#include "tests/support/servers.h"
#include "tests/support/xvfb.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::ReadFile;

namespace fs = std::filesystem;
using vvtest::Clock;
using vvtest::Seconds;

namespace {

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

class DesktopE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.Running()) << "Xvfb did not start";
        desktop.Display = x.display;
        desktop.Folder = dir.Path;
        fs::create_directories(dir.Path + "/home");
        wm = vvtest::Process({"openbox", "--sm-disable"},
                             {{"DISPLAY", x.display}, {"HOME", dir.Path + "/home"}},
                             dir.Path + "/openbox.log");
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(15), [&] { return WindowManagerRuns(desktop); }))
            << ReadFile(dir.Path + "/openbox.log");
    }

    // Starts the player with the fake engine in a folder of its own, with
    // these settings; waits for its window.
    void StartPlayer(const std::string& settings) {
        fs::create_directories(work);
        fs::create_directories(bin);
        fs::copy_file(PLAYER_PATH, bin + "/player");
        fs::copy_file(FAKE_ENGINE_PATH, bin + "/libfmodex.so");
        vvtest::WriteFile(work + "/user_radio.rqt", settings);
        player = vvtest::Process({"sh", "-c", "cd '" + work + "' && exec '" + bin + "/player'"},
                                 {{"DISPLAY", x.display},
                                  {"QT_QPA_PLATFORM", "xcb"},
                                  {"HOME", dir.Path + "/home"},
                                  {"VELNOR_CATALOGUE_SERVER", catalogue.Url("")}},
                                 dir.Path + "/player.log");
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(30), [&] {
            window = desktop.Window("^VELNOR RADIO$");
            return window.has_value();
        })) << ReadFile(dir.Path + "/player.log");
        // The first frames.
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(10), [&] { return Knob() == 300; }))
            << "the volume bar was never drawn";
    }

    // Where the volume knob is drawn: the white box's left edge plus 5.
    int Knob() {
        vvtest::Screenshot shot;
        if (!desktop.Shot(&shot))
            return -1;
        for (int i = 0; i < 400; i++)
            if (shot.At(window->X + 73 + i, window->Y + 60) == 0xffffffu)
                return i + 5;
        return -1;
    }

    // Lit pixels of the sleep icon (the blue glow of a running timer).
    int SleepIconBlue() {
        vvtest::Screenshot shot;
        if (!desktop.Shot(&shot))
            return -1;
        int blue = 0;
        for (int px = 0; px < 35; px++)
            for (int py = 0; py < 21; py++) {
                uint32_t c = shot.At(window->X + 435 + px, window->Y + 77 + py);
                blue += (c & 0xff) > 0xa0 && (c & 0xff) > ((c >> 16) & 0xff) + 0x40;
            }
        return blue;
    }

    // Presses, moves and releases the left button along the points given
    // in window coordinates, pausing between steps as a hand would. What
    // the drag brought about is then waited for with a bound.
    int Drag(std::initializer_list<std::pair<int, int>> points) {
        std::string args;
        bool first = true;
        for (auto [px, py] : points) {
            args += "mousemove " + At(window->X + px, window->Y + py) + " sleep 0.15 ";
            if (first)
                args += "mousedown 1 sleep 0.15 ";
            first = false;
        }
        return desktop.Xdotool(args + "mouseup 1");
    }

    // Waits for the volume knob to rest at x: drawn there on every
    // screenshot for 0.3 s, by when the player has taken the whole drag.
    // false, saying where it is, when it does not come to rest there.
    bool KnobAt(int x) {
        int last = -1;
        Clock::time_point since = Clock::now();
        const bool rests = vvtest::WaitUntil(Seconds(5), [&] {
            const int now = Knob();
            if (now != x || last != x)
                since = Clock::now();
            last = now;
            return now == x && Clock::now() - since >= std::chrono::milliseconds(300);
        });
        if (!rests)
            ADD_FAILURE() << "the knob is at " << last << ", not " << x;
        return rests;
    }

    Xvfb x{"1024x768x24", /*whiteRoot=*/true};
    vvtest::TempDir dir;
    std::string work = dir.Path + "/work", bin = dir.Path + "/bin";
    vvtest::Desktop desktop;
    vvtest::Process wm;
    vvtest::Process player;
    std::optional<vvtest::WindowBox> window;
    LoopbackServer catalogue{[](const std::string&, bool*) {
        return HttpResponse("200 OK",
                            "(Jazz) Bravo,http://127.0.0.1:9/b.mp3\r\n"
                            "(Rock) Alpha,http://127.0.0.1:9/a.mp3\r\n"
                            "(Pop) Charlie,http://127.0.0.1:9/c.mp3\r\n");
    }};
};

TEST_F(DesktopE2E, PressesDragsAndTheWindowMoveAsTheWindowManagerDeliversThem) {
    StartPlayer(
        "\xEF\xBB\xBF\r\n[USERPREF]\r\nLAST=(Rock) Alpha,\r\nPLAN=0\r\nWX=0\r\nWY=0\r\n"
        "VOL=0.75\r\nLNG=US\r\n");

    // Dragging the free background (between the flags and "?") moves the
    // window: the window manager does it and takes the release.
    const int startX = window->X, startY = window->Y;
    ASSERT_EQ(Drag({{360, 12}, {380, 22}, {400, 42}}), 0);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(5),
                                  [&] {
                                      window = desktop.Window("^VELNOR RADIO$");
                                      return window && window->X == startX + 40 &&
                                             window->Y == startY + 30;
                                  }))
        << "window at " << window->X << "," << window->Y;

    // Later presses on a canvas never move the window and deliver both the
    // press and the release: each press on the sleep button picks the next
    // time and each release draws the lit icon. A quick click on the
    // background before each one leaves nothing behind either.
    for (int press = 1; press <= 6; press++) {
        SCOPED_TRACE("press " + std::to_string(press));
        ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 360, window->Y + 12) + " click 1"),
                  0);
        ASSERT_EQ(Drag({{452, 87}, {456, 90}}), 0);
        // Five times lit (30 to 180 minutes), then off again.
        EXPECT_TRUE(
            vvtest::WaitUntil(Seconds(5), [&] { return (SleepIconBlue() > 5) == (press < 6); }));
        // By the time the release was drawn, the window stayed where it was.
        auto now = desktop.Window("^VELNOR RADIO$");
        ASSERT_TRUE(now);
        EXPECT_EQ(now->X, startX + 40);
        EXPECT_EQ(now->Y, startY + 30);
    }
    // The heart's release adds the restored station to the favourites.
    ASSERT_EQ(Drag({{285, 86}, {287, 88}}), 0);
    EXPECT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
        return ReadFile(work + "/user_radio.rqt").find("[USERFAV]\r\n(Rock) Alpha = ") !=
               std::string::npos;
    })) << ReadFile(work + "/user_radio.rqt");

    // The volume follows a drag inside the bar; past either end it stays
    // where the pointer left, and comes back with the pointer.
    ASSERT_EQ(Drag({{73 + 200, 60}, {73 + 300, 60}, {73 + 350, 60}}), 0);
    EXPECT_TRUE(KnobAt(350));
    ASSERT_EQ(Drag({{73 + 200, 60}, {73 + 340, 60}, {73 + 420, 60}, {73 + 470, 60}}), 0);
    EXPECT_TRUE(KnobAt(340)) << "past the right end";
    ASSERT_EQ(
        Drag({{73 + 200, 60}, {73 + 100, 60}, {40, 60}, {73 + 150, 60}, {73 + 100, 60}, {10, 60}}),
        0);
    EXPECT_TRUE(KnobAt(100)) << "past the left end, after coming back";

    // Two notches of the wheel away from the user, each 20 pixels.
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 73 + 250, window->Y + 60) +
                              " click 4 sleep 0.15 click 4"),
              0);
    EXPECT_TRUE(KnobAt(140)) << "after two notches of the wheel";

    // The display panel is a handle of the window too: dragged, it moves the
    // window as the background does; clicked, nothing moves.
    ASSERT_EQ(Drag({{200, 35}, {215, 40}, {230, 55}}), 0);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(5),
                                  [&] {
                                      window = desktop.Window("^VELNOR RADIO$");
                                      return window && window->X == startX + 70 &&
                                             window->Y == startY + 50;
                                  }))
        << "window at " << window->X << "," << window->Y;
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 300, window->Y + 38) + " click 1"), 0);
    // A press on the sleep button after it: once its icon lights, the click
    // on the panel has been taken too.
    ASSERT_EQ(Drag({{452, 87}, {452, 87}}), 0);
    EXPECT_TRUE(vvtest::WaitUntil(Seconds(5), [&] { return SleepIconBlue() > 5; }));
    window = desktop.Window("^VELNOR RADIO$");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->X, startX + 70);
    EXPECT_EQ(window->Y, startY + 50);

    // Both drop-down lists open below their control, readable.
    const struct {
        int x, width;
        const char* second;  // the first item is the highlighted header
    } lists[] = {{73, 199, "(Jazz) Bravo"}, {303, 130, "(Rock) Alpha"}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.second);
        ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + list.x + 40, window->Y + 86) +
                                  " click 1"),
                  0);
        std::optional<vvtest::WindowBox> popup;
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
            popup = desktop.OpenList(window->X + list.x, list.width);
            return popup.has_value();
        }));
        EXPECT_GE(popup->Y, window->Y + 75 + 22 - 2);
        EXPECT_LE(popup->Y, window->Y + 75 + 22 + 1);
        std::string items = desktop.ReadText(popup->X + 2, popup->Y + 2, list.width - 4,
                                             popup->Height - 4, false, /*lines=*/true);
        EXPECT_NE(items.find(list.second), std::string::npos) << items;
        ASSERT_EQ(desktop.Xdotool("key Escape"), 0);
        ASSERT_TRUE(vvtest::WaitUntil(Seconds(5), [&] {
            return !desktop.OpenList(window->X + list.x, list.width).has_value();
        })) << "the list stayed open";
    }

    // The x button ends the player; the settings keep what was done.
    ASSERT_EQ(desktop.Xdotool("mousemove " + At(window->X + 463, window->Y + 12) + " click 1"), 0);
    ASSERT_TRUE(vvtest::WaitUntil(Seconds(15), [&] { return !player.Running(); }));
    EXPECT_EQ(player.ExitCode, 0) << ReadFile(dir.Path + "/player.log");
    const std::string settings = ReadFile(work + "/user_radio.rqt");
    EXPECT_NE(settings.find("WX=" + std::to_string(startX + 70) + "\r\n"), std::string::npos)
        << settings;
    EXPECT_NE(settings.find("VOL=0.349999994\r\n"), std::string::npos) << settings;
}

}  // namespace
