// The settings store on Linux alone: links of another user, permission
// bits, and a full disk (the file size limit of a child process).
#include "player/settings_store.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "tests/foundation/settings_store_fixture.h"
#include "tests/support/files.h"

using vvtest::ReadFile;
using vvtest::SettingsMark;
using vvtest::TempDir;

namespace {

// The settings file as a link of another user is an unreadable, read-only
// file; as the user's own link to their own file it is that file.
TEST_F(SettingsStoreTest, ForeignLinkIsNeitherReadNorWritten) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make";
    const std::string target = dir.File("real.rqt"), original = "[G]\r\nk=v\r\n";
    for (bool mine : {false, true}) {
        WriteWholeFile(target, original);
        unlink(path.c_str());
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        ASSERT_EQ(lchown(path.c_str(), mine ? geteuid() : 65534, 0), 0);
        EXPECT_EQ(OpenSettingsFile(path, CompactPairs), mine);
        SelectGroup("G");
        EXPECT_EQ(ReadSetting("k", "default"), mine ? "v" : "default");
        WriteSetting("k", "w");
        std::string reason;
        EXPECT_EQ(CloseSettingsFile(&reason), mine) << reason;
        EXPECT_EQ(ReadFile(target), mine ? SettingsMark + "[G]\r\nk=w\r\n" : original);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        if (!mine) {
            // Nor is a first run's file created through it.
            EXPECT_FALSE(CreateSettingsFile(path, 0));
            EXPECT_EQ(ReadFile(target), original);
        }
    }
}

TEST_F(SettingsStoreTest, RewriteKeepsThePermissions) {
    WriteWholeFile(path, "[G]\r\nk=v\r\n");
    chmod(path.c_str(), 0600);
    OpenSettingsFile(path, CompactPairs);
    SelectGroup("G");
    WriteSetting("k", "w");
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path), SettingsMark + "[G]\r\nk=w\r\n");
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A save that fails half-way (here: the file size limit stops the write, as
// a full disk would) leaves the old file whole and no temporary file behind.
TEST_F(SettingsStoreTest, FailedRewriteLeavesTheOldFileWhole) {
    const std::string original = SettingsMark + "[G]\r\nk=v\r\n";
    WriteWholeFile(path, original);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        OpenSettingsFile(path, CompactPairs);
        SelectGroup("G");
        WriteSetting("k", std::string(4096, 'x'));
        std::string reason;
        bool failed = !CloseSettingsFile(&reason);
        _exit(failed && reason == strerror(EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The failure is told, with the system's reason.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"user_radio.rqt"});
}

}  // namespace
