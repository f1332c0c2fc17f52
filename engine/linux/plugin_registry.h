// The engine's own plugin registry: the media framework sees only the
// plugins the engine uses (EnginePlugins in plugin_registry.cpp), found in
// the system's plugin folder, with a registry file of its own in the user's
// cache folder. Reading the system's whole registry (every plugin installed,
// hundreds of features) would cost more heap than the rest of the engine.
#pragma once

#include <string_view>

// The one element that may read from outside: the HTTP source.
inline constexpr std::string_view HttpSource = "souphttpsrc";

// Starts the media framework (gst_init), once per process. While the process
// has a single thread the framework is pointed at the engine's own plugin
// folder and registry file through its environment variables, which are set
// back to what they were right after: no thread ever sees them and no
// program started later inherits them. With threads already running the
// environment is left alone and PrepareRegistry cuts the system's registry
// down to the same plugins. False when the framework does not start.
bool StartMediaFramework();

// Once, after StartMediaFramework and the engine's log: drops every plugin
// that is not the engine's and every typefinder of what it does not play,
// logs the engine's plugins that are missing, and takes every source element
// but the HTTP one out of the registry (for good).
void PrepareRegistry();
