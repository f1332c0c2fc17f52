// The Windows engine's minimal player for the benchmarks, the counterpart
// of bench/audio/engine_play.cpp: loads fmodex.dll, opens one address,
// plays it for a while and exits, so that the Linux benchmark can measure
// it under wine as a process of its own. Prints "open-at <ns>" just before
// the open, on the performance counter, which wine takes from the host's
// CLOCK_MONOTONIC_RAW, "opened-at <ns>" when it returned and "result <code>".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/engine/engine_api.h"

namespace {

long long CounterNs() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const long long f = frequency.QuadPart;
    return count.QuadPart / f * 1000000000LL + count.QuadPart % f * 1000000000LL / f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: engine_play_win32 <fmodex.dll> <url> <seconds>\n");
        return 2;
    }
    EngineApi api;
    // The Linux side names the library by its host path: under wine the
    // host's root is drive Z:, and the library layer loads by full name only.
    std::string library = argv[1];
    if (!library.empty() && library[0] == '/')
        library = "Z:" + library;
    if (!api.Load(library)) {
        std::fprintf(stderr, "%s\n", api.Why.c_str());
        return 2;
    }
    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    if (api.Create(&system) != FMOD_OK ||
        api.Init(system, 2, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
        std::fprintf(stderr, "the engine did not start\n");
        return 2;
    }
    // As engine_play does: the player opens a station well after start-up.
    Sleep(500);
    std::printf("open-at %lld\n", CounterNs());
    std::fflush(stdout);
    const FMOD_RESULT result = api.Open(system, argv[2], FMOD_CREATEVOVAVI, nullptr, &sound);
    const long long opened = CounterNs();
    api.Play(system, 1, sound, 0, &channel);
    api.SetVolume(channel, 1.0f);
    std::printf("opened-at %lld\nresult %d\n", opened, result);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atof(argv[3]) * 1000));
    api.Stop(channel);
    api.Release(system);
    return result == FMOD_OK ? 0 : 1;
}
