// Peak memory of both engines on the hostile streams
// (tests/support/hostile_server.h), beside real streams: for each case the
// Linux engine (engine_probe) and the Windows engine (engine_probe_win32.exe
// under wine) open the stream in a process of their own, play it for a few
// seconds when it opens, and the process's peak resident memory (VmHWM,
// polled; under wine the same Linux process) and the open's result are
// printed, with the connections the server saw (a playlist's with its
// entries'). Not a test: it asserts
// nothing. Give other builds (an older commit's) to compare.
//
//   hostile_memory [--linux-probe PATH] [--windows DIR] [--seconds N] [--only a,b]
//
// --linux-probe PATH  the Linux build's engine_probe (default: this build's)
// --windows DIR       a Windows build folder with fmodex.dll and
//                     engine_probe_win32.exe, its wine prefix DIR/wineprefix
//                     (tools/wine-prefix.sh); without it only the Linux engine
// --seconds N         seconds of playing a stream that opens (default 6)
// --only a,b          only these paths (e.g. /rate.ogg,/list.m3u)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hostile_server.h"
#include "tests/support/servers.h"

namespace {

using namespace std::chrono_literals;

struct Run {
    std::string Result = "-";  // the open's result, or how the process ended
    long PeakKiB = 0;
    size_t Connections = 0;
};

long PeakOf(pid_t pid) {
    const std::string status = vvtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

Run Measure(vvtest::HostileServer& server, const std::string& path,
            const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& log, int seconds) {
    Run run;
    // A playlist's entries are connections of their own.
    const auto connections = [&] {
        return server.Connections(path) +
               (path == "/list.m3u" ? server.Connections("/sparse.ogg") : 0);
    };
    const size_t before = connections();
    vvtest::Process process(argv, env, log);
    const auto end = vvtest::Clock::now() + std::chrono::seconds(seconds + 60);
    while (process.Running() && vvtest::Clock::now() < end) {
        run.PeakKiB = std::max(run.PeakKiB, PeakOf(process.Pid));
        std::this_thread::sleep_for(20ms);
    }
    if (process.Running()) {
        run.Result = "still running";
        process.Stop();
    }
    std::istringstream out(vvtest::ReadFile(log));
    for (std::string word; out >> word;) {
        if (word == "open") {
            std::string next;
            out >> next;
            // Linux: "open <url> <result>"; Windows: "open <result> <ms>".
            if (next.rfind("http", 0) == 0)
                out >> next;
            run.Result = next;
        } else if (word == "peak") {
            long kib = 0;
            if (out >> kib)
                run.PeakKiB = std::max(run.PeakKiB, kib);
        }
    }
    if (process.ExitCode > 128)
        run.Result += " (signal " + std::to_string(process.ExitCode - 128) + ")";
    else if (run.Result == "-" && process.ExitCode != 0)
        run.Result = "exit " + std::to_string(process.ExitCode);
    run.Connections = connections() - before;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::string linuxProbe = ENGINE_PROBE_PATH;
    std::string windows;
    int seconds = 6;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--linux-probe")
            linuxProbe = argv[i + 1];
        else if (option == "--windows")
            windows = argv[i + 1];
        else if (option == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (option == "--only")
            only = "," + std::string(argv[i + 1]) + ",";
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    vvtest::Pulse pulse;
    if (!pulse.Start()) {
        std::fprintf(stderr, "pulseaudio did not start\n");
        return 1;
    }
    vvtest::HostileServer server;
    if (!server.Ready()) {
        std::fprintf(stderr, "ffmpeg made no streams\n");
        return 1;
    }
    std::map<std::string, std::string> env = pulse.ClientEnv();
    env["VELNOR_ENGINE_OPEN_MS"] = "4000";
    env["VELNOR_ENGINE_WATCHDOG_MS"] = "2000";
    env["VELNOR_ENGINE_RETRY_MS"] = "200";
    std::map<std::string, std::string> wineEnv = env;
    wineEnv["WINEPREFIX"] = windows + "/wineprefix";
    wineEnv["WINEDEBUG"] = "-all";
    wineEnv["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
    if (!windows.empty())  // wine's own start, not counted
        vvtest::RunCommand("WINEPREFIX='" + windows + "/wineprefix' wineserver -p; WINEPREFIX='" +
                               windows + "/wineprefix' WINEDEBUG=-all timeout 60 wine cmd /c exit",
                           vvtest::Seconds(90));

    const std::vector<std::string> paths = {"/tone.mp3",           "/tone.ogg",    "/sparse.ogg",
                                            "/oversubscribed.ogg", "/comment.ogg", "/rate.ogg",
                                            "/channels.ogg",       "/endless.ogg", "/chain.ogg",
                                            "/stall.mp3",          "/list.m3u"};
    std::printf("%-20s | %-30s | %-30s\n", "stream", "Linux engine: open, peak, conns",
                "Windows engine: open, peak, conns");
    int logs = 0;
    for (const std::string& path : paths) {
        if (!only.empty() && only.find("," + path + ",") == std::string::npos)
            continue;
        const std::string url = server.Url(path);
        const Run lin =
            Measure(server, path, {linuxProbe, "open", url, std::to_string(seconds), "peak"}, env,
                    server.Dir.Path + "/run" + std::to_string(++logs) + ".log", seconds);
        Run win;
        if (!windows.empty())
            win = Measure(
                server, path,
                {"wine", windows + "/engine_probe_win32.exe", windows + "/fmodex.dll", "open", url,
                 "play", "1", "hold", std::to_string(seconds), "stop", "peak"},
                wineEnv, server.Dir.Path + "/run" + std::to_string(++logs) + ".log", seconds);
        char l[64], w[64];
        std::snprintf(l, sizeof l, "%s, %.1f MiB, %zu", lin.Result.c_str(), lin.PeakKiB / 1024.0,
                      lin.Connections);
        std::snprintf(w, sizeof w, "%s, %.1f MiB, %zu", win.Result.c_str(), win.PeakKiB / 1024.0,
                      win.Connections);
        std::printf("%-20s | %-30s | %-30s\n", path.c_str(), l, windows.empty() ? "-" : w);
        std::fflush(stdout);
    }
    if (!windows.empty())
        vvtest::RunCommand("WINEPREFIX='" + windows + "/wineprefix' wineserver -k");
    return 0;
}
