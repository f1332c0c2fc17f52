// A virtual X server for tests: started on a free display number (the
// server picks it and reports it through a pipe), stopped by the destructor.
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

struct Xvfb {
    // whiteRoot: a white root window, so a window's edges show on screenshots.
    explicit Xvfb(const std::string& screen = "1280x1024x24", bool whiteRoot = false) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server writes its display number to descriptor 3.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string size = screen;
        // -noreset: without it the server resets whenever its last client
        // leaves, and a program connecting during the reset fails to start.
        const char* argv[] = {
            "Xvfb",       "-displayfd", "3",   "-screen",  "0",
            size.c_str(), "-nolisten",  "tcp", "-noreset", whiteRoot ? "-wr" : nullptr,
            nullptr};
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (pid > 0)
            display = ReadDisplay(fds[0]);
        close(fds[0]);
    }

    ~Xvfb() {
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

    bool Running() const { return !display.empty(); }

    pid_t pid = -1;
    std::string display;  // ":N" once the server accepts clients

private:
    static std::string ReadDisplay(int fd) {
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            ssize_t n = read(fd, &c, 1);
            if (n <= 0)
                break;
            if (c == '\n')
                return ":" + number;
            number += c;
        }
        return {};
    }
};
