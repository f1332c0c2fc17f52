// The settings the Windows installer stores for the user, read as the
// programs read them: text only, UTF-8 in the program. The test's values
// have names of their own beside the installer's, which it leaves alone.
#include "platform/installed_settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t Key[] = L"Software\\Velnor Vovavi Radio";

struct TestValue {
    std::wstring name = L"VvTest" + std::to_wstring(GetCurrentProcessId());
    std::string Utf8Name() const { return std::string(name.begin(), name.end()); }
    ~TestValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, Key, name.c_str()); }
};

bool Set(const TestValue& value, DWORD type, const void* data, DWORD size) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, Key, value.name.c_str(), type, data, size) ==
           ERROR_SUCCESS;
}

TEST(InstalledSettingsWin32, ReadsTheInstallersTextValues) {
    TestValue value;
    EXPECT_EQ(InstalledSetting(value.Utf8Name().c_str()), std::nullopt);

    const std::wstring text = L"https://caf\u00E9.example:8080";
    ASSERT_TRUE(Set(value, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t))));
    EXPECT_EQ(InstalledSetting(value.Utf8Name().c_str()),
              std::optional<std::string>("https://caf\xC3\xA9.example:8080"));

    ASSERT_TRUE(Set(value, REG_SZ, L"", sizeof(wchar_t)));
    EXPECT_EQ(InstalledSetting(value.Utf8Name().c_str()), std::optional<std::string>(""));

    // Not text: no setting.
    const DWORD number = 8000;
    ASSERT_TRUE(Set(value, REG_DWORD, &number, sizeof number));
    EXPECT_EQ(InstalledSetting(value.Utf8Name().c_str()), std::nullopt);
}

}  // namespace
