// The engine's log on Windows: the debugger's output only (OutputDebugString;
// wine shows it with WINEDEBUG=+debugstr), so the player never prints
// anything by itself. Every level goes out: nothing listens unless asked.
#include "engine/engine_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

void LogEngine(LogLevel, const char* format, ...) noexcept {
    char line[1024];
    const int prefix = std::snprintf(line, sizeof line, "velnor-engine: ");
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, arguments);
    va_end(arguments);
    std::strcat(line, "\n");
    OutputDebugStringA(line);
}
