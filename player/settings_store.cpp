#include "player/settings_store.h"

#include <errno.h>
#include <string.h>

#include "platform/files.h"
#include "platform/text.h"

SettingsStore Settings;

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr char NoFolderReason[] = "the working folder cannot be read";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A key line that opens with a double quote holds its key up to the closing
// quote, a doubled quote standing for one, and then "=". Keys that could not
// be told from the line's form otherwise are written that way (station names
// with "=", or opening with "[", ";" or blanks). Any other line that opens
// with a quote reads as before: key up to the first "=". On success *equals
// is the position of the "=".
bool ReadQuotedKey(std::string_view line, std::string* key, size_t* equals) {
    if (line.empty() || line.front() != '"')
        return false;
    std::string text;
    size_t i = 1;
    while (true) {
        size_t quote = line.find('"', i);
        if (quote == std::string_view::npos)
            return false;
        text.append(line.substr(i, quote - i));
        if (quote + 1 < line.size() && line[quote + 1] == '"') {
            text.push_back('"');
            i = quote + 2;
            continue;
        }
        i = quote + 1;
        break;
    }
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i >= line.size() || line[i] != '=')
        return false;
    *key = std::move(text);
    *equals = i;
    return true;
}

// Whether a key written plainly would read back as something else.
bool KeyNeedsQuotes(std::string_view key) {
    if (key.empty())
        return false;
    char first = key.front(), last = key.back();
    return first == '[' || first == ';' || first == '"' || IsBlank(first) || IsBlank(last) ||
           key.find('=') != std::string_view::npos;
}

void ParseLine(std::string_view line, SettingsEntries& entries) {
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    if (line.empty())
        return;  // empty lines are not kept
    SettingsEntry entry;
    if (line.front() == ';') {
        line.remove_prefix(1);
        // One blank after ";" belongs to the line's form, not to the text.
        if (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        entry.kind = SettingsEntryKind::Comment;
        entry.name = line;
    } else if (line.front() == '[') {
        // A header without "]" names everything up to the line end.
        entry.kind = SettingsEntryKind::Group;
        entry.name = line.substr(1, line.find(']') - 1);
    } else {
        // A line without "=" is a key with an empty value; it is written back
        // as key= and then reads the same.
        entry.kind = SettingsEntryKind::Key;
        size_t equals = std::string_view::npos;
        if (!ReadQuotedKey(line, &entry.name, &equals)) {
            equals = line.find('=');
            entry.name = TrimRight(line.substr(0, equals));
        }
        if (equals != std::string_view::npos) {
            std::string_view value = line.substr(equals + 1);
            while (!value.empty() && IsBlank(value.front()))
                value.remove_prefix(1);
            entry.value = value;
        }
    }
    entries.push_back(std::move(entry));
}

// Line breaks inside a text would split its line: they are written as blanks.
void AppendOneLine(std::string& out, std::string_view text) {
    size_t start = out.size();
    out.append(text);
    for (size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n')
            out[i] = ' ';
    }
}

// A key as it stands in its line: plain when that reads back the same, else
// in double quotes with every quote inside doubled.
void AppendKey(std::string& out, std::string_view key) {
    // The common case, a plain key, without a copy.
    bool oneLine = key.find_first_of("\r\n") == std::string_view::npos;
    if (oneLine && !KeyNeedsQuotes(key)) {
        out.append(key);
        return;
    }
    std::string line;
    AppendOneLine(line, key);
    if (!KeyNeedsQuotes(line)) {
        out.append(line);
        return;
    }
    out.push_back('"');
    out.append(ReplaceAll(line, "\"", "\"\""));
    out.push_back('"');
}

// Entries of the current group: from after its header (or the file start for
// the part before any group) up to the next header.
SettingsPosition GroupBegin() {
    return Settings.GroupFound ? std::next(Settings.GroupHeader) : Settings.Entries.begin();
}

void BuildIndex() {
    if (Settings.IndexValid)
        return;
    Settings.KeyIndex.clear();
    SettingsPosition it = GroupBegin();
    for (; it != Settings.Entries.end() && it->kind != SettingsEntryKind::Group; ++it) {
        if (it->kind == SettingsEntryKind::Key)
            Settings.KeyIndex.emplace(AsciiUpper(it->name), it);
    }
    Settings.GroupEnd = it;
    Settings.IndexValid = true;
}

// A pending group's header goes at the end of the file on its first write.
void CreatePendingGroup() {
    if (!Settings.GroupPending)
        return;
    Settings.Entries.push_back({SettingsEntryKind::Group, Settings.PendingName, {}});
    Settings.GroupPending = false;
    Settings.PendingName.clear();
    Settings.GroupFound = true;
    Settings.GroupHeader = std::prev(Settings.Entries.end());
    Settings.KeyIndex.clear();
    Settings.GroupEnd = Settings.Entries.end();
    Settings.IndexValid = true;
}

}  // namespace

