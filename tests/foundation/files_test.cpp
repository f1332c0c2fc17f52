#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"

namespace {

std::string Contents(const std::string& path) {
    std::string data;
    EXPECT_TRUE(ReadWholeFile(path, &data)) << path;
    return data;
}

mode_t Mode(const std::string& path) {
    struct stat st;
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(Files, FileSizeTellsMissingFolderAndSize) {
    TempDir dir;
    EXPECT_EQ(FileSize(dir.File("none")), -1);
    EXPECT_EQ(FileSize(dir.path), -2);
    ASSERT_TRUE(WriteWholeFile(dir.File("f"), "12345"));
    EXPECT_EQ(FileSize(dir.File("f")), 5);
    std::string ignored;
    EXPECT_FALSE(ReadWholeFile(dir.File("none"), &ignored));
    EXPECT_FALSE(ReadWholeFile(dir.path, &ignored));
    EXPECT_EQ(CurrentDirectory().back(), '/');
}

// Only regular files are read: a FIFO would block the reader for good and a
// device such as /dev/zero would never end.
TEST(Files, ReadWholeFileRefusesFifosAndDevices) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    std::string ignored;
    EXPECT_FALSE(ReadWholeFile(dir.File("fifo"), &ignored));
    EXPECT_FALSE(ReadWholeFile("/dev/zero", &ignored));
}

TEST(Files, ReplaceAtomicallyKeepsPermissionsAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string path = dir.File("settings");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(ReplaceFileAtomically(path, "new contents"));
    EXPECT_EQ(Contents(path), "new contents");
    EXPECT_EQ(Mode(path), 0640u);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"settings"});

    // A missing file is created; a folder in the way is not replaced.
    ASSERT_TRUE(ReplaceFileAtomically(dir.File("fresh"), "x"));
    EXPECT_EQ(Contents(dir.File("fresh")), "x");
    EXPECT_FALSE(ReplaceFileAtomically(dir.path, "x"));
}

TEST(Files, RenameNoReplaceNeverOverwrites) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("a"), "A"));
    ASSERT_TRUE(WriteWholeFile(dir.File("b"), "B"));
    EXPECT_FALSE(RenameNoReplace(dir.File("a"), dir.File("b")));
    EXPECT_EQ(Contents(dir.File("a")), "A");
    EXPECT_EQ(Contents(dir.File("b")), "B");
    EXPECT_TRUE(RenameNoReplace(dir.File("a"), dir.File("c")));
    EXPECT_EQ(FileSize(dir.File("a")), -1);
    EXPECT_EQ(Contents(dir.File("c")), "A");
    EXPECT_FALSE(RenameNoReplace(dir.File("missing"), dir.File("d")));
}

TEST(Files, ReadOnlyFileNeedsTheForcedDelete) {
    TempDir dir;
    std::string path = dir.File("locked");
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(FileIsWritable(path));  // also when running as root
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(FileSize(path), 1);
    EXPECT_TRUE(ForceDeleteFile(path));
    EXPECT_EQ(FileSize(path), -1);

    ASSERT_TRUE(WriteWholeFile(path, "x"));
    EXPECT_TRUE(FileIsWritable(path));
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_FALSE(FileIsWritable(path));
}

}  // namespace
