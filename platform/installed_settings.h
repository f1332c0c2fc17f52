// Settings an installer stored for the user, read at start-up by both
// programs: on Windows the values under HKCU\Software\Velnor Vovavi Radio
// that the installer writes (its catalogue server option); on Linux there
// are none: the launcher hands such a setting over in the environment.
#pragma once

#include <optional>
#include <string>

// The value of that name as UTF-8 text; nothing when it is not there, is
// not text, or can't be read.
std::optional<std::string> InstalledSetting(const char* name);
