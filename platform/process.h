// Process layer: the program's own folder and its environment.
#pragma once

#include <optional>
#include <string>

// The folder of the running program, ending in '/'; "./" when it can't be
// told.
std::string ProgramFolder();

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);
