// Daemons that report where they can be reached.
#include "tests/support/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/wait.h"

extern char** environ;

namespace vvtest {

namespace {

// The first line written to fd, read within 15 s; "" when none came.
std::string ReadLine(int fd) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    // Polling in slices of 100 ms lets the deadline be checked even when the daemon stays silent.
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        // End of file or an error before a newline discards what was read so far, so a partial
        // line is never returned.
        if (read(fd, &c, 1) <= 0)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

}  // namespace

ReportingDaemon::ReportingDaemon(const std::vector<std::string>& argv) {
    int fds[2];
    // Both ends close by themselves when the daemon is executed; only the copy made on descriptor
    // 3 stays open in it.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&Pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end has to go first, or a daemon that exits without reporting would
    // not produce an end of file and ReadLine would wait out its 15 s.
    close(fds[1]);
    if (Pid > 0)
        Report = ReadLine(fds[0]);
    close(fds[0]);
}

ReportingDaemon::~ReportingDaemon() {
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    // A successful waitpid also reaps the child, so no second wait is needed on this path.
    if (WaitUntil(Seconds(2), [this] { return waitpid(Pid, nullptr, WNOHANG) == Pid; }))
        return;
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
}

}  // namespace vvtest
