// A virtual X server for tests: started on a free display number (the
// server picks it and reports it), stopped when the object goes. Every wait
// is bounded.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/daemon.h"

struct Xvfb {
    // whiteRoot: a white root window, so a window's edges show on screenshots.
    // -noreset: without it the server resets whenever its last client leaves,
    // and a program connecting during the reset fails to start.
    explicit Xvfb(const std::string& screen = "1280x1024x24", bool whiteRoot = false)
        : server(whiteRoot ? std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                      screen, "-nolisten", "tcp", "-noreset", "-wr"}
                           : std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                      screen, "-nolisten", "tcp", "-noreset"}),
          display(server.Report.empty() ? "" : ":" + server.Report) {}

    bool Running() const { return !display.empty(); }

    vvtest::ReportingDaemon server;
    std::string display;  // ":N" once the server accepts clients
};

// For a program that draws: a real X server when one can be started, so
// paints reach a screen, else the offscreen platform. A QT_QPA_PLATFORM set
// by the caller wins. The server lives as long as the returned object.
inline std::unique_ptr<Xvfb> UseXvfbOrOffscreen() {
    if (std::getenv("QT_QPA_PLATFORM"))
        return nullptr;
    auto x = std::make_unique<Xvfb>();
    if (x->Running())
        setenv("DISPLAY", x->display.c_str(), 1);
    else
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return x;
}
