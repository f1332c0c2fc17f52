// Files in tests: a temporary folder of the test's own, and whole files
// read and written.
#pragma once

#include <string>
#include <vector>

namespace vvtest {

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp),
// removed with everything in it when the object goes, also after a test
// took its permissions away. Others may read it: servers that drop root
// (Icecast) reach their files there.
struct TempDir {
    std::string Path;  // "" when it could not be made
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return Path + "/" + name; }
    // Names in the folder, sorted: for spotting left-over temporary files.
    std::vector<std::string> Names() const;
};

// A file's bytes; empty when it can't be read.
std::string ReadFile(const std::string& path);

// Writes text to path (whole file).
void WriteFile(const std::string& path, const std::string& text);

// What a settings file written by the player starts with: the byte-order
// mark and the empty first line.
inline const std::string SettingsMark = "\xEF\xBB\xBF\r\n";

}  // namespace vvtest
