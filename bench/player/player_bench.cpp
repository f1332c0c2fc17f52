// The whole player measured from outside, next to the engine alone and the
// players people would pick instead, all on the same loopback stream in one
// run: time to the first sound at the sound server, CPU and memory while
// playing with the display rotating, and gaps in the sound. Memory is shown
// as the system pays for it (private dirty pages plus swap, PSS, peak RSS)
// beside the plain RSS and USS, which clean library pages can flatter.
//
// It starts Icecast2 (a 128 kbit/s MP3 tone mount with a long song title,
// and the catalogue in its webroot), PulseAudio with a null sink whose
// monitor it records, and Xvfb with a tray, as the end-to-end tests do. Each
// run starts every program once, in an order that turns from run to run.
// The player runs twice a run: PLAY clicked (the figures while playing come
// from this one), and the station chosen in the station list; and a third
// time on a station whose server takes the connection and never answers,
// where the time from PLAY to the display's connecting line is taken (a
// player whose open blocks shows nothing until the open gives up: give an
// older build as --baseline to see both). Not a test: it asserts nothing
// and prints one table.
//
//   player_bench [--rounds N] [--runs N] [--seconds N] [--hour]
//                [--build DIR] [--baseline DIR] [--windows DIR]
//                [--only a,b,...] [--verbose] [--heaptrack FILE]
//
// With --windows (default: the Windows build the Linux build names, if
// any) the Windows build's player runs under wine too, PLAY clicked, on its
// own row: its memory is that of its own process as the system sees it
// (under wine 8 Windows' own PrivateUsage counter reads 0), and the wine
// server's and wine's other processes' are summed below the table.
//
// With --heaptrack the player runs once under the heap profiler, from its
// start through --seconds of playing after PLAY, and its profile goes to
// FILE (heaptrack adds the extension); nothing is measured. Its "leaked"
// figures are the heap held while playing.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/wine_processes.h"
#include "tests/support/desktop.h"
#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vvbench::Fixed;
using vvbench::Median;
using vvbench::Spread;
using vvtest::Clock;
using vvtest::Seconds;

constexpr char Mount[] = "/bench.mp3";
constexpr char StationName[] = "(Jazz) Bench Tone";
// On a server that accepts and never answers.
constexpr char SilentName[] = "(Pop) Bench Silent";
// Long enough for the display to turn between the song and the station.
constexpr char SongTitle[] = "Bench Orchestra - A Rather Long Song Title For The Display";

struct Options {
    int Rounds = 3;
    int Runs = 5;
    int Seconds = 20;
    bool Hour = false;
    bool Verbose = false;
    std::string Heaptrack;  // the profile's file; empty: no profile
    std::string Build = BUILD_DIR;
    std::string Baseline;
    std::string Windows = WINDOWS_BUILD_DIR;  // a Windows build folder; empty: no wine row
    std::set<std::string> Only;
};

// One row of the table: a program and everything measured of it.
struct Row {
    std::string Name;
    std::string Kind;                  // "player", "wine" (the Windows player), "engine", "peer"
    std::string Folder;                // player: the folder holding the program and the engine
    std::vector<std::string> Command;  // peer: the address is appended
    bool Installed = true;
    std::vector<double> FirstPlay;   // from the click, the open call or the start
    std::vector<double> FirstList;   // player: from the choice in the list
    std::vector<double> Connecting;  // player: from PLAY on the silent station to its line
    double CpuSeconds = 0, WallSeconds = 0;
    std::vector<double> RssMiB, UssMiB;
    std::vector<double> DirtyMiB, PssMiB, PeakMiB;  // per run: private dirty + swap, PSS, VmHWM
    std::vector<double> WineDirtyMiB,
        WineRssMiB;  // wine: the wine server and wine's other processes
    int Gaps = 0;
    int Runs = 0, Failed = 0;
};

struct Bench {
    Options Opt;
    vvtest::TempDir Dir;
    vvtest::Pulse Pulse;
    vvtest::Recorder Recorder;
    vvtest::Icecast Icecast;
    vvtest::Process Source;
    std::unique_ptr<Xvfb> X;
    vvtest::Desktop Desktop;
    vvtest::Process Tray;
    std::string Url;
    std::string NobodyHome;
    std::unique_ptr<vvtest::HoldingServer> Silent;
    std::string SilentUrl;
    std::string EnginePlay = ENGINE_PLAY_PATH;
    std::string Prefix;  // the wine prefix, once started
    int WorkFolders = 0;
};
Bench* B = nullptr;

bool Installed(const std::string& program) {
    return vvtest::RunCommand("command -v " + program + " >/dev/null 2>&1", 5s) == 0;
}

struct Figures {
    double Cpu = 0;
    long RssKiB = 0, UssKiB = 0;
    long DirtyKiB = 0;  // Private_Dirty + Swap: what only this process makes the system keep
    long PssKiB = 0;    // resident pages, each shared one divided among its sharers
    long PeakKiB = 0;   // VmHWM, the highest RSS so far
};

