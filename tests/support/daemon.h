// A daemon that tells where it can be reached on descriptor 3 (an X
// display's number, a bus address): started with its own output thrown
// away, and stopped (TERM, then KILL after 2 s) when the object goes. The
// wait for its word is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vvtest {

struct ReportingDaemon {
    // argv[0] is looked up in PATH.
    explicit ReportingDaemon(const std::vector<std::string>& argv);
    ~ReportingDaemon();
    ReportingDaemon(const ReportingDaemon&) = delete;
    ReportingDaemon& operator=(const ReportingDaemon&) = delete;

    pid_t Pid = -1;
    std::string Report;  // the first line it wrote; "" when none came within 15 s
};

}  // namespace vvtest
