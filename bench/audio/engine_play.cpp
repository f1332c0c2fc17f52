// A minimal player of the engine library for the benchmarks: loads it, opens
// one address, plays it for a while and exits, so the engine's cost can be
// measured as a process of its own, like the other players it is set against.
// Prints "open-at <steady ns>" just before the open, "opened-at <steady ns>"
// when it returned and "result <code>".
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/vovavi_engine.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: engine_play <libfmodex.so> <url> <seconds>\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto create =
        reinterpret_cast<decltype(&FMOD_System_Create)>(dlsym(library, "FMOD_System_Create"));
    auto init = reinterpret_cast<decltype(&FMOD_System_Init)>(dlsym(library, "FMOD_System_Init"));
    auto open = reinterpret_cast<decltype(&FMOD_System_CreateVovavi)>(
        dlsym(library, "FMOD_System_CreateVovavi"));
    auto play =
        reinterpret_cast<decltype(&FMOD_System_PlaySound)>(dlsym(library, "FMOD_System_PlaySound"));
    auto volume = reinterpret_cast<decltype(&FMOD_Channel_SetVolume)>(
        dlsym(library, "FMOD_Channel_SetVolume"));
    auto stop = reinterpret_cast<decltype(&FMOD_Channel_Stop)>(dlsym(library, "FMOD_Channel_Stop"));
    auto release =
        reinterpret_cast<decltype(&FMOD_System_Release)>(dlsym(library, "FMOD_System_Release"));

    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    create(&system);
    init(system, 2, FMOD_INIT_NORMAL, nullptr);
    // The player opens a station well after start-up (window, catalogue);
    // leave the engine that moment too.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto at = std::chrono::steady_clock::now().time_since_epoch();
    std::printf(
        "open-at %lld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(at).count()));
    std::fflush(stdout);
    const FMOD_RESULT result = open(system, argv[2], FMOD_CREATEVOVAVI, nullptr, &sound);
    const auto opened = std::chrono::steady_clock::now().time_since_epoch();
    play(system, 1, sound, 0, &channel);
    volume(channel, 1.0f);
    std::printf("opened-at %lld\nresult %d\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(opened).count()),
                result);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
    stop(channel);
    release(system);
    return result == FMOD_OK ? 0 : 1;
}
