// Version numbers of the player and of the server's version file.
#pragma once

#include <string_view>

// True when serverText names a newer version than own. Both are compared
// part by part as numbers ("1.10.0" > "1.08.3" and "2.0" > "1.08.3");
// missing parts count as 0; text without a leading digit is no version.
bool VersionIsNewer(std::string_view own, std::string_view serverText);
