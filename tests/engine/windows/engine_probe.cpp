// The Windows engine library driven from outside: a Linux test starts the
// servers and runs this program under wine against fmodex.dll. It runs its
// commands in order and prints one line for each (times in milliseconds
// from the program's start):
//   open <url>                 -> "open <result> <ms taken>"
//   pending <url>              -> "pending <result> <ms taken>": the open without blocking
//   state <name> <secs>        -> "state <name> <ms>" once the sound's open state is <name>
//                                 (PLAYING, CONNECTING, RECONNECTING, ERROR), or
//                                 "state <name> missing <state> <result>"
//   release-sound              -> "release-sound <result> <ms taken>"
//   play <volume>              -> "play <result>"
//   hold <seconds>             -> "hold": keeps playing that long
//   tag <name> <value> <secs>  -> "tag <name> found <ms>" or "tag <name> missing <last value>"
//   volume <volume>            -> "volume <result> <ms>"
//   show <name>                -> "show <name> <value's bytes in hex>"
//   stop                       -> "stop <result> <ms> <ms taken>"
//   release-during-open <url> <ms>
//                              -> "released <open result> <ms the open took after the release>"
//   exports                    -> "exports ok" when every function is there
//   trust <ca.pem>             -> "trust <1|0>": the CA in the user's Root store (before
//                                 the first https open: wine reads the store once)
//   forget <ca.pem>            -> "forget <1|0>": out of the store again
//   logs                       -> from then on "log <text>" for each line the engine logs
//   peak                       -> "peak <KiB>": the most memory the process has had
//                                 resident (under wine the Linux process's VmHWM)
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/engine/engine_api.h"
#include "tests/support/windows/test_ca.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point Started = Clock::now();

