// The Windows engine (fmodex.dll under wine) and the Linux engine
// (libfmodex.so) side by side in one run, each driven by its minimal player
// (engine_play_win32.exe, engine_play) on the same two servers: a loopback
// ICY server that answers at once with a 64 KiB burst and then sends in real
// time, and Icecast2 with a 128 kbit/s MP3 tone mount. Per run: the first
// audio at the null sink from the open call, the CPU of the playing process
// while playing (under wine the wine server and wine's other processes of
// the prefix on lines of their own), and the gaps at the sink. The cells run
// interleaved, in an order that turns from run to run, after one uncounted
// run of the Windows engine on the fresh wine server. Not a test: it
// asserts nothing and prints one table and the targets.
//
//   engines_bench [--runs N] [--seconds N] [--windows DIR] [--verbose]
//
// --windows DIR   a Windows build folder with fmodex.dll and
//                 engine_play_win32.exe (VELNOR_BENCH=ON); its wine prefix
//                 is DIR/wineprefix (tools/wine-prefix.sh)
// --runs N        runs a cell (default 15)
// --seconds N     seconds of playing measured a run, from 2 s after the
//                 first audio (default 10)
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/wine_processes.h"
#include "tests/support/loopback.h"
#include "tests/support/servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vvbench::Fixed;
using vvbench::Median;
using vvbench::Spread;
using vvtest::Clock;
using vvtest::Seconds;

constexpr char Mount[] = "/bench.mp3";
constexpr char SongTitle[] = "Bench Orchestra - A Tone";
constexpr size_t BurstBytes = 64 * 1024;
constexpr double BytesPerSecond = 128000 / 8;
constexpr size_t MetaInterval = 16000;
// A silence at the sink of this many 10 ms chunks or more is a gap.
constexpr int GapChunks = 2;

struct Options {
    int Runs = 15;
    int Seconds = 10;
    bool Verbose = false;
    std::string Windows = WINDOWS_BUILD_DIR;
};

// One cell of the table: an engine on a server, and what was measured.
struct Cell {
    bool Wine = false;
    bool Answering = false;                    // the loopback server, else Icecast2
    std::vector<double> First, Opened;         // from the open call: first audio, its return (s)
    std::vector<double> Cpu, Server, Helpers;  // % of a core, per run
    std::vector<double> Longest;               // longest silence while playing, per run (s)
    int Gaps = 0, Runs = 0, Failed = 0;
    std::string Name() const {
        return std::string(Wine ? "Windows engine (wine)" : "Linux engine") + ", " +
               (Answering ? "answering server" : "Icecast2");
    }
};

struct Bench {
    Options Opt;
    vvtest::TempDir Dir;
    vvtest::Pulse Pulse;
    vvtest::Recorder Recorder;
    vvtest::Icecast Icecast;
    vvtest::Process Source;
    std::string Mp3;  // the answering server's stream, read once
    std::unique_ptr<vvtest::ScriptServer> Answering;
    std::string Prefix;  // the wine prefix
    int Logs = 0;
};
Bench* B = nullptr;

/* The answering server */

// The stream from byte `from` on, with an ICY metadata block after every
// MetaInterval bytes of audio when the client asked for them (the first
// block names the song, the others are empty). *audio counts the audio
// bytes sent so far.
std::string WithMetadata(size_t from, size_t to, bool icy, size_t* audio) {
    if (!icy) {
        *audio = to;
        return B->Mp3.substr(from, to - from);
    }
    std::string out;
    size_t at = from;
    while (at < to) {
        const size_t next = std::min(to, (at / MetaInterval + 1) * MetaInterval);
        out += B->Mp3.substr(at, next - at);
        at = next;
        if (at % MetaInterval == 0) {
            if (at == MetaInterval) {
                std::string block = std::string("StreamTitle='") + SongTitle + "';";
                block.resize((block.size() + 15) / 16 * 16, '\0');
                out += static_cast<char>(block.size() / 16);
                out += block;
            } else {
                out += '\0';
            }
        }
    }
    *audio = to;
    return out;
}

