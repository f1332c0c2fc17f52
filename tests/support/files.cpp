// Files in tests.
#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    // In one piece: the tests read whole programs, and a byte-wise read is
    // slow under the sanitizers.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace vvtest