SettingsEntries ParseSettingsBytes(std::string_view bytes) {
    std::string text;
    if (bytes.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
        text = SanitizeUtf8(bytes.substr(ByteOrderMark.size()));
    } else {
        text = Latin1ToUtf8(bytes);
    }
    SettingsEntries entries;
    std::string_view rest = text;
    // Lines end at LF, CR LF or CR.
    while (!rest.empty()) {
        size_t end = rest.find_first_of("\r\n");
        ParseLine(rest.substr(0, end), entries);
        if (end == std::string_view::npos)
            break;
        size_t next = end + 1;
        if (rest[end] == '\r' && next < rest.size() && rest[next] == '\n')
            ++next;
        rest.remove_prefix(next);
    }
    return entries;
}

std::string SerialiseSettings(const SettingsEntries& entries, int flags, bool withMark) {
    std::string out;
    if (withMark) {
        out.append(ByteOrderMark);
        out.append("\r\n");
    }
    bool headerWritten = false;
    for (const SettingsEntry& entry : entries) {
        switch (entry.kind) {
            case SettingsEntryKind::Group:
                if ((flags & GroupSpacing) != 0 && headerWritten)
                    out.append("\r\n");
                headerWritten = true;
                out.push_back('[');
                AppendOneLine(out, entry.name);
                out.push_back(']');
                break;
            case SettingsEntryKind::Comment:
                out.append("; ");
                AppendOneLine(out, entry.name);
                break;
            case SettingsEntryKind::Key:
                AppendKey(out, entry.name);
                out.append((flags & CompactPairs) != 0 ? "=" : " = ");
                AppendOneLine(out, entry.value);
                break;
        }
        out.append("\r\n");
    }
    return out;
}

bool OpenSettingsFile(const std::string& path, int flags) {
    if (Settings.IsOpen)
        CloseSettingsFile();
    Settings.IsOpen = true;
    Settings.Flags = flags;
    // Without a working folder there is no file to read or write.
    if (path.empty()) {
        Settings.ReadOnly = true;
        Settings.Error = NoFolderReason;
        return false;
    }
    // A link someone else placed counts as an unreadable, read-only file.
    if (!ResolveOwnLink(path, &Settings.Path, &Settings.Error)) {
        Settings.ReadOnly = true;
        return false;
    }
    // Only a name that does not exist is a missing file: a file that can't
    // be looked at (a failing disk, a stale network mount) may hold every
    // favourite and is never written over.
    PathKind kind = LookAtPath(Settings.Path, &Settings.Error);
    if (kind == PathKind::Missing) {
        Settings.Error.clear();
        return false;  // created on close with what is written
    }
    std::string bytes;
    if (kind == PathKind::Unreadable || kind == PathKind::Folder ||
        !ReadWholeFile(Settings.Path, &bytes, &Settings.Error)) {
        // Unreadable: never rewrite what could not be read.
        Settings.ReadOnly = true;
        if (kind == PathKind::Folder)
            Settings.Error = strerror(EISDIR);
        return false;
    }
    if (!FileIsWritable(Settings.Path)) {
        Settings.ReadOnly = true;
        Settings.Error = strerror(EACCES);
    }
    Settings.WasEmpty = bytes.empty();
    Settings.Entries = ParseSettingsBytes(bytes);
    return true;
}

bool CreateSettingsFile(const std::string& path, int flags) {
    if (Settings.IsOpen)
        CloseSettingsFile();
    std::string target, refused;
    if (path.empty() || !ResolveOwnLink(path, &target, &refused) || !WriteWholeFile(target, ""))
        return false;
    Settings.IsOpen = true;
    Settings.Path = target;
    Settings.Flags = flags;
    Settings.Modified = true;
    return true;
}

void SelectGroup(const std::string& name) {
    Settings.GroupFound = false;
    Settings.GroupPending = false;
    Settings.PendingName.clear();
    Settings.IndexValid = false;
    Settings.HasLastWritten = false;
    Settings.Walking = false;
    Settings.HasWalkCurrent = false;
    if (name.empty())
        return;
    for (auto it = Settings.Entries.begin(); it != Settings.Entries.end(); ++it) {
        if (it->kind == SettingsEntryKind::Group && EqualsIgnoreAsciiCase(it->name, name)) {
            Settings.GroupFound = true;
            Settings.GroupHeader = it;
            return;
        }
    }
    Settings.GroupPending = true;
    Settings.PendingName = name;
}

