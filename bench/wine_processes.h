// The processes of a wine prefix, for the benchmarks that run Windows
// programs under wine next to the Linux ones.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/servers.h"

namespace vvbench {

// The wine server of the prefix folder: it works in a folder named after
// the prefix folder's device and inode. -1 when there is none.
inline pid_t WineServerOf(const std::string& prefix) {
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0)
        return -1;
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "/server-%llx-%llx",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    pid_t found = -1;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        char cwd[4096];
        const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
        const ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
        if (n <= 0)
            continue;
        const std::string path(cwd, static_cast<size_t>(n));
        const std::string comm = vvtest::ReadFile("/proc/" + std::to_string(pid) + "/comm");
        if (comm.rfind("wineserver", 0) == 0 && path.size() > std::strlen(suffix) &&
            path.compare(path.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            found = pid;
    }
    if (proc)
        closedir(proc);
    return found;
}

// Every process whose environment names the prefix folder (the programs,
// wine's services, devices and desktop), but those in skip.
inline std::vector<pid_t> WinePrefixProcesses(const std::string& prefix,
                                              const std::vector<pid_t>& skip) {
    std::vector<pid_t> found;
    const std::string mark = "WINEPREFIX=" + prefix;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        bool skipped = pid <= 0;
        for (pid_t s : skip)
            skipped = skipped || pid == s;
        if (skipped)
            continue;
        // The entries are each ended by a zero byte.
        const std::string env =
            '\0' + vvtest::ReadFile("/proc/" + std::to_string(pid) + "/environ");
        if (env.find('\0' + mark + '\0') != std::string::npos)
            found.push_back(pid);
    }
    if (proc)
        closedir(proc);
    return found;
}

// Makes the wine prefix of a Windows build folder (prefixScript is
// tools/wine-prefix.sh) and starts its server afresh, to run for the whole
// benchmark: each program then starts as a warm start does. The prefix
// folder, or "" when it could not be made.
inline std::string StartWinePrefix(const std::string& windowsBuild, const std::string& prefixScript,
                                   const char* who) {
    using namespace std::chrono_literals;
    if (vvtest::RunCommand("bash '" + prefixScript + "' '" + windowsBuild + "' >/dev/null 2>&1",
                           300s) != 0) {
        std::fprintf(stderr, "%s: no wine prefix in %s\n", who, windowsBuild.c_str());
        return "";
    }
    const std::string prefix = std::filesystem::canonical(windowsBuild + "/wineprefix").string();
    vvtest::RunCommand("WINEPREFIX='" + prefix + "' wineserver -k >/dev/null 2>&1", 30s);
    vvtest::RunCommand("WINEPREFIX='" + prefix + "' wineserver -p >/dev/null 2>&1", 30s);
    return prefix;
}

inline void EndWinePrefix(const std::string& prefix) {
    using namespace std::chrono_literals;
    if (!prefix.empty())
        vvtest::RunCommand("WINEPREFIX='" + prefix + "' wineserver -k >/dev/null 2>&1", 30s);
}

}  // namespace vvbench