// The value of a "Key: N kB" line, or -1 when the line has another key.
long KiBOf(const std::string& line, const char* key) {
    const size_t n = std::strlen(key);
    if (line.compare(0, n, key) != 0 || line.size() <= n || line[n] != ':')
        return -1;
    return std::strtol(line.c_str() + n + 1, nullptr, 10);
}

// One process's memory from smaps_rollup (whose first line names the range
// the figures cover) and the peak from its status.
void AddMemory(pid_t pid, Figures& f) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long kib;
    while (std::getline(rollup, line)) {
        if ((kib = KiBOf(line, "Private_Clean")) >= 0) {
            f.UssKiB += kib;
        } else if ((kib = KiBOf(line, "Private_Dirty")) >= 0) {
            f.UssKiB += kib;
            f.DirtyKiB += kib;
        } else if ((kib = KiBOf(line, "Swap")) >= 0) {
            f.DirtyKiB += kib;
        } else if ((kib = KiBOf(line, "Pss")) >= 0) {
            f.PssKiB += kib;
        }
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line))
        if ((kib = KiBOf(line, "VmHWM")) >= 0)
            f.PeakKiB += kib;
}

Figures ProcessesFigures(const std::vector<pid_t>& pids) {
    Figures f;
    for (pid_t pid : pids) {
        const double cpu = vvtest::CpuSeconds(pid);
        const long rss = vvtest::ResidentKiB(pid);
        f.Cpu += cpu > 0 ? cpu : 0;
        f.RssKiB += rss > 0 ? rss : 0;
        AddMemory(pid, f);
    }
    return f;
}

// Under wine the Windows program's own process, named after its file.
constexpr char WineProgramName[] = "VELNOR_VOVAVI_V";

// Every process of a process group but the wrappers that start the program
// (runuser, env, sh), or under wine the program's process alone: CPU
// seconds and memory, summed.
Figures GroupFigures(pid_t group, bool wine) {
    std::vector<pid_t> pids = vvtest::GroupProcesses(group, {"runuser", "env", "sh"});
    if (wine)
        pids.erase(
            std::remove_if(pids.begin(), pids.end(),
                           [](pid_t pid) {
                               return vvtest::ReadFile("/proc/" + std::to_string(pid) + "/comm")
                                          .rfind(WineProgramName, 0) != 0;
                           }),
            pids.end());
    return ProcessesFigures(pids);
}

