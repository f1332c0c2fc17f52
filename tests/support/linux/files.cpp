// Temporary folders of tests on Linux.
#include "tests/support/files.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace vvtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::error_code ignored;
    std::string pattern = (fs::temp_directory_path(ignored) / "vvtest-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        Path = pattern;
    if (!Path.empty())
        chmod(Path.c_str(), 0755);
}

TempDir::~TempDir() {
    if (Path.empty())
        return;
    std::error_code ignored;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Path, ignored);
}

}  // namespace vvtest
