// The order of the shutdown, seen by interposing the C library's rename
// (ELF symbol lookup): the settings are saved before the engine is
// touched. On the Qt layer only; the Windows build has no such interposing.
#include <dlfcn.h>

#include <string>

#include "tests/window/player_fixture.h"

using vvtest::ReadFile;

namespace {

// The settings file is put in place by a rename; the engine's call log as
// it stood at that moment shows what the shutdown had done before saving.
std::string LogAtSettingsRename;
bool WatchRenames = false;
const char* (*CallLogForRename)() = nullptr;

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (WatchRenames && CallLogForRename && std::string(to).ends_with("/user_radio.rqt"))
        LogAtSettingsRename = CallLogForRename();
    return real(from, to);
}

namespace {

TEST_F(PlayerWindow, QuitSavesThePositionThenStopsAndReleasesTheEngine) {
    Start(SettingsText(DefaultPrefs("US", "31", "47")));
    fake.Get<void (*)()>("FakeEngine_ClearLog")();
    CallLogForRename = fake.Get<const char* (*)()>("FakeEngine_CallLog");
    LogAtSettingsRename = "not saved";
    WatchRenames = true;
    Quit();
    WatchRenames = false;
    EXPECT_EQ(LogAtSettingsRename, "") << "the engine was used before the settings were saved";
    EXPECT_EQ(fake.Log(), "Stop;Release");
    std::string settings = ReadFile(dir.File("user_radio.rqt"));
    EXPECT_NE(settings.find("WX=31\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("WY=47\r\n"), std::string::npos);
}

}  // namespace
