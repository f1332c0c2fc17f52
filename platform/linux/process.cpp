#include "platform/process.h"

#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

std::string ProgramFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "./";
    std::string p(path, size_t(n));
    return p.substr(0, p.rfind('/') + 1);
}

// The dynamic loader takes its paths from the program and the user's own
// environment: nothing to limit here.
void RestrictLibrarySearch() {}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

pid_t StartDetached(const std::string& path) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&files) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&files);
        return -1;
    }
    // Sockets, the display connection and the download's file stay with us.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    // A session of its own: the started program outlives us and a signal to
    // our process group (a terminal's Ctrl+C) does not reach it. It starts
    // with default signal handling and nothing blocked, whatever ours are.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // glibc reports a failed exec (missing file, no execute permission) here.
    if (posix_spawn(&pid, path.c_str(), &files, &attributes, argv, environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

namespace {

// The start time of a process in clock ticks after boot (field 22 of its
// /proc stat line); -1 when there is no such process, -2 when it can't be
// read for another reason.
long long StartTicks(long long pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (f == nullptr)
        return errno == ENOENT ? -1 : -2;
    char line[1024];
    bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read)
        return -2;
    // The command name in parentheses may hold blanks and ')': the fields
    // count from the last ')'.
    const char* p = std::strrchr(line, ')');
    if (p == nullptr)
        return -2;
    p++;
    for (int field = 3; field < 22; field++) {
        p = std::strchr(p + 1, ' ');
        if (p == nullptr)
            return -2;
    }
    return std::strtoll(p + 1, nullptr, 10);
}

}  // namespace

std::string ProcessStamp() {
    static const std::string stamp =
        std::to_string(getpid()) + "." + std::to_string(std::max(0LL, StartTicks(getpid())));
    return stamp;
}

bool ProcessStampAlive(std::string_view stamp) {
    size_t dot = stamp.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == stamp.size() ||
        stamp.find_first_not_of("0123456789.") != std::string_view::npos ||
        stamp.find('.', dot + 1) != std::string_view::npos || dot > 18 || stamp.size() - dot > 19)
        return true;  // not one of ours: it can't be told
    long long pid = std::strtoll(std::string(stamp.substr(0, dot)).c_str(), nullptr, 10);
    long long start = std::strtoll(std::string(stamp.substr(dot + 1)).c_str(), nullptr, 10);
    long long running = StartTicks(pid);
    if (running == -2)
        return true;
    return running == start;
}

// Only free heap goes back: pages of mapped files (code, constants) stay in
// the page cache whatever this process does with its mappings, so dropping
// them would save the system nothing and only fault them in again later.
void LimitHeapArenas() {
    mallopt(M_ARENA_MAX, 2);
}

void ReleaseUnusedMemory() {
    malloc_trim(0);
}
