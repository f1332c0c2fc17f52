// The engine against other players on the same loopback streams: time to the
// first sound at the sound server, CPU and memory while playing a 128 kbit/s
// MP3 stream, and how much of a window on a chained Ogg stream has sound.
//
// Starts its own Icecast2 (an ffmpeg MP3 tone source and a curl-fed chained
// Ogg source) and PulseAudio with a null sink whose monitor it records, as
// the end-to-end tests do. Each player runs as a process of its own; the
// other players run as nobody (some refuse root). Players that are not
// installed are skipped.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/servers.h"

namespace {

using namespace std::chrono_literals;
using vvtest::Clock;

struct Player {
    std::string Name;
    std::vector<std::string> Command;  // the address is appended
    bool AsNobody;
};

struct Bench {
    vvtest::Pulse Pulse;
    vvtest::Recorder Recorder;
    vvtest::Icecast Icecast;
    vvtest::Process Mp3Source;
    vvtest::Process OggSource;
    std::string ChainedFile;
    std::string NobodyHome;
};
Bench* Servers = nullptr;

bool Installed(const std::string& program) {
    return vvtest::RunCommand("command -v " + program + " >/dev/null 2>&1", 5s) == 0;
}

// Every process of a process group: its summed CPU seconds and resident KiB.
void GroupFigures(pid_t group, double* cpu, long* rss) {
    *cpu = 0;
    *rss = 0;
    for (pid_t pid : vvtest::GroupProcesses(group, {"runuser", "env"})) {
        *cpu += vvtest::CpuSeconds(pid);
        const long kib = vvtest::ResidentKiB(pid);
        if (kib > 0)
            *rss += kib;
    }
}

vvtest::Process StartPlayer(const Player& player, const std::string& url, const std::string& log) {
    std::vector<std::string> argv;
    if (player.AsNobody) {
        argv = Servers->Pulse.AsNobody(Servers->NobodyHome);
    }
    argv.insert(argv.end(), player.Command.begin(), player.Command.end());
    argv.push_back(url);
    return vvtest::Process(argv, Servers->Pulse.ClientEnv(), log);
}

// When the engine's helper asked for the open (its own clock, the same
// monotonic clock as ours); the start time otherwise.
Clock::time_point OpenedAt(const std::string& log, Clock::time_point fallback,
                           vvtest::Seconds limit) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    while (Clock::now() < end) {
        std::ifstream in(log);
        std::string word;
        long long ns;
        while (in >> word)
            if (word == "open-at" && in >> ns)
                return Clock::time_point(std::chrono::nanoseconds(ns));
        std::this_thread::sleep_for(5ms);
    }
    return fallback;
}

void WaitForQuiet() {
    for (int i = 0; i < 50; ++i) {
        const auto now = Clock::now();
        std::this_thread::sleep_for(100ms);
        if (Servers->Recorder.PeakBetween(now, Clock::now()) == 0)
            return;
    }
}

void FirstAudio(benchmark::State& state, Player player) {
    const std::string log = Servers->Icecast.Dir.Path + "/" + player.Name + "-first.log";
    for (auto _ : state) {
        std::remove(log.c_str());
        WaitForQuiet();
        const auto started = Clock::now();
        vvtest::Process process = StartPlayer(player, Servers->Icecast.Url("/bench.mp3"), log);
        const bool sound = Servers->Recorder.WaitForSound(started, 15s);
        const auto asked = player.Name == "engine" ? OpenedAt(log, started, 2s) : started;
        const auto first = Servers->Recorder.FirstSoundAfter(started);
        process.Stop();
        if (!sound || !first) {
            state.SkipWithError("no sound within 15 s");
            break;
        }
        state.SetIterationTime(vvtest::Seconds(*first - asked).count());
    }
}

void PlayingMp3(benchmark::State& state, Player player) {
    const std::string log = Servers->Icecast.Dir.Path + "/" + player.Name + "-mp3.log";
    for (auto _ : state) {
        WaitForQuiet();
        const auto started = Clock::now();
        vvtest::Process process = StartPlayer(player, Servers->Icecast.Url("/bench.mp3"), log);
        if (!Servers->Recorder.WaitForSound(started, 15s)) {
            state.SkipWithError("no sound within 15 s");
            break;
        }
        std::this_thread::sleep_for(2s);  // past the start-up work
        double cpu0, cpu1;
        long rss0, rss1;
        GroupFigures(process.Pid, &cpu0, &rss0);
        const auto from = Clock::now();
        long rssPeak = rss0;
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(1s);
            double cpu;
            long rss;
            GroupFigures(process.Pid, &cpu, &rss);
            rssPeak = std::max(rssPeak, rss);
        }
        GroupFigures(process.Pid, &cpu1, &rss1);
        const double wall = vvtest::Seconds(Clock::now() - from).count();
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = 100.0 * (cpu1 - cpu0) / wall;
        state.counters["rss_mib"] = static_cast<double>(rssPeak) / 1024.0;
        state.counters["sound_share"] = Servers->Recorder.SoundShare(from, Clock::now());
        process.Stop();
    }
}

