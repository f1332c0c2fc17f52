#include "platform/installed_entry.h"

// Linux has no list of installed programs of the user's: a package manager
// keeps its own versions.
bool RecordInstalledVersion(const std::string&, const std::string&) {
    return false;
}
