// Version comparison: the input is "own LF server". No version is newer than
// itself, and of two versions at most one is newer than the other.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\n');
    std::string_view own = input.substr(0, split);
    std::string_view server =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    if (VersionIsNewer(own, own) || VersionIsNewer(server, server))
        abort();
    if (VersionIsNewer(own, server) && VersionIsNewer(server, own))
        abort();
    return 0;
}
