// A small program for tests that must run the engine or the HTTP layer in a
// process of its own (a private mount namespace, a clean environment). Runs
// its commands in order and prints one line for each:
//   open <url> <seconds>  ->  "open <url> <result>", then plays that long
//   get <url>             ->  "get <url> ok <bytes>" or "get <url> failed"
//   peak                  ->  "peak <KiB>": the most memory the process has had
//                             resident (VmHWM)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/http.h"
#include "tests/engine/engine_api.h"
#include "tests/support/files.h"

int main(int argc, char** argv) {
    EngineApi api;
    FMOD_SYSTEM* system = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        if (command == "open" && i + 2 < argc) {
            const std::string url = argv[++i];
            const double seconds = std::atof(argv[++i]);
            if (!system) {
                if (!api.Load(ENGINE_LIBRARY_PATH) || api.Create(&system) != FMOD_OK ||
                    api.Init(system, 2, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
                    std::printf("engine not loaded\n");
                    return 2;
                }
            }
            FMOD_SOUND* sound = nullptr;
            const FMOD_RESULT result =
                api.Open(system, url.c_str(), FMOD_CREATEVOVAVI, nullptr, &sound);
            std::printf("open %s %d\n", url.c_str(), result);
            std::fflush(stdout);
            api.Play(system, 1, sound, 0, &channel);
            api.SetVolume(channel, 1.0f);
            if (result == FMOD_OK)
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            api.Stop(channel);
        } else if (command == "peak") {
            const std::string status = vvtest::ReadFile("/proc/self/status");
            const size_t at = status.find("VmHWM:");
            std::printf("peak %ld\n",
                        at == std::string::npos ? -1L : std::atol(status.c_str() + at + 6));
            std::fflush(stdout);
        } else if (command == "get" && i + 1 < argc) {
            const std::string url = argv[++i];
            const std::optional<std::string> body = HttpGet(url);
            if (body)
                std::printf("get %s ok %zu\n", url.c_str(), body->size());
            else
                std::printf("get %s failed\n", url.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr,
                         "usage: engine_probe (open <url> <seconds> | get <url> | peak)...\n");
            status = 2;
            break;
        }
    }
    if (system)
        api.Release(system);
    return status;
}