void Answer(vvtest::ScriptServer& server, int, const std::string& request, int client) {
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool icy = lower.find("icy-metadata: 1") != std::string::npos;
    std::string head =
        "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Bench Tone\r\nicy-br: 128\r\n";
    if (icy)
        head += "icy-metaint: " + std::to_string(MetaInterval) + "\r\n";
    head += "\r\n";
    size_t sent = 0;
    if (!server.Send(client, head + WithMetadata(0, BurstBytes, icy, &sent)))
        return;
    // Then in real time, a tenth of a second at a time.
    const auto start = Clock::now();
    const size_t step = static_cast<size_t>(BytesPerSecond / 10);
    while (sent + step <= B->Mp3.size()) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     Seconds((sent + step - BurstBytes) / BytesPerSecond));
        if (due > Clock::now() &&
            !server.Pause(
                std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now())))
            return;
        if (!server.Send(client, WithMetadata(sent, sent + step, icy, &sent)))
            return;
    }
}

/* Processes */

double CpuOf(pid_t pid) {
    const double cpu = vvtest::CpuSeconds(pid);
    return cpu > 0 ? cpu : 0;
}

pid_t WineServer() {
    return vvbench::WineServerOf(B->Prefix);
}

// CPU seconds of every other process of the prefix (services, devices,
// the desktop), but the two given.
std::map<pid_t, double> WineHelpers(pid_t program, pid_t server) {
    std::map<pid_t, double> cpu;
    for (pid_t pid : vvbench::WinePrefixProcesses(B->Prefix, {program, server}))
        cpu[pid] = CpuOf(pid);
    return cpu;
}

// The steady clock's reading for a CLOCK_MONOTONIC_RAW reading taken now
// or moments ago: wine's performance counter runs on the latter.
Clock::time_point FromRaw(long long rawNs) {
    timespec raw;
    clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
    const auto now = Clock::now();
    const long long rawNow = raw.tv_sec * 1000000000LL + raw.tv_nsec;
    return now - std::chrono::nanoseconds(rawNow - rawNs);
}

// The time on the player's line "<key> <ns>" (open-at: it asked for the
// open; opened-at: the open returned), waiting for it up to limit.
std::optional<Clock::time_point> TimeOf(const std::string& log, const std::string& key, bool wine,
                                        Seconds limit) {
    std::optional<Clock::time_point> at;
    vvtest::WaitUntil(limit, [&] {
        std::istringstream in(vvtest::ReadFile(log));
        std::string word;
        long long ns;
        while (in >> word)
            if (word == key && in >> ns)
                at = wine ? FromRaw(ns) : Clock::time_point(std::chrono::nanoseconds(ns));
        return at.has_value();
    });
    return at;
}

// Silences at the sink between from and to: runs of quiet 10 ms chunks,
// counted by their place in the sample stream, since the recorder gets its
// chunks in bursts.
struct GapFigures {
    std::vector<double> At;  // where each gap began, in s of audio after from
    double Longest = 0;      // the longest silence (s), a gap or not
};

GapFigures Gaps(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> guard(B->Recorder.Lock);
    GapFigures f;
    int quiet = 0, longest = 0, place = 0;
    auto close = [&] {
        if (quiet >= GapChunks)
            f.At.push_back((place - quiet) * 0.01);
        quiet = 0;
    };
    for (const vvtest::Recorder::Chunk& c : B->Recorder.Chunks) {
        if (c.At < from || c.At >= to)
            continue;
        if (c.Peak > vvtest::Recorder::SoundPeak)
            close();
        else
            longest = std::max(longest, ++quiet);
        ++place;
    }
    close();
    f.Longest = longest * 0.01;
    return f;
}