void ChainedOgg(benchmark::State& state, Player player) {
    const std::string log = Servers->Icecast.Dir.Path + "/" + player.Name + "-ogg.log";
    for (auto _ : state) {
        WaitForQuiet();
        // A fresh chained source for each player: tracks of 8 s.
        Servers->OggSource.Stop();
        Servers->OggSource = vvtest::StartFileSource(
            Servers->Icecast, "/chain.ogg", Servers->ChainedFile, 12 * 8.0, "application/ogg");
        Servers->Icecast.WaitForMount("/chain.ogg", 10s);
        std::this_thread::sleep_for(4s);
        const auto started = Clock::now();
        vvtest::Process process = StartPlayer(player, Servers->Icecast.Url("/chain.ogg"), log);
        if (!Servers->Recorder.WaitForSound(started, 15s)) {
            state.SkipWithError("no sound within 15 s");
            break;
        }
        const auto first = *Servers->Recorder.FirstSoundAfter(started);
        const auto from = first + 2s;
        std::this_thread::sleep_until(from + 60s);
        state.SetIterationTime(60.0);
        state.counters["sound_share"] = Servers->Recorder.SoundShare(from, from + 60s);
        process.Stop();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* engineLibrary = std::getenv("VV_ENGINE_LIBRARY");
    const char* enginePlay = std::getenv("VV_ENGINE_PLAY");
    std::string library = engineLibrary ? engineLibrary : ENGINE_LIBRARY_PATH;
    std::string helper = enginePlay ? enginePlay : ENGINE_PLAY_PATH;

    auto servers = std::make_unique<Bench>();
    Servers = servers.get();
    if (!Servers->Pulse.Start() || !Servers->Recorder.Start(Servers->Pulse) ||
        !Servers->Icecast.Start()) {
        std::fprintf(stderr, "audio_bench: could not start pulseaudio, parec or icecast2\n");
        return 1;
    }
    // The socket folder must be reachable by the players run as nobody.
    vvtest::RunCommand("chmod 0755 '" + Servers->Pulse.Dir.Path + "' && chmod 0777 '" +
                       Servers->Pulse.Socket() + "'");
    Servers->NobodyHome = Servers->Icecast.Dir.Path + "/nobody";
    vvtest::RunCommand("mkdir -p '" + Servers->NobodyHome + "' && chown nobody:nogroup '" +
                       Servers->NobodyHome + "' && chmod 0700 '" + Servers->NobodyHome + "'");
    Servers->Mp3Source = vvtest::StartToneSource(Servers->Icecast, "/bench.mp3", "mp3");
    Servers->ChainedFile = vvtest::MakeChainedOgg(Servers->Icecast.Dir.Path, 12, 8);
    if (!Servers->Icecast.WaitForMount("/bench.mp3", 10s)) {
        std::fprintf(stderr, "audio_bench: the MP3 source did not come up\n");
        return 1;
    }
    std::this_thread::sleep_for(5s);  // a burst's worth on the mount

    // engine_play <library> <url> <seconds>; the address comes last from StartPlayer.
    std::vector<Player> players = {
        {"engine", {"sh", "-c", "exec \"$0\" \"$1\" \"$2\" 600", helper, library}, false}};
    if (Installed("mpv"))
        players.push_back(
            {"mpv", {"mpv", "--no-video", "--no-config", "--really-quiet", "--ao=pulse"}, true});
    if (Installed("cvlc"))
        players.push_back({"cvlc", {"cvlc", "-q", "--no-video", "--aout=pulse"}, true});
    if (Installed("gst-play-1.0"))
        players.push_back({"gst-play-1.0", {"gst-play-1.0", "-q", "--no-interactive"}, true});

    for (const Player& player : players) {
        benchmark::RegisterBenchmark(("first_audio_mp3/" + player.Name).c_str(), FirstAudio, player)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("playing_mp3_30s/" + player.Name).c_str(), PlayingMp3, player)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("chained_ogg_60s/" + player.Name).c_str(), ChainedOgg, player)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