// Runs xdotool straight (no shell, so its start costs as little as can be)
// and waits for it, 10 s at most; true when it succeeded.
bool XdoNow(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {"xdotool"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    const auto end = Clock::now() + 10s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits until the sink has been silent for a moment: the last program's
// sound is gone (5 s at most).
struct Gap {
    Clock::time_point At;
    double Length;
};

// Silences of 100 ms or more in the recorded sound between from and to. The
// recorder gets its chunks in bursts, so they are counted by their place in
// the sample stream (10 ms each), not by their time stamps.
std::vector<Gap> Gaps(Clock::time_point from, Clock::time_point to) {
    std::vector<Gap> gaps;
    std::lock_guard<std::mutex> guard(B->Recorder.Lock);
    int quiet = 0;
    Clock::time_point start;
    auto close = [&] {
        if (quiet >= 10)
            gaps.push_back({start, quiet * 0.01});
        quiet = 0;
    };
    for (const vvtest::Recorder::Chunk& c : B->Recorder.Chunks) {
        if (c.At < from || c.At >= to)
            continue;
        if (c.Peak > vvtest::Recorder::SoundPeak) {
            close();
        } else if (quiet++ == 0) {
            start = c.At;
        }
    }
    close();
    return gaps;
}

// The peaks of the chunks around the first sound: to see by eye that the
// first sound found is the start of the music and not a click.
std::string PeaksAround(Clock::time_point first) {
    std::lock_guard<std::mutex> guard(B->Recorder.Lock);
    const auto& chunks = B->Recorder.Chunks;
    size_t i = 0;
    while (i < chunks.size() && chunks[i].At < first)
        ++i;
    std::string text;
    for (size_t j = i >= 8 ? i - 8 : 0; j < std::min(chunks.size(), i + 8); ++j) {
        if (j == i)
            text += '|';
        text += std::to_string(chunks[j].Peak);
        text += ' ';
    }
    return text;
}

// Playing figures of a program from 2 s after its first sound, for the
// given time; false when the program ended before.
bool MeasurePlaying(Row& row, vvtest::Process& process, Clock::time_point first, int seconds,
                    int every, std::vector<std::pair<double, double>>* rssOverTime = nullptr) {
    std::this_thread::sleep_until(first + 2s);
    const bool wine = row.Kind == "wine";
    const Figures start = GroupFigures(process.Pid, wine);
    const auto from = Clock::now();
    std::vector<double> rss, uss, dirty, pss, wineDirty, wineRss;
    for (int t = every; t <= seconds; t += every) {
        std::this_thread::sleep_until(from + std::chrono::seconds(t));
        if (!process.Running())
            return false;
        const Figures f = GroupFigures(process.Pid, wine);
        if (wine) {
            const pid_t server = vvbench::WineServerOf(B->Prefix);
            std::vector<pid_t> others = vvbench::WinePrefixProcesses(B->Prefix, {server});
            others.erase(
                std::remove_if(others.begin(), others.end(),
                               [&](pid_t pid) {
                                   return vvtest::ReadFile("/proc/" + std::to_string(pid) + "/comm")
                                              .rfind(WineProgramName, 0) == 0;
                               }),
                others.end());
            others.push_back(server);
            const Figures w = ProcessesFigures(others);
            wineDirty.push_back(w.DirtyKiB / 1024.0);
            wineRss.push_back(w.RssKiB / 1024.0);
        }
        rss.push_back(f.RssKiB / 1024.0);
        uss.push_back(f.UssKiB / 1024.0);
        dirty.push_back(f.DirtyKiB / 1024.0);
        pss.push_back(f.PssKiB / 1024.0);
        if (rssOverTime)
            rssOverTime->push_back({t, f.RssKiB / 1024.0});
    }
    const Figures end = GroupFigures(process.Pid, wine);
    if (wine) {
        row.WineDirtyMiB.push_back(Median(wineDirty));
        row.WineRssMiB.push_back(Median(wineRss));
    }
    const auto to = Clock::now();
    row.CpuSeconds += end.Cpu - start.Cpu;
    row.WallSeconds += Seconds(to - from).count();
    row.RssMiB.push_back(Median(rss));
    row.UssMiB.push_back(Median(uss));
    row.DirtyMiB.push_back(Median(dirty));
    row.PssMiB.push_back(Median(pss));
    row.PeakMiB.push_back(end.PeakKiB / 1024.0);
    const std::vector<Gap> gaps = Gaps(first, to);
    row.Gaps += static_cast<int>(gaps.size());
    if (B->Opt.Verbose || B->Opt.Hour)
        for (const Gap& g : gaps)
            std::printf("  gap of %.2f s at %.1f s after the first sound\n", g.Length,
                        Seconds(g.At - first).count());
    return true;
}

/* The player */

constexpr char WindowsPlayerFile[] = "VELNOR_VOVAVI_VEDIRavod.exe";

// Copies the program and the engine of a build folder into a folder of
// their own: the player loads the engine from beside itself. The copies go
// to disk at once: pages of a file not yet written back count as private
// dirty in every process that maps them, which an installed player's
// never are.
std::string PrepareBin(const std::string& build, const std::string& tag,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string bin = B->Dir.Path + "/bin-" + tag;
    fs::create_directories(bin);
    for (const auto& [from, to] : files) {
        fs::copy_file(build + "/" + from, bin + "/" + to, fs::copy_options::overwrite_existing);
        const int fd = open((bin + "/" + to).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    return bin;
}

int CatalogueRequests() {
    const std::string log = vvtest::ReadFile(B->Icecast.Dir.Path + "/log/access.log");
    int n = 0;
    for (size_t at = log.find("radiolist07.rqt"); at != std::string::npos;
         at = log.find("radiolist07.rqt", at + 1))
        ++n;
    return n;
}

enum class Start { Play, List, Silent };

// Starts the player in a fresh folder, plays the bench station by PLAY or
// by the station list, and returns when the first sound came (or not).
struct PlayerRun {
    vvtest::Process Process;
    std::optional<Clock::time_point> Asked, First;
    std::optional<Clock::time_point> Shown;  // Silent: the first shot whose panel changed
    std::string ShownText;                   // what that panel read
    std::string Log, Folder;
    std::optional<vvtest::WindowBox> Window;
    // Anything the player started of its own goes with it.
    ~PlayerRun() {
        Process.Stop();
        vvtest::KillProgramsIn(Folder);
    }
};

std::unique_ptr<PlayerRun> RunPlayer(const Row& row, Start how) {
    auto run = std::make_unique<PlayerRun>();
    run->Folder = row.Folder;
    const std::string work = B->Dir.Path + "/work-" + std::to_string(++B->WorkFolders);
    fs::create_directories(work);
    // PLAY plays the station kept from last time; for the list nothing is
    // chosen yet.
    const std::string last = how == Start::Play     ? std::string(StationName) + "," + B->Url
                             : how == Start::Silent ? std::string(SilentName) + "," + B->SilentUrl
                                                    : "(None) Nowhere,";
    vvtest::WriteFile(work + "/user_radio.rqt", vvtest::SettingsMark +
                                                    "[USERPREF]\r\nLAST=" + last +
                                                    "\r\nPLAN=0\r\nWX=0\r\nWY=0\r\nVOL=0.75\r\n"
                                                    "LNG=US\r\n");
    std::map<std::string, std::string> env = B->Pulse.ClientEnv();
    env["DISPLAY"] = B->X->display;
    env["QT_QPA_PLATFORM"] = "xcb";
    env["VELNOR_CATALOGUE_SERVER"] = B->Icecast.Url("");
    run->Log = work + "/player.log";
    const int requests = CatalogueRequests();
    std::vector<std::string> argv = {row.Folder + "/player"};
    if (row.Kind == "wine") {
        argv = {"wine", row.Folder + "/" + WindowsPlayerFile};
        env["WINEPREFIX"] = B->Prefix;
        env["WINEDEBUG"] = "-all";
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
    }
    if (!B->Opt.Heaptrack.empty()) {
        argv.insert(argv.begin(), {"heaptrack", "-o", B->Opt.Heaptrack});
        // The profiler's thread runs from the player's start, so the engine
        // leaves the environment alone and takes the system's registry, cut
        // down (vovavi_engine.h). Pointed from outside at the registry of
        // its own (made by RunHeaptrack), it profiles as it runs unprofiled.
        // An engine without a registry of its own (an older build) makes none.
        const std::string own = env["HOME"] + "/.cache/velnor-radio/gstreamer-1.0";
        if (fs::exists(own + "/registry.bin")) {
            env["GST_PLUGIN_SYSTEM_PATH_1_0"] = own + "/plugins";
            env["GST_PLUGIN_PATH_1_0"] = "";
            env["GST_REGISTRY_1_0"] = own + "/registry.bin";
        }
    }
    run->Process = vvtest::Process(argv, env, run->Log, work);
    std::optional<vvtest::WindowBox>& window = run->Window;
    if (!vvtest::WaitUntil(B->Opt.Heaptrack.empty() ? 30s : 300s,
                           [&] {
                               window = B->Desktop.Window("^VELNOR RADIO$");
                               return window.has_value() || !run->Process.Running();
                           }) ||
        !window)
        return run;
    // The catalogue fills the lists (and enables PLAY); then a moment for the
    // start-up work to settle, as a user takes.
    vvtest::WaitUntil(B->Opt.Heaptrack.empty() ? 10s : 120s,
                      [&] { return CatalogueRequests() > requests; });
    // Under the profiler every allocation costs: start-up takes longer.
    std::this_thread::sleep_for(B->Opt.Heaptrack.empty() ? 1500ms : 10s);
    B->Recorder.WaitForQuiet(5s);
    // Places in the window: the middle of PLAY, of the all-stations list's
    // control, and the left edge and width of that list once open.
    auto at = [&](int dx, int dy) {
        return std::to_string(window->X + dx) + " " + std::to_string(window->Y + dy);
    };
    if (how == Start::Silent) {
        // The panel as it is, then PLAY, then shots until the panel differs.
        vvtest::Screenshot before, now;
        if (!B->Desktop.Shot(&before))
            return run;
        auto panelDiffers = [&] {
            for (int y = 27; y < 49; ++y)
                for (int x = 1; x < 474; ++x)
                    if (now.At(window->X + x, window->Y + y) !=
                        before.At(window->X + x, window->Y + y))
                        return true;
            return false;
        };
        B->Desktop.Xdotool("mousemove " + at(35, 86) + " mousedown 1");
        run->Asked = Clock::now();
        XdoNow({"mouseup", "1"});
        while (Clock::now() < *run->Asked + 20s) {
            if (B->Desktop.Shot(&now) && panelDiffers()) {
                run->Shown = Clock::now();
                run->ShownText = B->Desktop.ReadTextOf(B->Dir.Path + "/root.xwd", window->X + 1,
                                                       window->Y + 27, 473, 22, true);
                break;
            }
        }
        return run;
    }
    if (how == Start::Play) {
        // The press first; the button acts on the release, timed from here.
        B->Desktop.Xdotool("mousemove " + at(35, 86) + " mousedown 1");
        run->Asked = Clock::now();
        XdoNow({"mouseup", "1"});
    } else {
        B->Desktop.Xdotool("mousemove " + at(170, 86) + " click 1");
        if (!vvtest::WaitUntil(
                5s, [&] { return B->Desktop.OpenList(window->X + 73, 199).has_value(); }))
            return run;
        B->Desktop.Xdotool("key Down");
        run->Asked = Clock::now();
        XdoNow({"key", "Return"});
    }
    if (B->Recorder.WaitForSound(*run->Asked, B->Opt.Heaptrack.empty() ? 15s : 60s))
        run->First = B->Recorder.FirstSoundAfter(*run->Asked);
    return run;
}

void Failed(Row& row, const std::string& what, const std::string& log) {
    ++row.Failed;
    std::fprintf(stderr, "%s: %s\n", row.Name.c_str(), what.c_str());
    if (!log.empty())
        std::fprintf(stderr, "%s\n", vvtest::ReadFile(log).substr(0, 2000).c_str());
}

void MeasurePlayer(Row& row) {
    {
        std::unique_ptr<PlayerRun> run = RunPlayer(row, Start::Silent);
        if (!run->Shown) {
            Failed(row,
                   run->Asked ? "no change of the display after PLAY on the silent station"
                              : "no window or no PLAY",
                   run->Log);
            return;
        }
        row.Connecting.push_back(Seconds(*run->Shown - *run->Asked).count());
        if (B->Opt.Verbose)
            std::printf("  %s silent station: %.3f s to \"%s\"\n", row.Name.c_str(),
                        row.Connecting.back(), run->ShownText.c_str());
    }
    for (const Start start : {Start::Play, Start::List}) {
        const bool play = start == Start::Play;
        // Under wine PLAY only: its list is a Windows control.
        if (!play && row.Kind == "wine")
            break;
        if (!play)
            B->Recorder.WaitForQuiet(5s);
        std::unique_ptr<PlayerRun> run = RunPlayer(row, start);
        if (!run->First) {
            Failed(row,
                   run->Asked ? (play ? "no sound after PLAY" : "no sound after the choice")
                              : (play ? "no window or no PLAY" : "no window or no list"),
                   run->Log);
            return;
        }
        const double first = Seconds(*run->First - *run->Asked).count();
        if (B->Opt.Verbose)
            std::printf("  %s %s: %.3f s; peaks %s\n", row.Name.c_str(), play ? "PLAY" : "list",
                        first, PeaksAround(*run->First).c_str());
        if (!play) {
            row.FirstList.push_back(first);
            continue;
        }
        if (!MeasurePlaying(row, run->Process, *run->First, B->Opt.Seconds, 1)) {
            Failed(row, "ended while playing", run->Log);
            return;
        }
        row.FirstPlay.push_back(first);
        // What the display panel shows now: the song title while it turns.
        if (B->Opt.Verbose)
            std::printf("  display: %s\n",
                        B->Desktop.ReadText(run->Window->X + 1, run->Window->Y + 27, 473, 22, true)
                            .c_str());
        run->Process.Stop();
    }
    ++row.Runs;
}

/* The engine alone and the other players */

// When engine_play asked for the open (printed on the same monotonic clock).
std::optional<Clock::time_point> OpenedAt(const std::string& log) {
    std::optional<Clock::time_point> at;
    vvtest::WaitUntil(5s, [&] {
        std::istringstream in(vvtest::ReadFile(log));
        std::string word;
        long long ns;
        while (in >> word)
            if (word == "open-at" && in >> ns)
                at = Clock::time_point(std::chrono::nanoseconds(ns));
        return at.has_value();
    });
    return at;
}

void MeasureOther(Row& row) {
    const std::string log = B->Dir.Path + "/" + row.Name + ".log";
    std::remove(log.c_str());
    std::vector<std::string> argv;
    if (row.Kind == "engine") {
        argv = {B->EnginePlay, B->Opt.Build + "/libfmodex.so", B->Url,
                std::to_string(B->Opt.Seconds + 60)};
    } else {
        // Some refuse to run as root.
        argv = B->Pulse.AsNobody(B->NobodyHome);
        argv.insert(argv.end(), row.Command.begin(), row.Command.end());
        argv.push_back(B->Url);
    }
    const auto started = Clock::now();
    vvtest::Process process(argv, B->Pulse.ClientEnv(), log);
    std::optional<Clock::time_point> first;
    if (B->Recorder.WaitForSound(started, 15s))
        first = B->Recorder.FirstSoundAfter(started);
    std::optional<Clock::time_point> asked = started;
    if (row.Kind == "engine")
        asked = OpenedAt(log);
    if (!first || !asked) {
        Failed(row, "no sound within 15 s", log);
        return;
    }
    const double seconds = Seconds(*first - *asked).count();
    if (B->Opt.Verbose)
        std::printf("  %s: %.3f s; peaks %s\n", row.Name.c_str(), seconds,
                    PeaksAround(*first).c_str());
    if (!MeasurePlaying(row, process, *first, B->Opt.Seconds, 1)) {
        Failed(row, "ended while playing", log);
        return;
    }
    row.FirstPlay.push_back(seconds);
    ++row.Runs;
}

/* The servers */

// Times from connecting to the mount on a raw socket to the end of the
// answer's head and to 4 kB of its audio.
struct RawTimes {
    double Head = 0, Audio = 0;
};

std::optional<RawTimes> RawFirst4k() {
    const auto start = Clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(B->Icecast.Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<RawTimes> result;
    double head = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            std::string("GET ") + Mount + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            std::string got;
            char buffer[8192];
            const auto end = start + 5s;
            while (Clock::now() < end) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                got.append(buffer, static_cast<size_t>(n));
                const size_t blank = got.find("\r\n\r\n");
                if (blank != std::string::npos && head == 0)
                    head = Seconds(Clock::now() - start).count();
                if (blank != std::string::npos && got.size() - blank - 4 >= 4096) {
                    result = RawTimes{head, Seconds(Clock::now() - start).count()};
                    break;
                }
            }
        }
    }
    close(fd);
    return result;
}

bool StartServers() {
    if (!B->Pulse.Start() || !B->Recorder.Start(B->Pulse) || !B->Icecast.Start()) {
        std::fprintf(stderr, "player_bench: could not start pulseaudio, parec or icecast2\n");
        return false;
    }
    // The socket folder must be reachable by the players run as nobody.
    vvtest::RunCommand("chmod 0755 '" + B->Pulse.Dir.Path + "' && chmod 0777 '" +
                       B->Pulse.Socket() + "'");
    B->NobodyHome = B->Dir.Path + "/nobody";
    vvtest::RunCommand("chmod 0755 '" + B->Dir.Path + "' && mkdir -p '" + B->NobodyHome +
                       "' && chown nobody:nogroup '" + B->NobodyHome + "' && chmod 0700 '" +
                       B->NobodyHome + "'");
    B->Url = B->Icecast.Url(Mount);
    B->Silent = std::make_unique<vvtest::HoldingServer>();
    B->SilentUrl = B->Silent->Url("/silent.mp3");
    if (!vvtest::StartToneOnAir(B->Icecast, Mount, "mp3", 440, B->Dir.Path + "/source.log",
                                &B->Source)) {
        std::fprintf(stderr, "player_bench: the MP3 source did not come up\n");
        return false;
    }
    B->Icecast.SetTitle(Mount, SongTitle);
    vvtest::WriteFile(B->Icecast.WebRoot() + "/radiolist07.rqt", std::string(StationName) + "," +
                                                                     B->Url + "\r\n" + SilentName +
                                                                     "," + B->SilentUrl + "\r\n");
    std::this_thread::sleep_for(3s);  // a burst's worth on the mount

    B->X = std::make_unique<Xvfb>("1024x768x24");
    if (!B->X->Running()) {
        std::fprintf(stderr, "player_bench: Xvfb did not start\n");
        return false;
    }
    B->Desktop.Display = B->X->display;
    B->Desktop.Folder = B->Dir.Path;
    // The player's tray icon lives in an XEmbed tray, as on a desktop.
    if (Installed("trayer"))
        B->Tray =
            vvtest::Process({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                             "--width", "40", "--heighttype", "pixel", "--height", "32"},
                            {{"DISPLAY", B->X->display}}, B->Dir.Path + "/trayer.log");
    setenv("DISPLAY", B->X->display.c_str(), 1);
    return true;
}

// The wine prefix of the Windows build, its server running for the whole run.
bool StartWine() {
    B->Prefix = vvbench::StartWinePrefix(B->Opt.Windows, WINE_PREFIX_SCRIPT, "player_bench");
    if (B->Prefix.empty())
        return false;
    // wine's services start with the first program.
    vvtest::RunCommand(
        "WINEPREFIX='" + B->Prefix + "' WINEDEBUG=-all wine cmd /c exit >/dev/null 2>&1", 60s);
    return vvtest::WaitUntil(10s, [] { return vvbench::WineServerOf(B->Prefix) > 0; });
}

void EndWine() {
    vvbench::EndWinePrefix(B->Prefix);
}

/* Options and output */

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--hour") {
            o->Hour = true;
        } else if (a == "--verbose") {
            o->Verbose = true;
        } else if (a == "--rounds" || a == "--runs" || a == "--seconds") {
            if (!value(&v) || std::atoi(v.c_str()) < 1)
                return false;
            (a == "--rounds" ? o->Rounds
             : a == "--runs" ? o->Runs
                             : o->Seconds) = std::atoi(v.c_str());
        } else if (a == "--build") {
            if (!value(&o->Build))
                return false;
        } else if (a == "--heaptrack") {
            if (!value(&o->Heaptrack))
                return false;
        } else if (a == "--baseline") {
            if (!value(&o->Baseline))
                return false;
        } else if (a == "--windows") {
            if (!value(&o->Windows))
                return false;
        } else if (a == "--only") {
            if (!value(&v))
                return false;
            std::istringstream names(v);
            for (std::string name; std::getline(names, name, ',');)
                o->Only.insert(name == "gst-play" ? "gst-play-1.0" : name);
        } else {
            return false;
        }
    }
    return true;
}

