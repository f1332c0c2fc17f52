#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

extern char** environ;

std::string ProgramFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "./";
    std::string p(path, size_t(n));
    return p.substr(0, p.rfind('/') + 1);
}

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

// Only free heap goes back: pages of mapped files (code, constants) stay in
// the page cache whatever this process does with its mappings, so dropping
// them would save the system nothing and only fault them in again later.
void ReleaseUnusedMemory() {
    malloc_trim(0);
}