void Failed(Cell& cell, const std::string& what, const std::string& log) {
    ++cell.Failed;
    std::fprintf(stderr, "%s: %s\n%s\n", cell.Name().c_str(), what.c_str(),
                 vvtest::ReadFile(log).substr(0, 2000).c_str());
}

void Measure(Cell& cell) {
    const std::string url = cell.Answering ? B->Answering->Url(Mount) : B->Icecast.Url(Mount);
    const std::string log = B->Dir.Path + "/run" + std::to_string(++B->Logs) + ".log";
    const std::string seconds = std::to_string(B->Opt.Seconds + 60);
    std::map<std::string, std::string> env = B->Pulse.ClientEnv();
    std::vector<std::string> argv;
    if (cell.Wine) {
        argv = {"wine", B->Opt.Windows + "/engine_play_win32.exe", B->Opt.Windows + "/fmodex.dll",
                url, seconds};
        env["WINEPREFIX"] = B->Prefix;
        env["WINEDEBUG"] = "-all";
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d";
    } else {
        argv = {ENGINE_PLAY_PATH, ENGINE_LIBRARY_PATH, url, seconds};
    }
    B->Recorder.WaitForQuiet(5s);
    const auto started = Clock::now();
    vvtest::Process process(argv, env, log);
    const std::optional<Clock::time_point> asked = TimeOf(log, "open-at", cell.Wine, 10s);
    if (!asked) {
        Failed(cell, "no open-at line", log);
        return;
    }
    if (*asked < started || *asked > Clock::now()) {
        Failed(cell, "the open-at time lies outside the run: clocks differ", log);
        return;
    }
    if (!B->Recorder.WaitForSound(*asked, 15s)) {
        Failed(cell, "no sound within 15 s of the open", log);
        return;
    }
    const Clock::time_point first = *B->Recorder.FirstSoundAfter(*asked);
    const std::optional<Clock::time_point> opened = TimeOf(log, "opened-at", cell.Wine, 5s);

    std::this_thread::sleep_until(first + 2s);
    const pid_t server = cell.Wine ? WineServer() : -1;
    const double cpu0 = CpuOf(process.Pid), server0 = server > 0 ? CpuOf(server) : 0;
    const std::map<pid_t, double> helpers0 =
        cell.Wine ? WineHelpers(process.Pid, server) : std::map<pid_t, double>{};
    const auto from = Clock::now();
    std::this_thread::sleep_until(from + std::chrono::seconds(B->Opt.Seconds));
    if (!process.Running()) {
        Failed(cell, "ended while playing", log);
        return;
    }
    const double cpu1 = CpuOf(process.Pid), server1 = server > 0 ? CpuOf(server) : 0;
    double helpers = 0;
    if (cell.Wine)
        for (const auto& [pid, cpu] : WineHelpers(process.Pid, server)) {
            const auto before = helpers0.find(pid);
            helpers += cpu - (before == helpers0.end() ? 0 : before->second);
        }
    const auto to = Clock::now();
    const double wall = Seconds(to - from).count();
    const GapFigures gaps = Gaps(first, to);
    process.Stop();

    cell.First.push_back(Seconds(first - *asked).count());
    if (opened)
        cell.Opened.push_back(Seconds(*opened - *asked).count());
    cell.Cpu.push_back(100 * (cpu1 - cpu0) / wall);
    if (cell.Wine) {
        cell.Server.push_back(100 * (server1 - server0) / wall);
        cell.Helpers.push_back(100 * helpers / wall);
    }
    cell.Gaps += static_cast<int>(gaps.At.size());
    cell.Longest.push_back(gaps.Longest);
    ++cell.Runs;
    if (B->Opt.Verbose) {
        std::string at;
        for (double t : gaps.At)
            at += " " + Fixed(t, 2);
        std::printf(
            "  %s: first %.3f s (open returned at %.3f s), CPU %.2f %%%s, gaps %zu%s%s "
            "(longest silence %.2f s)\n",
            cell.Name().c_str(), cell.First.back(), cell.Opened.empty() ? NAN : cell.Opened.back(),
            cell.Cpu.back(),
            cell.Wine ? (", wineserver " + Fixed(cell.Server.back(), 2) + " %, helpers " +
                         Fixed(cell.Helpers.back(), 2) + " %")
                            .c_str()
                      : "",
            gaps.At.size(), at.empty() ? "" : " at s", at.c_str(), gaps.Longest);
    }
}

