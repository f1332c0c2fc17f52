// The engine library the player's executable carries byte for byte, as it
// carries the updater: the build takes the built (stripped, on Windows
// signed) engine in. Empty in a build that carries none (a packaged build,
// whose package manager updates the engine).
#pragma once

#include <string_view>

std::string_view CarriedEngineImage();
