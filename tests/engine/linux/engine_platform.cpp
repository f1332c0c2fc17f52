// The Linux side of the engine contract suite (engine_platform.h).
#include "tests/engine/engine_platform.h"

#include <dirent.h>

#include <cstdlib>

#include "tests/support/servers.h"

namespace vvtest {

const std::vector<std::string> UnsupportedAddresses = {
    "file:///dev/zero",       "fd://0",     "error", "", "rtsp://127.0.0.1/x", "alsa://hw:0",
    "pulse://vvtest.monitor", "/etc/passwd"};

std::shared_ptr<void> StartSoundServer(std::string* why) {
    auto pulse = std::make_shared<Pulse>();
    if (!pulse->Start()) {
        *why = "pulseaudio did not start";
        return nullptr;
    }
    return pulse;
}

void SetEnvironment(const std::string& name, const std::string& value) {
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// The engine's debug category is read once, when the media framework
// starts: each run is a probe of its own (linux/engine_probe.cpp), which
// prints "open <url> <result>" itself.
LoggedOpen OpenWithLog(EngineApi&, const std::string& url, bool asked) {
    TempDir dir;
    // Under the sanitizers the leak checker's summary must not count as output.
    const std::string run =
        std::string(asked ? "GST_DEBUG=velnor-engine:4 GST_DEBUG_NO_COLOR=1 " : "GST_DEBUG= ") +
        "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" '" +
        ENGINE_PROBE_PATH + "' open '" + url + "' 0 >'" + dir.Path + "/out' 2>'" + dir.Path +
        "/err'";
    LoggedOpen open;
    if (RunCommand(run, Seconds(30)) != 0)
        return open;
    open.Out = ReadFile(dir.Path + "/out");
    open.Err = ReadFile(dir.Path + "/err");
    const std::string line = "open " + url + " ";
    if (const size_t at = open.Out.find(line); at != std::string::npos) {
        open.Result = std::atoi(open.Out.c_str() + at + line.size());
        open.Out.erase(at, open.Out.find('\n', at) + 1 - at);
    }
    // GStreamer writes the category's lines to stderr, once asked.
    if (asked)
        std::swap(open.Log, open.Err);
    return open;
}

// The element's name carries a number of GStreamer's own (souphttpsrc1).
std::string RefusedConnectionTrace(const std::string&) {
    return "error from souphttpsrc";
}

}  // namespace vvtest
