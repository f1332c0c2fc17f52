// Small helpers of the install and package tests: file trees with their
// modes, shell quoting, whole files.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Every file and link under root, by path relative to root: "0755" and the
// like for files, "-> target" for symbolic links. Folders are left out.
inline std::map<std::string, std::string> Tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    if (!fs::exists(root))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string path = fs::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            tree[path] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (!entry.is_directory()) {
            struct stat st {};
            stat(entry.path().c_str(), &st);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
            tree[path] = mode;
        }
    }
    return tree;
}

// A word for sh: in single quotes, each ' written as '\''.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