bool Chosen(const Options& o, const std::string& key) {
    return o.Only.empty() || o.Only.count(key);
}

void PrintTable(const std::vector<Row>& rows, const std::vector<RawTimes>& raw) {
    std::printf(
        "\n| program | first audio (s) | first audio from the list (s) | connecting line (s) | "
        "CPU %% of a core | private dirty MiB | PSS MiB | peak RSS MiB | steady RSS MiB | USS MiB "
        "| gaps | runs |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        if (!r.Installed) {
            std::printf("| %s | not installed | | | | | | | | | | |\n", r.Name.c_str());
            continue;
        }
        const std::string cpu =
            r.WallSeconds > 0 ? Fixed(100.0 * r.CpuSeconds / r.WallSeconds, 2) : "—";
        const std::string runs =
            std::to_string(r.Runs) + (r.Failed ? " (" + std::to_string(r.Failed) + " failed)" : "");
        auto mib = [](const std::vector<double>& v) {
            return v.empty() ? std::string("—") : Fixed(Median(v), 1);
        };
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %d | %s |\n",
                    r.Name.c_str(), Spread(r.FirstPlay).c_str(),
                    r.Kind == "player" ? Spread(r.FirstList).c_str() : "—",
                    r.Kind == "player" ? Spread(r.Connecting).c_str() : "—", cpu.c_str(),
                    mib(r.DirtyMiB).c_str(), mib(r.PssMiB).c_str(), mib(r.PeakMiB).c_str(),
                    mib(r.RssMiB).c_str(), mib(r.UssMiB).c_str(), r.Gaps, runs.c_str());
    }
    std::printf(
        "\nFirst audio: median [min–max], at the null sink, from the release of the click on PLAY "
        "(player), the open call (engine) or the start of the process (others). Connecting "
        "line: from the release of the click on PLAY on a station whose server never answers to "
        "the first screenshot whose display panel changed (a player whose open blocks changes "
        "it only when the open gives up). CPU is pooled "
        "over all runs; private dirty (Private_Dirty of smaps_rollup plus swap), PSS, RSS and USS "
        "are medians of per-run medians, sampled every second over %d s of playing from 2 s "
        "after the first audio, while the display turns; peak RSS is VmHWM at the end of that "
        "time, a median over runs; all summed over the program's processes; gaps are silences "
        "of 100 ms or more from the first audio to the end of that time.\n",
        B->Opt.Seconds);
    std::vector<double> heads, audio;
    for (const RawTimes& t : raw) {
        heads.push_back(t.Head);
        audio.push_back(t.Audio);
    }
    if (!raw.empty())
        std::printf(
            "The server's first 4 kB of audio on a raw socket: %.3f s, its answer's head "
            "%.3f s (medians of %zu).\n",
            Median(audio), Median(heads), raw.size());
    for (const Row& r : rows)
        if (r.Kind == "wine" && !r.WineDirtyMiB.empty())
            std::printf(
                "%s: the figures are those of its own process, as the system sees it (under "
                "wine 8 Windows' own PrivateUsage counter reads 0); the wine server and wine's "
                "other processes of the prefix add %.1f MiB private dirty and %.1f MiB RSS.\n",
                r.Name.c_str(), Median(r.WineDirtyMiB), Median(r.WineRssMiB));
}

