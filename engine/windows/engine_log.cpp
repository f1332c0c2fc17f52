// The engine's log on Windows: the debugger's output only, so the player
// never prints anything by itself.
#include "engine/windows/engine_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/shielded.h"

void LogEngine(const char* format, ...) {
    char line[512];
    const int prefix = std::snprintf(line, sizeof line, "velnor-engine: ");
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, arguments);
    va_end(arguments);
    std::strcat(line, "\n");
    OutputDebugStringA(line);
}

void LogStoppedException(const char* where, const char* what) noexcept {
    try {
        const std::string line =
            std::string("velnor-engine: exception stopped in ") + where + ": " + what + "\n";
        OutputDebugStringA(line.c_str());
    } catch (...) {
    }
}
