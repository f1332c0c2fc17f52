// File layer: the few file operations the two programs need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The process's current working directory, always ending in '/'; "" when
// it cannot be read (deleted, or a path too long for the system): nothing
// may then be written or deleted by a path built on it.
std::string CurrentDirectory();

// -1 when the path does not exist, -2 when it is a directory, else its size.
int64_t FileSize(const std::string& path);

// What is at a path, links followed. Only Missing means that the name does
// not exist (ENOENT; on Windows file or path not found); any other failure
// to look (an I/O error, a stale network handle, no right to search the
// folder) is Unreadable and must never be taken for a missing file.
enum class PathKind : uint8_t { Missing, File, Folder, Other, Unreadable };
PathKind LookAtPath(const std::string& path, std::string* reason = nullptr);

// True when the folder belongs to the user running the program and no one
// else can create, replace or rename files in it (POSIX: owned by the
// effective user, no group or other write bit; Windows: no write access for
// other users). A link in the folder's place is refused. A file found there
// can then only have been put there by the user.
bool FolderIsPrivate(const std::string& folder);

// Creates a new file with these bytes, readable and writable by the user
// only (and executable when asked). Fails when the name exists in any form,
// a link (also one that leads nowhere) included: nothing is followed or
// written through. A failed write removes what was created. false, with the
// system's reason in *reason when given, when no complete file was made.
bool WriteNewFile(const std::string& path, std::string_view bytes, bool executable,
                  std::string* reason = nullptr);

// A file open for reading block by block (a descriptor, or a Windows handle).
// Named "struct OpenFile" below: <windows.h> has a function OpenFile, which
// hides the plain name wherever both are seen.
struct OpenFile {
    int64_t Handle = -1;
};

// Opens a regular file for reading; a link at the name is not followed and
// anything but a regular file is refused. While it is open the file may
// still be renamed and deleted (Windows: shared for deletion). false, with
// the reason, else.
bool OpenForReading(const std::string& path, struct OpenFile* file, std::string* reason = nullptr);
// Reads up to capacity bytes: their count, 0 at the end, -1 on an error.
long ReadBlock(const struct OpenFile& file, unsigned char* buffer, size_t capacity);
// Closes the file (nothing when it is not open).
void CloseFile(struct OpenFile* file);

// What tells one file from every other while it exists: device and inode
// (Windows: volume serial number and file index).
struct FileIdentity {
    uint64_t Volume = 0;
    uint64_t Index = 0;
    bool operator==(const FileIdentity&) const = default;
};
bool IdentityOfOpenFile(const struct OpenFile& file, FileIdentity* identity);
// The identity of what the name itself is: a link at the name is not
// followed (its own identity is given). false when there is nothing.
bool IdentityOfPath(const std::string& path, FileIdentity* identity);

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

// Replaces the file atomically: a temporary file in the same folder (named
// after path, this process's ProcessStamp and a counter) is written, flushed to disk and renamed
// over path. A crash or a full disk leaves either the old or the new contents, never a truncated
// file. The new file keeps the old one's permissions, extended attributes and access control list.
// A symbolic link is followed as ResolveOwnLink says. false, with the system's reason in *reason
// when given, when nothing was replaced.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                           std::string* reason = nullptr);

// Removes the temporary files that ReplaceFileAtomically(path) left beside
// path when their process ended in the middle of a save: only those whose
// writer no longer runs (ProcessStampAlive), never a running one's. Returns
// how many went.
int RemoveStaleTemporaryFiles(const std::string& path);

// True when the file exists and this process may write it.
bool FileIsWritable(const std::string& path);

// Renames from to to; fails (false) when `to` exists, also between processes.
bool RenameNoReplace(const std::string& from, const std::string& to);

// How LinkNoReplace ended.
enum class LinkResult : uint8_t {
    Made,         // `to` is now a second name of the file at `from`
    Failed,       // nothing made: `from` is missing or `to` exists, as a rename would fail
    Unsupported,  // nothing made for another reason: the file system has no hard links
                  // (FAT, exFAT), or refuses this one
};
// Gives the file at `from` the second name `to` in the same folder (a hard
// link). Fails, like RenameNoReplace, when `to` exists in any form. The new
// name is flushed to disk before it returns.
LinkResult LinkNoReplace(const std::string& from, const std::string& to);

// Renames from to to in one step, replacing the file `to` names: at every
// moment, a crash or a power loss included, `to` names either its old file
// or the renamed one. On Linux from's data reaches the disk before the
// rename, and the rename before the call returns; on Windows the rename is
// written through, and while the file at `to` is a running program's image
// (which Windows does not let go) it is tried again for up to 10 s. false
// when nothing was renamed.
bool RenameReplacing(const std::string& from, const std::string& to);

// Plain delete; false when it failed.
bool RemoveFile(const std::string& path);

// Forced delete: makes the file writable first so a read-only file goes too.
bool ForceRemoveFile(const std::string& path);

// True when this process may create and rename files in the folder. A folder
// without any write permission bit counts as read-only even for root.
bool FolderIsWritable(const std::string& folder);

// Adds execute permission wherever the file has read permission (0644
// becomes 0755); false when the file is missing or can't be changed.
bool MakeExecutable(const std::string& path);

// Test seam: while set, LookAtPath of exactly this path answers Unreadable,
// as on a failing disk or a stale network mount. Empty: no failure.
void FilesFailLooksAt(const std::string& path);

// Test seam: while set, RenameNoReplace and RenameReplacing fail for any
// rename of exactly this path, as if the file system refused it. Empty: no
// failure.
void FilesFailRenamesFrom(const std::string& path);

// Test seam: while true, LinkNoReplace answers Unsupported, as on a FAT
// stick.
void FilesRefuseLinks(bool refuse);