// The player alone for an hour: the slope of its resident memory over the
// last 50 minutes, and every gap.
int RunHour(Row& row) {
    std::unique_ptr<PlayerRun> run = RunPlayer(row, Start::Play);
    if (!run->First) {
        Failed(row, "no sound after PLAY", run->Log);
        return 1;
    }
    std::vector<std::pair<double, double>> rss;
    std::printf("playing for 60 minutes, resident memory every 10 s\n");
    std::fflush(stdout);
    if (!MeasurePlaying(row, run->Process, *run->First, 3600, 10, &rss)) {
        Failed(row, "ended while playing", run->Log);
        return 1;
    }
    double n = 0, st = 0, sr = 0, stt = 0, str = 0;
    for (const auto& [t, r] : rss) {
        if (t < 600)
            continue;
        n += 1;
        st += t;
        sr += r;
        stt += t * t;
        str += t * r;
    }
    const double slope = n > 1 ? (n * str - st * sr) / (n * stt - st * st) * 3600.0 : NAN;
    std::printf(
        "\n| program | first audio (s) | CPU %% of a core | RSS at start, end (MiB) | RSS slope "
        "(MiB per hour, last 50 min) | gaps |\n|---|---|---|---|---|---|\n| %s | %.2f | %.2f | "
        "%.1f, %.1f | %.2f | %d |\n",
        row.Name.c_str(), Seconds(*run->First - *run->Asked).count(),
        100.0 * row.CpuSeconds / row.WallSeconds, rss.front().second, rss.back().second, slope,
        row.Gaps);
    return 0;
}

