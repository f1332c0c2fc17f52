// The entry the Windows installer adds to the user's list of installed
// programs. A self-update replaces only the player's file, so the player
// brings the entry's version up to date itself at start.
#pragma once

#include <string>

// Sets the entry's shown version to `version` when the entry exists and
// names `folder` (the player's working folder, with or without a trailing
// separator) as where it is installed; true when it was written. An entry
// of another copy of the player, or none at all, is left alone. Systems
// without such a list do nothing and answer false.
bool RecordInstalledVersion(const std::string& folder, const std::string& version);