/* Set-up and output */

bool StartServers() {
    if (!B->Pulse.Start() || !B->Recorder.Start(B->Pulse) || !B->Icecast.Start()) {
        std::fprintf(stderr, "engines_bench: could not start pulseaudio, parec or icecast2\n");
        return false;
    }
    if (!vvtest::StartToneOnAir(B->Icecast, Mount, "mp3", 440, B->Dir.Path + "/source.log",
                                &B->Source)) {
        std::fprintf(stderr, "engines_bench: the MP3 source did not come up\n");
        return false;
    }
    B->Icecast.SetTitle(Mount, SongTitle);
    // The answering server's stream: the same tone, constant bit rate,
    // without ID3 or Xing frames, long enough for any run.
    const std::string file = B->Dir.Path + "/tone.mp3";
    const int seconds = B->Opt.Seconds + 90;
    if (vvtest::RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                           "sine=frequency=440:sample_rate=44100:duration=" +
                               std::to_string(seconds) +
                               " -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 "
                               "-f mp3 '" +
                               file + "'",
                           120s) != 0) {
        std::fprintf(stderr, "engines_bench: ffmpeg did not make the tone file\n");
        return false;
    }
    B->Mp3 = vvtest::ReadFile(file);
    B->Answering = std::make_unique<vvtest::ScriptServer>(Answer);
    std::this_thread::sleep_for(3s);  // a burst's worth on the mount
    return true;
}

// The wine prefix made, and its server kept running for the whole run, so
// that each run starts wine as a warm start does.
bool StartWine() {
    B->Prefix = vvbench::StartWinePrefix(B->Opt.Windows, WINE_PREFIX_SCRIPT, "engines_bench");
    if (B->Prefix.empty())
        return false;
    if (!vvtest::WaitUntil(10s, [] { return WineServer() > 0; })) {
        std::fprintf(stderr, "engines_bench: no wine server of %s found\n", B->Prefix.c_str());
        return false;
    }
    return true;
}

void EndWine() {
    vvbench::EndWinePrefix(B->Prefix);
}

