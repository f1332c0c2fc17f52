// The updater's executable, carried byte for byte in the player's own data.
#pragma once

#include <string_view>

std::string_view UpdaterImage();
