// What joining the desktop costs: the player's state handed to the media
// controls after every pass (nothing changed, or the volume changed so a
// signal goes out), a pass of the loop with and without the session bus,
// and how long a second start takes to show the running player and end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/audio_state.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/gui.h"
#include "platform/mpris.h"
#include "player/dispatch.h"
#include "player/remote.h"
#include "player/startup.h"
#include "player/state.h"
#include "player/window_ids.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/session_bus.h"

using vvtest::LoopbackServer;
using vvtest::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// One bus for the whole run: the D-Bus library reads the session bus's
// address once per process.
SessionBus* Bus = nullptr;

const std::string Catalogue3 =
    "(Jazz) Bravo,http://127.0.0.1:9/b.mp3\r\n(Rock) Alpha,http://127.0.0.1:9/a.mp3\r\n";

// A player started in a folder of its own with the fake engine; on the
// private bus when bus is given.
struct Player {
    explicit Player(const SessionBus* bus) {
        old = std::filesystem::current_path().string();
        if (chdir(dir.Path.c_str()) != 0)
            std::abort();
        if (bus)
            setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ResetPlayerState();
        started = StartUp(FAKE_ENGINE_PATH, server.Url("/radiolist07.rqt"), &error);
        for (int i = 0; started && i < 10; i++)
            EventLoopPass(0);
    }
    ~Player() {
        if (started)
            ShutDown();
        if (chdir(old.c_str()) != 0)
            std::abort();
    }
    TempDir dir;
    std::string old, error;
    bool started = false;
    LoopbackServer server{[](const std::string&, bool*) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Catalogue3.size()) +
               "\r\nConnection: close\r\n\r\n" + Catalogue3;
    }};
};

// PublishPlayerState as every pass calls it: 0 nothing changed, 1 the
// volume changed each time (a PropertiesChanged signal each time).
void PublishState(benchmark::State& state) {
    Player p(Bus);
    if (!p.started || !MprisActive()) {
        state.SkipWithError(("no player on the bus: " + p.error).c_str());
        return;
    }
    bool changing = state.range(0) != 0;
    long n = 0;
    for (auto _ : state) {
        if (changing)
            Audio.Volume = float(n++ % 400) / 400.0f;
        PublishPlayerState();
    }
}
BENCHMARK(PublishState)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One pass of the loop without a wait: 0 without a session bus, 1 on one.
void PassWithAndWithoutBus(benchmark::State& state) {
    Player p(state.range(0) ? Bus : nullptr);
    if (!p.started || MprisActive() != (state.range(0) != 0)) {
        state.SkipWithError("the player did not start as asked");
        return;
    }
    for (auto _ : state)
        EventLoopPass(0);
}
BENCHMARK(PassWithAndWithoutBus)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// From the second start of the built program in a held folder to its end
// with the first player's window shown again.
void SecondStartShowsTheFirst(benchmark::State& state) {
    Player p(nullptr);
    if (!p.started) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    for (auto _ : state) {
        GuiShowWindow(false);
        for (int i = 0; i < 5; i++)
            EventLoopPass(0);
        auto start = Clock::now();
        pid_t pid = -1;
        const char* argv[] = {PLAYER_PATH, nullptr};
        if (posix_spawn(&pid, PLAYER_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            state.SkipWithError("cannot start the player");
            return;
        }
        int status = 0;
        bool ended = false;
        while (!(ended && GuiWindowShown()) &&
               std::chrono::duration<double>(Clock::now() - start).count() < 20) {
            if (!ended && waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            EventLoopPass(1);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the second start did not end with 0");
            return;
        }
    }
}
BENCHMARK(SecondStartShowsTheFirst)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("XDG_RUNTIME_DIR");
    SessionBus bus;
    if (!bus.Running()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    Bus = &bus;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
