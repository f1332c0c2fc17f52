#include "platform/installed_settings.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace {
// Where the installer writes (tools/installer.nsi), for the user alone.
constexpr wchar_t SettingsKey[] = L"Software\\Velnor Vovavi Radio";
}  // namespace

std::optional<std::string> InstalledSetting(const char* name) {
    const std::wstring value = Utf8ToUtf16(name);
    // The size first, then the text with its closing zero; a value that
    // grows in between is asked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, SettingsKey, value.c_str(), RRF_RT_REG_SZ,
                                      nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS || bytes < sizeof(wchar_t))
            return std::nullopt;
        std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(HKEY_CURRENT_USER, SettingsKey, value.c_str(), RRF_RT_REG_SZ, nullptr,
                              text.data(), &size);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        return Utf16ToUtf8(std::wstring(text.data()));
    }
    return std::nullopt;
}
