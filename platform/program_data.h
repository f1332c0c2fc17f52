// Blocks of data that the program's executable carries in itself (on
// Windows its RCDATA resources), read in place: no copy at start-up.
#pragma once

#include <string_view>

// The block numbered so; empty when the executable has none.
std::string_view ProgramData(int number);
