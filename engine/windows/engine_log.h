// The Windows engine's log: lines to the debugger's output (wine shows them
// with WINEDEBUG=+debugstr), each starting "velnor-engine: ".
#pragma once

// printf-style; the line's end is added.
void LogEngine(const char* format, ...) __attribute__((format(printf, 1, 2)));
