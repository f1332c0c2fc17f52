// Small helpers of the install and package tests: file trees with their
// modes, shell quoting, the desktop validators.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/servers.h"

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

// What the desktop's validators say against the menu entry and the metainfo
// under share (a ".../share" folder): "" when both pass, else the failing
// tool's name and its output. log is a scratch file for that output.
inline std::string DesktopFileProblems(const std::string& share, const std::string& appId,
                                       const std::string& log) {
    const std::pair<std::string, std::string> checks[] = {
        {"desktop-file-validate", share + "/applications/" + appId + ".desktop"},
        {"appstreamcli validate --no-net", share + "/metainfo/" + appId + ".metainfo.xml"}};
    for (const auto& [tool, file] : checks)
        if (vvtest::RunCommand(tool + " " + Quote(file) + " > " + Quote(log) + " 2>&1") != 0)
            return tool + ": " + vvtest::ReadFile(log);
    return "";
}
