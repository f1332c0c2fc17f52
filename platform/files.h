// File layer: the few file operations the two programs need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The process's current working directory, always ending in '/'; "" when
// it cannot be read (deleted, or a path too long for the system): nothing
// may then be written or deleted by a path built on it.
std::string CurrentDirectory();

// -1 when the path does not exist, -2 when it is a directory, else its size.
int64_t FileSize(const std::string& path);

// Reads a whole file; false (with the system's reason in *reason when given)
// when it cannot be opened for reading.
bool ReadWholeFile(const std::string& path, std::string* contents, std::string* reason = nullptr);

// Creates or replaces the file with these bytes in place (not atomic).
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// A file of the user's own, reached through a symbolic link only when the
// link and the file it leads to both belong to the user running the program
// (a link someone else placed must not lead a save to another file). Gives
// in *target the path to read or replace: path itself when it is no link,
// else the file behind the link. false, with the reason, for any other link,
// including one that leads nowhere.
bool ResolveOwnLink(const std::string& path, std::string* target, std::string* reason);

// Replaces the file atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over path. A crash or a full disk
// leaves either the old or the new contents, never a truncated file. The new
// file keeps the old one's permissions, extended attributes and access
// control list. A symbolic link is followed as ResolveOwnLink says. false,
// with the system's reason in *reason when given, when nothing was replaced.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           std::string* reason = nullptr);

// True when the file exists and this process may write it.
bool FileIsWritable(const std::string& path);

// Renames from to to; fails (false) when `to` exists, also between processes.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Plain delete; false when it failed.
bool DeleteFile(const std::string& path);

// Forced delete: makes the file writable first so a read-only file goes too.
bool ForceDeleteFile(const std::string& path);

// True when this process may create and rename files in the folder. A folder
// without any write permission bit counts as read-only even for root.
bool FolderIsWritable(const std::string& folder);

// Adds execute permission wherever the file has read permission (0644
// becomes 0755); false when the file is missing or can't be changed.
bool MakeExecutable(const std::string& path);

// Test seam: while set, RenameNoReplace fails for any rename of exactly this
// path, as if the file system refused it. Empty: no failure.
void FilesFailRenamesFrom(const std::string& path);
