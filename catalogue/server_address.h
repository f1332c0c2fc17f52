// Which catalogue server the programs talk to. The catalogue, the version
// file and the release all live on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The environment variable that overrides the built-in server at run time.
inline constexpr char CatalogueServerVariable[] = "VELNOR_CATALOGUE_SERVER";

struct ServerChoice {
    std::string server;   // scheme, host and optional path, no trailing '/'
    std::string warning;  // one line for stderr when the variable was refused
};

// The variable's value when it is an http or https address, else builtIn
// (with a warning when the variable was set but unusable). An empty
// variable counts as unset.
ServerChoice ChooseCatalogueServer(const std::optional<std::string>& variable,
                                   std::string_view builtIn);