void PrintTable(const std::vector<Cell>& cells) {
    std::printf(
        "\n| engine, server | first audio at the sink (s) | the open returned (s) | CPU %% of a "
        "core: playing process | wineserver | wine's other processes | gaps | longest silence "
        "(s) | runs |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Cell& c : cells) {
        const std::string runs =
            std::to_string(c.Runs) + (c.Failed ? " (" + std::to_string(c.Failed) + " failed)" : "");
        std::printf("| %s | %s | %s | %s | %s | %s | %d | %s | %s |\n", c.Name().c_str(),
                    Spread(c.First, 3).c_str(), Spread(c.Opened, 3).c_str(),
                    Spread(c.Cpu, 2).c_str(), c.Wine ? Spread(c.Server, 2).c_str() : "—",
                    c.Wine ? Spread(c.Helpers, 2).c_str() : "—", c.Gaps,
                    Spread(c.Longest, 2).c_str(), runs.c_str());
    }
    std::printf(
        "\nMedians [min–max] over runs. First audio: from the open call (the player's "
        "\"open-at\", on the same monotonic clock) to the first 10 ms at the null sink louder "
        "than %d; the open's return on the same clock. CPU: user + system time over %d s of "
        "playing from 2 s after the first audio; "
        "wine's other processes are those whose environment names the prefix (services, device "
        "hosts, the desktop). Gaps: silences of %d0 ms or more at the sink from the first audio "
        "to the end of that time.\n",
        vvtest::Recorder::SoundPeak, B->Opt.Seconds, GapChunks);

    // The targets: the Windows engine against the Linux one.
    auto find = [&](bool wine, bool answering) -> const Cell* {
        for (const Cell& c : cells)
            if (c.Wine == wine && c.Answering == answering)
                return &c;
        return nullptr;
    };
    const Cell *la = find(false, true), *wa = find(true, true);
    if (la && wa && !la->First.empty() && !wa->First.empty()) {
        const double d = Median(wa->First) - Median(la->First);
        std::printf(
            "\nFirst audio on the answering server, Windows minus Linux: %+.3f s (target "
            "at most +0.050 s): %s\n",
            d, d <= 0.05 ? "met" : "missed");
    }
    for (bool answering : {true, false}) {
        const Cell *l = find(false, answering), *w = find(true, answering);
        if (!l || !w || l->Cpu.empty() || w->Cpu.empty())
            continue;
        const double linuxCpu = Median(l->Cpu), windows = Median(w->Cpu) + Median(w->Server);
        std::printf(
            "CPU on the %s, Windows process + wineserver against Linux: %.2f %% against "
            "%.2f %%, %.2f times (target at most 2): %s\n",
            answering ? "answering server" : "Icecast2", windows, linuxCpu, windows / linuxCpu,
            windows <= 2 * linuxCpu ? "met" : "missed");
    }
    int gaps = 0;
    for (const Cell& c : cells)
        if (c.Wine)
            gaps += c.Gaps;
    std::printf("Gaps of the Windows engine in all its runs: %d (target 0): %s\n", gaps,
                gaps == 0 ? "met" : "missed");
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--verbose") {
            o->Verbose = true;
        } else if ((a == "--runs" || a == "--seconds") && hasValue) {
            const int n = std::atoi(argv[++i]);
            if (n < 1)
                return false;
            (a == "--runs" ? o->Runs : o->Seconds) = n;
        } else if (a == "--windows" && hasValue) {
            o->Windows = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    auto bench = std::make_unique<Bench>();
    B = bench.get();
    if (!ParseOptions(argc, argv, &B->Opt)) {
        std::fprintf(stderr,
                     "usage: engines_bench [--runs N] [--seconds N] [--windows DIR] [--verbose]\n");
        return 2;
    }
    for (const char* file : {"fmodex.dll", "engine_play_win32.exe"})
        if (B->Opt.Windows.empty() || !fs::exists(B->Opt.Windows + "/" + file)) {
            std::fprintf(stderr,
                         "engines_bench: no %s in the Windows build folder \"%s\" (--windows; "
                         "built with VELNOR_BENCH=ON)\n",
                         file, B->Opt.Windows.c_str());
            return 2;
        }
    if (!StartServers() || !StartWine()) {
        EndWine();
        return 1;
    }

    std::vector<Cell> cells;
    for (bool answering : {true, false})
        for (bool wine : {false, true}) {
            Cell c;
            c.Wine = wine;
            c.Answering = answering;
            cells.push_back(c);
        }
    // A first wine program of a fresh wine server starts wine's services
    // beside it, which a player started later finds running: one run of
    // the Windows engine first, not counted.
    {
        Cell warm;
        warm.Wine = true;
        warm.Answering = true;
        std::printf("warm-up run, not counted\n");
        Measure(warm);
    }
    for (int run = 0; run < B->Opt.Runs; ++run) {
        std::printf("run %d of %d\n", run + 1, B->Opt.Runs);
        for (size_t k = 0; k < cells.size(); ++k)
            Measure(cells[(k + static_cast<size_t>(run)) % cells.size()]);
    }
    EndWine();
    PrintTable(cells);
    return 0;
}