// The player once under the heap profiler: start-up, PLAY and the given
// seconds of playing. The player is then killed, not quit, so that what the
// profile reports as never freed is the heap it held while playing.
int RunHeaptrack(Row& row) {
    // The engine alone, a process with one thread at its start, makes its
    // registry in the home the player gets.
    {
        vvtest::Process engine({B->EnginePlay, row.Folder + "/libfmodex.so", B->Url, "1"},
                               B->Pulse.ClientEnv(), B->Dir.Path + "/engine-registry.log");
        vvtest::WaitUntil(30s, [&] { return !engine.Running(); });
    }
    std::unique_ptr<PlayerRun> run = RunPlayer(row, Start::Play);
    if (!run->First) {
        Failed(row, "no sound after PLAY", run->Log);
        return 1;
    }
    std::this_thread::sleep_until(*run->First + std::chrono::seconds(B->Opt.Seconds));
    for (pid_t pid : vvtest::GroupProcesses(run->Process.Pid, {}))
        if (vvtest::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "player\n")
            kill(pid, SIGKILL);
    // The profiler writes its file once the player is gone.
    vvtest::WaitUntil(120s, [&] { return !run->Process.Running(); });
    std::printf("profile of %d s of playing written to %s.*\n", B->Opt.Seconds,
                B->Opt.Heaptrack.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    auto bench = std::make_unique<Bench>();
    B = bench.get();
    Options& o = B->Opt;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: player_bench [--rounds N] [--runs N] [--seconds N] [--hour] "
                     "[--build DIR] [--baseline DIR] [--windows DIR] [--only player,baseline,"
                     "wine,engine,gst-play,mpv,cvlc] [--verbose] [--heaptrack FILE]\n");
        return 2;
    }
    if (const char* play = std::getenv("VV_ENGINE_PLAY"))
        B->EnginePlay = play;

    std::vector<Row> rows;
    auto addPlayer = [&](const std::string& name, const std::string& build,
                         const std::string& tag) {
        Row r;
        r.Name = name;
        r.Kind = "player";
        if (!fs::exists(build + "/" + PLAYER_FILE) || !fs::exists(build + "/libfmodex.so")) {
            std::fprintf(stderr, "player_bench: no player and engine built in %s\n", build.c_str());
            std::exit(2);
        }
        r.Folder =
            PrepareBin(build, tag, {{PLAYER_FILE, "player"}, {"libfmodex.so", "libfmodex.so"}});
        rows.push_back(r);
    };
    if (Chosen(o, "player"))
        addPlayer("player", o.Build, "player");
    if (!o.Baseline.empty() && Chosen(o, "baseline"))
        addPlayer("player (baseline)", o.Baseline, "baseline");
    if (!o.Windows.empty() && Chosen(o, "wine") && o.Heaptrack.empty()) {
        Row r;
        r.Name = "player, Windows build (wine)";
        r.Kind = "wine";
        if (!fs::exists(o.Windows + "/" + WindowsPlayerFile) ||
            !fs::exists(o.Windows + "/fmodex.dll")) {
            std::fprintf(stderr, "player_bench: no Windows player and engine in %s\n",
                         o.Windows.c_str());
            return 2;
        }
        r.Folder =
            PrepareBin(o.Windows, "wine",
                       {{WindowsPlayerFile, WindowsPlayerFile}, {"fmodex.dll", "fmodex.dll"}});
        rows.push_back(r);
    }
    if (!o.Hour) {
        if (Chosen(o, "engine")) {
            Row r;
            r.Name = "engine alone";
            r.Kind = "engine";
            rows.push_back(r);
        }
        const std::vector<std::pair<std::string, std::vector<std::string>>> peers = {
            {"gst-play-1.0", {"gst-play-1.0", "-q", "--no-interactive"}},
            {"mpv", {"mpv", "--no-video", "--no-config", "--really-quiet", "--ao=pulse"}},
            {"cvlc", {"cvlc", "-q", "--no-video", "--aout=pulse"}}};
        for (const auto& [name, command] : peers) {
            if (!Chosen(o, name))
                continue;
            Row r;
            r.Name = name;
            r.Kind = "peer";
            r.Command = command;
            r.Installed = Installed(command[0]);
            rows.push_back(r);
        }
    }
    if (rows.empty()) {
        std::fprintf(stderr, "player_bench: --only names no program\n");
        return 2;
    }
    if (!StartServers())
        return 1;
    const bool wine =
        std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.Kind == "wine"; });
    if (wine && !StartWine()) {
        EndWine();
        return 1;
    }

    if (o.Hour)
        return RunHour(rows.front());
    if (!o.Heaptrack.empty())
        return RunHeaptrack(rows.front());

    std::vector<RawTimes> raw;
    for (int i = 0; i < 15; ++i)
        if (std::optional<RawTimes> t = RawFirst4k())
            raw.push_back(*t);
    if (o.Verbose) {
        std::printf("raw socket, head and first 4 kB:");
        for (const RawTimes& t : raw)
            std::printf(" %.3f/%.3f", t.Head, t.Audio);
        std::printf("\n");
    }

    const int total = o.Rounds * o.Runs;
    for (int run = 0; run < total; ++run) {
        std::printf("run %d of %d\n", run + 1, total);
        for (size_t k = 0; k < rows.size(); ++k) {
            Row& row = rows[(k + static_cast<size_t>(run)) % rows.size()];
            if (!row.Installed)
                continue;
            B->Recorder.WaitForQuiet(5s);
            if (row.Kind == "player" || row.Kind == "wine")
                MeasurePlayer(row);
            else
                MeasureOther(row);
        }
    }
    PrintTable(rows, raw);
    EndWine();
    return 0;
}
