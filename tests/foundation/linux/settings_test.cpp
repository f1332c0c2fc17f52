// The settings file's cases that need Linux: a file the user may not write,
// and a temporary file whose writer (a child process) has ended.
#include "player/settings.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "messages/messages.h"
#include "platform/files.h"
#include "platform/process.h"
#include "player/state.h"
#include "tests/foundation/settings_fixture.h"
#include "tests/support/files.h"

using vvtest::ReadFile;

namespace {

TEST_F(SettingsTest, ReadOnlyFileGivesValuesButLosesSaves) {
    const std::string original = "[USERPREF]\r\nLNG=DE\r\nVOL=0.5\r\n";
    WriteWholeFile(Shell.SettingsPath, original);
    chmod(Shell.SettingsPath.c_str(), 0444);
    LoadSettings();
    EXPECT_EQ(Msg.Language, "DE");
    std::string reason;
    EXPECT_FALSE(SaveSettings(10, 10, &reason));
    EXPECT_EQ(reason, strerror(EACCES));
    EXPECT_EQ(ReadFile(Shell.SettingsPath), original);
}

// A save cut short leaves "user_radio.rqt.tmp<process>.<start>-<n>". At the
// next load those of ended writers go; a running writer's stays, and so
// does every other name.
TEST_F(SettingsTest, LoadRemovesTemporaryFilesOfEndedWritersOnly) {
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string own = ProcessStamp();
    const std::string ownId = own.substr(0, own.find('.'));
    const std::string ownStart = own.substr(own.find('.') + 1);
    struct {
        std::string name;
        bool stays;
    } cases[] = {
        {"user_radio.rqt.tmp" + own + "-0", true},  // this process: a save under way
        {"user_radio.rqt.tmp" + ownId + "." + std::to_string(std::stoll(ownStart) + 1) + "-3",
         false},  // the id again, but another process: it was handed out anew
        {"user_radio.rqt.tmp" + std::to_string(child) + "." + ownStart + "-0", false},
        {"user_radio.rqt.tmp" + std::to_string(child) + "-0", true},  // not of this form
        {"user_radio.rqt.tmpx.1-0", true},
        {"user_radio.rqt.bak", true},
        {"other.rqt.tmp" + std::to_string(child) + "." + ownStart + "-0", true},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(WriteWholeFile(dir.File(c.name), "partial"));
    LoadSettings();
    for (const auto& c : cases)
        EXPECT_EQ(FileSize(dir.File(c.name)) >= 0, c.stays) << c.name;
    EXPECT_GT(FileSize(Shell.SettingsPath), 0) << "the first run goes on";
}

}  // namespace