long long Ms(Clock::time_point since = Started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The engine's log lines (OutputDebugStringA raises them as an exception
// that its own handler ends) as "log <text>" lines of the output.
LONG CALLBACK PrintDebugString(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        std::string text(reinterpret_cast<const char*>(record->ExceptionInformation[1]),
                         static_cast<size_t>(record->ExceptionInformation[0]));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
            text.pop_back();
        std::printf("log %s\n", text.c_str());
        std::fflush(stdout);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

const char* StateName(int state) {
    switch (state) {
        case FMOD_OPENSTATE_PLAYING:
            return "PLAYING";
        case FMOD_OPENSTATE_CONNECTING:
            return "CONNECTING";
        case FMOD_OPENSTATE_RECONNECTING:
            return "RECONNECTING";
        case FMOD_OPENSTATE_ERROR:
            return "ERROR";
        default:
            return "NONE";
    }
}

std::string Tag(EngineApi& api, FMOD_SOUND* sound, const std::string& name) {
    int count = 0;
    if (api.NumTags(sound, &count, nullptr) != FMOD_OK)
        return "<none>";
    for (int i = 0; i < count; ++i) {
        FMOD_TAG tag{};
        if (api.GetTag(sound, nullptr, i, &tag) == FMOD_OK && name == tag.name)
            return std::string(static_cast<const char*>(tag.data), tag.datalen);
    }
    return "<none>";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_probe_win32 <fmodex.dll> <command>...\n");
        return 2;
    }
    EngineApi api;
    // The Linux side names the library by its host path: under wine the
    // host's root is drive Z:, and the library layer loads by full name only.
    std::string library = argv[1];
    if (!library.empty() && library[0] == '/')
        library = "Z:" + library;
    if (!api.Load(library)) {
        std::printf("engine not loaded: %s\n", api.Why.c_str());
        return 2;
    }
    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    if (api.Create(&system) != FMOD_OK ||
        api.Init(system, 2, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
        std::printf("engine not started\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc && status == 0; ++i) {
        const std::string command = argv[i];
        const auto left = argc - i - 1;
        if (command == "exports") {
            std::printf("exports ok\n");
        } else if (command == "peak") {
            PROCESS_MEMORY_COUNTERS counters{};
            counters.cb = sizeof counters;
            GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
            std::printf("peak %llu\n",
                        static_cast<unsigned long long>(counters.PeakWorkingSetSize / 1024));
        } else if (command == "logs") {
            AddVectoredExceptionHandler(1, PrintDebugString);
        } else if (command == "trust" && left >= 1) {
            std::printf("trust %d\n", vvtest::TrustTestCa(argv[++i]) ? 1 : 0);
        } else if (command == "forget" && left >= 1) {
            std::printf("forget %d\n", vvtest::ForgetTestCa(argv[++i]) ? 1 : 0);
        } else if (command == "open" && left >= 1) {
            const auto from = Clock::now();
            const FMOD_RESULT result =
                api.Open(system, argv[++i], FMOD_CREATEVOVAVI, nullptr, &sound);
            std::printf("open %d %lld\n", result, Ms(from));
        } else if (command == "pending" && left >= 1) {
            const auto from = Clock::now();
            const FMOD_RESULT result =
                api.Open(system, argv[++i], FMOD_CREATEVOVAVI | FMOD_NONBLOCKING, nullptr, &sound);
            std::printf("pending %d %lld\n", result, Ms(from));
        } else if (command == "state" && left >= 2) {
            const std::string name = argv[++i];
            const auto until = Clock::now() + std::chrono::duration<double>(std::atof(argv[++i]));
            int state = -1;
            FMOD_RESULT result = -1;
            for (;;) {
                api.GetOpenState(sound, &state, &result);
                if (name == StateName(state) || Clock::now() >= until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (name == StateName(state))
                std::printf("state %s %lld\n", name.c_str(), Ms());
            else
                std::printf("state %s missing %s %d\n", name.c_str(), StateName(state), result);
        } else if (command == "release-sound") {
            const auto from = Clock::now();
            const FMOD_RESULT result = api.SoundRelease(sound);
            std::printf("release-sound %d %lld\n", result, Ms(from));
        } else if (command == "play" && left >= 1) {
            const float volume = static_cast<float>(std::atof(argv[++i]));
            FMOD_RESULT result = api.Play(system, 1, sound, 0, &channel);
            if (result == FMOD_OK)
                result = api.SetVolume(channel, volume);
            std::printf("play %d\n", result);
        } else if (command == "hold" && left >= 1) {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[++i])));
            std::printf("hold\n");
        } else if (command == "tag" && left >= 3) {
            const std::string name = argv[++i];
            const std::string value = argv[++i];
            const auto until = Clock::now() + std::chrono::duration<double>(std::atof(argv[++i]));
            std::string last;
            for (;;) {
                last = Tag(api, sound, name);
                if (last == value || Clock::now() >= until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (last == value)
                std::printf("tag %s found %lld\n", name.c_str(), Ms());
            else
                std::printf("tag %s missing %s\n", name.c_str(), last.c_str());
        } else if (command == "volume" && left >= 1) {
            const FMOD_RESULT result =
                api.SetVolume(channel, static_cast<float>(std::atof(argv[++i])));
            std::printf("volume %d %lld\n", result, Ms());
        } else if (command == "show" && left >= 1) {
            const std::string name = argv[++i];
            std::printf("show %s ", name.c_str());
            for (unsigned char c : Tag(api, sound, name))
                std::printf("%02x", c);
            std::printf("\n");
        } else if (command == "stop") {
            const auto from = Clock::now();
            const FMOD_RESULT result = api.Stop(channel);
            std::printf("stop %d %lld %lld\n", result, Ms(), Ms(from));
        } else if (command == "release-during-open" && left >= 2) {
            const std::string url = argv[++i];
            const int afterMs = std::atoi(argv[++i]);
            FMOD_RESULT opened = -1;
            Clock::time_point returned;
            std::thread opener([&] {
                FMOD_SOUND* s = nullptr;
                opened = api.Open(system, url.c_str(), FMOD_CREATEVOVAVI, nullptr, &s);
                returned = Clock::now();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            const auto releasedAt = Clock::now();
            api.Release(system);
            opener.join();
            system = nullptr;
            std::printf(
                "released %d %lld\n", opened,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(returned - releasedAt)
                        .count()));
        } else {
            std::fprintf(stderr, "unknown command or missing argument: %s\n", command.c_str());
            status = 2;
        }
        std::fflush(stdout);
    }
    if (system)
        api.Release(system);
    return status;
}
