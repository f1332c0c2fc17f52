// Built programs under test: started in a folder of their own with extra
// environment entries, watched with bounded waits, and their windows found
// and answered with xdotool on a virtual X server. Header only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vvtest {

// A child process in folder cwd; standard error goes to errorFile. It is
// killed when the object goes, unless it has ended.
struct Program {
    Program(const std::string& path, const std::string& cwd, const std::vector<std::string>& env,
            const std::string& errorFile) {
        pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            unsetenv("QT_QPA_PLATFORM");
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                dup2(err, 2);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The exit code, or -1 when it has not ended within the time.
    int Wait(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            int status = 0;
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (exited || std::chrono::steady_clock::now() >= deadline)
                return exited ? code : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    pid_t pid = -1;
    bool exited = false;
    int code = -1;
};

// Runs xdotool with these arguments on display (for 10 s at most); the first
// line it prints, "ok" when it printed nothing, or "" when it failed.
inline std::string XDoTool(const std::string& display, const std::string& arguments) {
    std::string command =
        "DISPLAY=" + display + " timeout 10 xdotool " + arguments + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return {};
    char line[256] = {0};
    bool got = std::fgets(line, sizeof line, out) != nullptr;
    int status = pclose(out);
    if (status != 0)
        return {};
    std::string text = got ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? std::string("ok") : text;
}

// A shown window whose name matches the regular expression, looked for
// once: its id, or "" when there is none.
inline std::string ShownWindow(const std::string& display, const std::string& nameRegex) {
    return XDoTool(display, "search --onlyvisible --name '" + nameRegex + "'");
}

// Polls for a shown window whose name matches the regular expression; its
// id, or "" when none appeared in time. It looks at least once, also with
// no time at all.
inline std::string WaitForWindow(const std::string& display, const std::string& nameRegex,
                                 std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        std::string id = ShownWindow(display, nameRegex);
        if (!id.empty() || std::chrono::steady_clock::now() >= deadline)
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The names of every window on display, one a line: what a failed wait saw.
inline std::string WindowNames(const std::string& display) {
    std::string command = "DISPLAY=" + display +
                          " timeout 10 sh -c 'for w in $(xdotool search --name .); do xdotool "
                          "getwindowname $w; done' 2>/dev/null";
    std::string names;
    if (FILE* out = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, out))
            names += line;
        pclose(out);
    }
    return names;
}

// Answers a message box as a user does: gives it the keyboard and presses
// the key (y, n, Return).
inline bool PressInWindow(const std::string& display, const std::string& window,
                          const std::string& key) {
    return !XDoTool(display, "windowfocus --sync " + window + " key " + key).empty();
}

// Kills every process whose program file lies in folder: programs that a
// program under test started in a session of their own.
inline void KillProgramsIn(const std::string& folder) {
    DIR* proc = opendir("/proc");
    if (!proc)
        return;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        char exe[4096];
        std::string link = std::string("/proc/") + entry->d_name + "/exe";
        ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        std::string path(exe, size_t(n));
        if (path.rfind(folder + "/", 0) == 0)
            kill(pid, SIGKILL);
    }
    closedir(proc);
}

}  // namespace vvtest
