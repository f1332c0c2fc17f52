// A private D-Bus session bus for tests: dbus-daemon started by the test
// (it reports its address through a pipe), stopped by the destructor.
// Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

struct SessionBus {
    SessionBus() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon writes its address to descriptor 3.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"dbus-daemon", "--session",         "--nofork",
                              "--nopidfile", "--print-address=3", nullptr};
        if (posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv),
                         environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (pid > 0)
            address = ReadLine(fds[0]);
        close(fds[0]);
    }

    ~SessionBus() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    bool Running() const { return !address.empty(); }

    pid_t pid = -1;
    std::string address;  // DBUS_SESSION_BUS_ADDRESS of the bus, once it accepts clients

private:
    static std::string ReadLine(int fd) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(fd, &c, 1) <= 0)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }
};
