// On Linux an installer stores nothing for the programs to read: the user
// install writes its settings into the launcher's environment instead.
#include "platform/installed_settings.h"

std::optional<std::string> InstalledSetting(const char* /*name*/) {
    return std::nullopt;
}
