// Start-up to the first painted frame with a 50,000-station catalogue, and
// the CPU that the window takes while idle and while its display changes
// on every pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/catalogue_state.h"
#include "platform/gui.h"
#include "platform/gui_test_drive.h"
#include "platform/http.h"
#include "player/dispatch.h"
#include "player/display.h"
#include "player/startup.h"
#include "player/state.h"
#include "player/window_ids.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/xvfb.h"

using vvtest::LoopbackServer;
using vvtest::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// Builds a body in the format ParseCatalogue reads: one CRLF-ended record per station, name before
// the comma, url after it. The running number keeps names unique, and genres repeat after 40:
// station 41 becomes "(Genre 1) Station number 41" with the url ending in "/stream41.mp3".
std::string BigCatalogue(int stations) {
    std::string body;
    body.reserve(size_t(stations) * 60);
    for (int i = 0; i < stations; i++) {
        body += "(Genre " + std::to_string(i % 40) + ") Station number " + std::to_string(i) +
                ",http://127.0.0.1:9/stream" + std::to_string(i) + ".mp3\r\n";
    }
    return body;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU time summed over all threads of the process, so background work counts, while time spent
// waiting does not.
double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Moves the whole process into a fresh temporary directory and back again. The destructor body
// runs before dir is destroyed, so the process has left the directory by then. A failed chdir
// aborts, because relative paths would otherwise resolve in the wrong place.
struct Folder {
    Folder() {
        old = std::filesystem::current_path().string();
        if (chdir(dir.Path.c_str()) != 0)
            std::abort();
    }
    ~Folder() {
        if (chdir(old.c_str()) != 0)
            std::abort();
    }
    TempDir dir;
    std::string old;
};

// Times StartUp plus the loop passes up to the first paint, and fetches the same body once more on
// its own for comparison. If the bare fetch takes 20 ms and the start-up 120 ms, the iteration
// counts as 120 and beyond_transfer_ms gets 100.
void StartUpToFirstFrame(benchmark::State& state) {
    const std::string body = BigCatalogue(int(state.range(0)));
    // The handler holds body by reference, so body must be declared before the server to outlive
    // it.
    LoopbackServer server([&](const std::string&, bool*) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    });
    const std::string url = server.Url("/radiolist07.rqt");
    double transfer = 0, total = 0;
    for (auto _ : state) {
        Folder folder;
        // The bare transfer, to take it out of the figure.
        auto t0 = Clock::now();
        auto fetched = HttpGet(url);
        transfer += Seconds(Clock::now() - t0);
        benchmark::DoNotOptimize(fetched);

        // The player's state is global, so each iteration resets it, before the clock starts.
        ResetPlayerState();
        auto start = Clock::now();
        std::string error;
        if (!StartUp(FAKE_ENGINE_PATH, url, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The limit keeps a panel that never paints from hanging the run: the iteration then ends
        // with about 10 s.
        while (GuiPaintCount(DisplayPanel) == 0 && Seconds(Clock::now() - start) < 10)
            EventLoopPass(1);
        double elapsed = Seconds(Clock::now() - start);
        total += elapsed;
        // With UseManualTime this is the time reported, so neither the bare fetch nor ShutDown
        // enters it.
        state.SetIterationTime(elapsed);
        state.PauseTiming();
        ShutDown();
        state.ResumeTiming();
    }
    double n = double(state.iterations());
    state.counters["transfer_ms"] = transfer / n * 1000;
    state.counters["beyond_transfer_ms"] = (total - transfer) / n * 1000;
}
BENCHMARK(StartUpToFirstFrame)
    ->Arg(50000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Runs the event loop for a few seconds; changing: a new display text on
// every pass, so that every pass really repaints the panel.
void WindowCpu(benchmark::State& state) {
    const bool changing = state.range(0) != 0;
    const std::string body = BigCatalogue(100);
    Folder folder;
    {
        // The server lives for the start-up only, so that it is gone before the process's CPU time
        // is sampled.
        LoopbackServer server([&](const std::string&, bool*) {
            return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body;
        });
        std::string error;
        ResetPlayerState();
        if (!StartUp(FAKE_ENGINE_PATH, server.Url("/radiolist07.rqt"), &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    double cpu = 0, wall = 0;
    long passes = 0;
    for (auto _ : state) {
        double c0 = ProcessCpuSeconds();
        auto t0 = Clock::now();
        // Checked between passes, so the last one may run past 5 s; wall therefore adds the
        // measured time.
        while (Seconds(Clock::now() - t0) < 5.0) {
            if (changing)
                Shell.DisplayText = "Now playing: track " + std::to_string(passes);
            EventLoopPass(30);
            passes++;
        }
        cpu += ProcessCpuSeconds() - c0;
        wall += Seconds(Clock::now() - t0);
    }
    // 0.25 s of CPU over 5 s gives 5; several busy threads can exceed 100.
    state.counters["cpu_percent_of_core"] = cpu / wall * 100;
    state.counters["passes_per_s"] = double(passes) / wall;
    state.counters["display_paints"] = GuiPaintCount(DisplayPanel);
    ShutDown();
}
// Argument 0 is the idle window, 1 the changing text; a single iteration already spans the whole
// timed loop.
BENCHMARK(WindowCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// One drawing of the display panel, and one pass of the loop without a wait.
void DrawAndPass(benchmark::State& state) {
    Folder folder;
    std::string error;
    ResetPlayerState();
    // No server is started, as no station list is needed here; StartUp has to succeed without one,
    // or the benchmark is skipped.
    if (!StartUp(FAKE_ENGINE_PATH, "http://127.0.0.1:9/none", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Shell.DisplayText = "~ Bienvenue sur Velnor Vovavi Radio ~ 1.08.3";
    for (auto _ : state) {
        // Argument 0 times the drawing alone, 1 a full pass with an unchanged text.
        if (state.range(0) == 0)
            DrawDisplay(Shell.DisplayText);
        else
            EventLoopPass(0);
    }
    ShutDown();
}
BENCHMARK(DrawAndPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Set up before any benchmark opens a window, and held until main returns.
    const std::unique_ptr<Xvfb> x = UseXvfbOrOffscreen();
    std::printf("display: %s\n", x && x->Running() ? x->display.c_str() : "offscreen");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