std::string ReadSetting(const std::string& key, const std::string& fallback) {
    if (Settings.GroupPending)
        return fallback;
    BuildIndex();
    auto hit = Settings.KeyIndex.find(AsciiUpper(key));
    if (hit == Settings.KeyIndex.end())
        return fallback;
    return std::string(TrimRight(hit->second->value));
}

void WriteSetting(const std::string& key, const std::string& value) {
    CreatePendingGroup();
    BuildIndex();
    std::string folded = AsciiUpper(key);
    auto hit = Settings.KeyIndex.find(folded);
    SettingsPosition entry;
    if (hit != Settings.KeyIndex.end()) {
        // Replaced in place; the key takes this write's letter case.
        entry = hit->second;
        entry->name = key;
        entry->value = value;
    } else {
        entry = Settings.Entries.insert(Settings.GroupEnd, {SettingsEntryKind::Key, key, value});
        Settings.KeyIndex.emplace(std::move(folded), entry);
    }
    Settings.HasLastWritten = true;
    Settings.LastWritten = entry;
    Settings.Modified = true;
}

void WriteComment(const std::string& text) {
    CreatePendingGroup();
    SettingsPosition at;
    if (Settings.HasLastWritten) {
        at = std::next(Settings.LastWritten);
    } else if (Settings.GroupFound) {
        at = std::next(Settings.GroupHeader);
    } else {
        at = Settings.Entries.begin();
    }
    Settings.LastWritten = Settings.Entries.insert(at, {SettingsEntryKind::Comment, text, {}});
    Settings.HasLastWritten = true;
    Settings.Modified = true;
}

void ExamineGroup() {
    Settings.HasWalkCurrent = false;
    Settings.Walking = !Settings.GroupPending;
    if (Settings.Walking)
        Settings.WalkNext = GroupBegin();
}

bool NextSetting() {
    if (!Settings.Walking)
        return false;
    SettingsPosition it = Settings.WalkNext;
    while (it != Settings.Entries.end() && it->kind == SettingsEntryKind::Comment)
        ++it;
    if (it == Settings.Entries.end() || it->kind == SettingsEntryKind::Group) {
        Settings.WalkNext = it;
        return false;
    }
    Settings.WalkCurrent = it;
    Settings.HasWalkCurrent = true;
    Settings.WalkNext = std::next(it);
    return true;
}

std::string SettingName() {
    return Settings.HasWalkCurrent ? Settings.WalkCurrent->name : std::string();
}

std::string SettingValue() {
    if (!Settings.HasWalkCurrent)
        return {};
    return std::string(TrimRight(Settings.WalkCurrent->value));
}

void RemoveGroup(const std::string& name) {
    auto it = Settings.Entries.begin();
    while (it != Settings.Entries.end() &&
           !(it->kind == SettingsEntryKind::Group && EqualsIgnoreAsciiCase(it->name, name))) {
        ++it;
    }
    if (it == Settings.Entries.end())
        return;
    auto end = std::next(it);
    while (end != Settings.Entries.end() && end->kind != SettingsEntryKind::Group)
        ++end;
    // Positions held into the removed part would dangle; drop them all.
    for (auto gone = it; gone != end; ++gone) {
        if (Settings.GroupFound && gone == Settings.GroupHeader)
            Settings.GroupFound = false;
        if (Settings.HasLastWritten && gone == Settings.LastWritten)
            Settings.HasLastWritten = false;
        if (Settings.HasWalkCurrent && gone == Settings.WalkCurrent)
            Settings.HasWalkCurrent = false;
    }
    Settings.Walking = false;
    Settings.IndexValid = false;
    Settings.Entries.erase(it, end);
    Settings.Modified = true;
}

bool CloseSettingsFile(std::string* reason) {
    bool saved = true;
    if (Settings.IsOpen && Settings.Modified) {
        // A failed rewrite leaves the old file whole.
        std::string error = Settings.Error;
        if (!Settings.ReadOnly) {
            std::string bytes =
                SerialiseSettings(Settings.Entries, Settings.Flags, !Settings.WasEmpty);
            saved = ReplaceFileAtomically(Settings.Path, bytes, &error);
        } else {
            saved = false;
        }
        if (!saved && reason != nullptr)
            *reason = error;
    }
    Settings = SettingsStore{};
    return saved;
}
