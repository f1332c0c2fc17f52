// A desktop for end-to-end tests of the built programs: an X display (see
// xvfb.h) looked at and driven from outside, the way a user sees and uses
// it: screenshots, text read off the screen, windows by name, pointer and
// keys through xdotool. Every command is bounded in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/servers.h"
#include "tests/support/wait.h"

namespace vvtest {

// The root window as RGB bytes.
struct Screenshot {
    int Width = 0;
    int Height = 0;
    std::string Rgb;
    // 0xRRGGBB; 0xdeadbeef outside the picture.
    uint32_t At(int x, int y) const;
};

// A window's place on the screen and its size.
struct WindowBox {
    std::string Name;
    int X = 0, Y = 0, Width = 0, Height = 0;
};

struct Desktop {
    std::string Display;  // ":N"
    std::string Folder;   // for the screenshots and command output

    // Runs a shell command with DISPLAY set; its exit code, -1 after limit.
    int Run(const std::string& command, Seconds limit = Seconds(10)) const;
    // The same, returning what it printed ("" when it failed).
    std::string Output(const std::string& command, Seconds limit = Seconds(10)) const;
    int Xdotool(const std::string& arguments) const { return Run("xdotool " + arguments); }

    bool Shot(Screenshot* shot) const;
    // The text in the box (x, y, w, h) of the screen, read by tesseract as
    // one line (lines: several); the box is enlarged and, for light text on
    // a dark ground, turned dark on light first.
    std::string ReadText(int x, int y, int w, int h, bool lightOnDark, bool lines = false) const;
    // The screen as it is now, kept in file (an XWD picture) to be read
    // later: a test that must see something within a time takes its shots
    // first and leaves the slow reading for afterwards.
    bool KeepShot(const std::string& file) const;
    // ReadText on a shot kept earlier.
    std::string ReadTextOf(const std::string& file, int x, int y, int w, int h, bool lightOnDark,
                           bool lines = false) const;
    // Shots kept one after the other until limit after from, then read in
    // the box: how long after from the first shot that shows text was
    // taken (its end), if one did. *last gets the last reading.
    std::optional<Seconds> TextWithin(int x, int y, int w, int h, bool lightOnDark,
                                      const std::string& text, Clock::time_point from,
                                      Seconds limit, std::string* last = nullptr) const;

    // The first visible window whose name matches the pattern (xdotool's
    // regular expression).
    std::optional<WindowBox> Window(const std::string& pattern) const;
    // Every window of the tree with its place on the screen, in the order
    // xwininfo lists them (top-level windows before their children).
    std::vector<WindowBox> Windows() const;
    // An open drop-down list: a window whose left edge is at x on the
    // screen, width wide and taller than a line.
    std::optional<WindowBox> OpenList(int x, int width) const;
};

// True once a window manager runs on the display: it announces itself on
// the root window.
bool WindowManagerRuns(const Desktop& desktop);

}  // namespace vvtest
