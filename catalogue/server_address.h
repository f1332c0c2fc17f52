// Which catalogue server the programs talk to. The catalogue, the version
// file and the release all live on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The environment variable that overrides the built-in server at run time.
inline constexpr char CatalogueServerVariable[] = "VELNOR_CATALOGUE_SERVER";
// The installed setting (platform/installed_settings.h) that does the same
// when the variable is not set: the Windows installer's catalogue option.
inline constexpr char CatalogueServerSetting[] = "CatalogueServer";

struct ServerChoice {
    std::string server;   // scheme, host and optional path, no trailing '/'
    std::string warning;  // one line for stderr when a given address was refused
};

// The variable's value when it is set; else the installed setting's; else
// builtIn. The one taken must be an http or https address: anything else
// gives builtIn, with a warning naming where the refused value came from. An
// empty value counts as unset.
ServerChoice ChooseCatalogueServer(const std::optional<std::string>& variable,
                                   const std::optional<std::string>& installed,
                                   std::string_view builtIn);

// The choice of this run, as both programs make it at start-up: the
// environment, the installed setting, the build's CatalogueServer.
ServerChoice ChooseCatalogueServerAtStart();
