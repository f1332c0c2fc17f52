// Settings reader and writer: whatever bytes are read must be written so that
// they read back as the same entries, in both line forms; and the store's
// operations must hold up on any contents.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/settings_store.h"

namespace {

bool SameEntries(const SettingsEntries& a, const SettingsEntries& b) {
    if (a.size() != b.size())
        return false;
    auto x = a.begin();
    for (auto y = b.begin(); y != b.end(); ++x, ++y) {
        if (x->kind != y->kind || x->name != y->name || x->value != y->value)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SettingsEntries first = ParseSettingsBytes(bytes);
    for (int flags : {0, CompactPairs, CompactPairs | GroupSpacing}) {
        std::string written = SerialiseSettings(first, flags, true);
        SettingsEntries second = ParseSettingsBytes(written);
        if (!SameEntries(first, second))
            abort();
        if (SerialiseSettings(second, flags, true) != written)
            abort();
    }

    // The store on these contents, without a file behind it.
    Settings = SettingsStore{};
    Settings.IsOpen = true;
    Settings.ReadOnly = true;
    Settings.Entries = first;
    std::string group, key;
    for (const SettingsEntry& e : first) {
        if (e.kind == SettingsEntryKind::Group && group.empty())
            group = e.name;
        if (e.kind == SettingsEntryKind::Key && key.empty())
            key = e.name;
    }
    SelectGroup(group);
    ExamineGroup();
    size_t walked = 0;
    while (NextSetting()) {
        (void)SettingName();
        (void)SettingValue();
        if (++walked > first.size())
            abort();
    }
    std::string before = ReadSetting(key, "\x01");
    WriteSetting(key + "x", "v");
    WriteComment("c");
    if (ReadSetting(key, "\x01") != before)
        abort();
    if (ReadSetting(key + "X", "") != "v")
        abort();
    RemoveGroup(group);
    WriteSetting(key, "w");
    if (ReadSetting(key, "") != "w")
        abort();
    CloseSettingsFile();  // read-only: nothing is written
    return 0;
}
