/*
 * Updates the version shown in the player's uninstall entry, but only if that entry's
 * InstallLocation names the given folder, so a copy elsewhere leaves it alone. Both arguments are
 * widened from UTF-8 first, and true comes back only once the new value is written.
 */
#include "platform/installed_entry.h"

#include <windows.h>

#include <cwctype>
#include <string>

namespace {

// Under HKEY_CURRENT_USER: the installer is per user.
constexpr wchar_t EntryKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelnorVovaviRadio";

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    // This call only measures. Bad UTF-8 gives 0 and so an empty result, which
    // RecordInstalledVersion refuses.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                     static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

// Folder names compare without their trailing separators, without regard
// to case, and with either slash, as the file system takes them.
std::wstring FolderKey(std::wstring folder) {
    // "C:/Apps/Radio/" becomes "c:\apps\radio"; a lone "\" stays.
    for (wchar_t& c : folder)
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    while (folder.size() > 1 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

}  // namespace

bool RecordInstalledVersion(const std::string& folder, const std::string& version) {
    std::wstring ours = Wide(folder);
    std::wstring value = Wide(version);
    if (ours.empty() || value.empty())
        return false;
    HKEY key = nullptr;
    // Opened, never created: no entry means the player was not installed.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, EntryKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    bool written = false;
    wchar_t location[MAX_PATH * 2] = {};
    DWORD type = 0;
    // In bytes, one character short of the zeroed buffer, so the text ends even if stored without
    // its closing zero. A longer value fails the query and nothing is written.
    DWORD size = sizeof(location) - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(location),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ && FolderKey(location) == FolderKey(ours)) {
        // The registry counts bytes, closing zero included: "1.2.3" takes (5 + 1) * 2 = 12.
        DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        written =
            RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return written;
}
