// The engine's log on Windows: the debugger's output only, so the player
// never prints anything by itself.
#include <windows.h>

#include <string>

#include "engine/shielded.h"

void LogStoppedException(const char* where, const char* what) noexcept {
    try {
        const std::string line =
            std::string("velnor-engine: exception stopped in ") + where + ": " + what + "\n";
        OutputDebugStringA(line.c_str());
    } catch (...) {
    }
}
