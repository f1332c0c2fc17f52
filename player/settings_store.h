// The settings-file facility: groups, keys and comments of a small text file,
// read whole at open and rewritten whole at close. One file open at a time,
// through the one instance `Settings`.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

// Flags of OpenSettingsFile and CreateSettingsFile.
inline constexpr int CompactPairs = 1;  // key lines as key=value, not key = value
inline constexpr int GroupSpacing = 2;  // an empty line before every header but the first

enum class SettingsEntryKind { Group, Comment, Key };

struct SettingsEntry {
    SettingsEntryKind kind = SettingsEntryKind::Key;
    std::string name;   // group name, comment text or key
    std::string value;  // key entries only: the value as read, trailing blanks kept
};

// A list, so positions held by the store survive insertions elsewhere.
using SettingsEntries = std::list<SettingsEntry>;
using SettingsPosition = SettingsEntries::iterator;

struct SettingsStore {
    /* File */
    bool IsOpen = false;    // between an open or create and the close
    std::string Path;       // file that the close rewrites (behind an own link)
    int Flags = 0;          // CompactPairs | GroupSpacing as given at open
    bool ReadOnly = false;  // the file could only be read: never rewritten
    std::string Error;      // why it is read-only: the system's reason or ours
    bool WasEmpty = false;  // existed with 0 bytes: written without mark and first line
    bool Modified = false;  // something was written or removed since the open

    /* Contents, in file order */
    SettingsEntries Entries;

    /* Current group */
    bool GroupFound = false;  // GroupHeader names the current group
    SettingsPosition GroupHeader;
    bool GroupPending = false;  // PendingName is created by the first write
    std::string PendingName;

    /* Key index of the current group: upper-cased key -> its first entry */
    bool IndexValid = false;
    std::unordered_map<std::string, SettingsPosition> KeyIndex;
    SettingsPosition GroupEnd;  // entry after the group's last one (next header or end)

    /* Positions */
    bool HasLastWritten = false;  // a comment goes right after LastWritten
    SettingsPosition LastWritten;
    bool Walking = false;       // between ExamineGroup and the end of the group
    SettingsPosition WalkNext;  // where NextSetting looks next
    bool HasWalkCurrent = false;
    SettingsPosition WalkCurrent;  // entry that SettingName/SettingValue give
};

extern SettingsStore Settings;

// The file's bytes as entries: UTF-8 after a byte-order mark, else ISO-8859-1.
SettingsEntries ParseSettingsBytes(std::string_view bytes);

// The entries as the file's bytes, every line ended by CR LF; withMark puts the
// byte-order mark and an empty first line in front.
std::string SerialiseSettings(const SettingsEntries& entries, int flags, bool withMark);

// True when the file exists and could be read. A missing file gives false, but
// the store stays usable and the close creates the file. An empty path (no
// working folder), a file that cannot be read and a symbolic link that is
// not the user's own give false and are never written.
bool OpenSettingsFile(const std::string& path, int flags);
// Creates the file empty at once; the store starts empty and counts as modified.
bool CreateSettingsFile(const std::string& path, int flags);
// First group of that name (ASCII case ignored); "" is the part before any group.
void SelectGroup(const std::string& name);
std::string ReadSetting(const std::string& key, const std::string& fallback);
void WriteSetting(const std::string& key, const std::string& value);
void WriteComment(const std::string& text);
void ExamineGroup();
bool NextSetting();
std::string SettingName();
std::string SettingValue();
void RemoveGroup(const std::string& name);
// Rewrites the file when something changed; then forgets it all. false, with
// the reason, when a change could not be written (read-only or unreadable
// file, full disk, folder not writable): the file is then left as it was.
bool CloseSettingsFile(std::string* reason = nullptr);

// Closes the settings file when it goes out of scope, so that every path of
// the function that opened it closes it. Close() does it sooner, with the
// result.
struct SettingsFileScope {
    SettingsFileScope() = default;
    ~SettingsFileScope() {
        if (!closed)
            CloseSettingsFile();
    }
    SettingsFileScope(const SettingsFileScope&) = delete;
    SettingsFileScope& operator=(const SettingsFileScope&) = delete;
    bool Close(std::string* reason = nullptr) {
        closed = true;
        return CloseSettingsFile(reason);
    }
    bool closed = false;  // Close() was called
};
