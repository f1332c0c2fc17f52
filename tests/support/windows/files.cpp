// Temporary folders of tests on Windows: made under the user's temporary
// folder and named with '/', like every path the program builds.
#include "tests/support/files.h"

#include <windows.h>

#include <filesystem>
#include <random>

namespace vvtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::error_code ignored;
    fs::path base = fs::temp_directory_path(ignored);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100 && Path.empty(); ++attempt) {
        fs::path candidate = base / ("vvtest-" + std::to_string(random() % 1000000000u));
        if (CreateDirectoryW(candidate.wstring().c_str(), nullptr))
            Path = candidate.generic_string();
    }
}

TempDir::~TempDir() {
    if (Path.empty())
        return;
    // A read-only file (a test made one) would stop the removal; links go
    // as they are, without touching what they lead to.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(Path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        std::wstring name = it->path().wstring();
        DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            SetFileAttributesW(name.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    fs::remove_all(Path, ignored);
}

}  // namespace vvtest
