// A virtual X server for tests: started on a free display number (the
// server picks it and reports it), stopped when the object goes. Every wait
// is bounded.
#pragma once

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
