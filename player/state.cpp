#include "player/state.h"

ShellState Shell;

std::string VersionBanner() {
    return "~ Velnor Vovavi Radio ~ v" + Shell.AppVersion;
}
