#include "platform/files.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>

#include "tests/support/files.h"

using vvtest::TempDir;

namespace {

// The file's bytes through the layer under test; the file must be readable.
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
    EXPECT_EQ(FileSize(dir.Path), -2);
    ASSERT_TRUE(WriteWholeFile(dir.File("f"), "12345"));
    EXPECT_EQ(FileSize(dir.File("f")), 5);
    std::string ignored;
    EXPECT_FALSE(ReadWholeFile(dir.File("none"), &ignored));
    EXPECT_FALSE(ReadWholeFile(dir.Path, &ignored));
    EXPECT_EQ(CurrentDirectory().back(), '/');
}

// Back to the folder the test started in, whatever the test did.
struct KeepWorkingFolder {
    std::string saved = std::filesystem::current_path().string();
    ~KeepWorkingFolder() { EXPECT_EQ(chdir(saved.c_str()), 0); }
};

// A working folder that was deleted, or whose path no call would take,
// gives no folder at all: nothing may be built on it.
TEST(Files, UnreadableWorkingFolderGivesNone) {
    KeepWorkingFolder keep;
    TempDir dir;
    ASSERT_EQ(chdir(dir.Path.c_str()), 0);
    EXPECT_EQ(CurrentDirectory(), dir.Path + "/");

    ASSERT_EQ(mkdir("gone", 0700), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir(dir.File("gone").c_str()), 0);
    EXPECT_EQ(CurrentDirectory(), "");

    ASSERT_EQ(chdir(dir.Path.c_str()), 0);
    const std::string part(200, 'd');
    for (size_t length = dir.Path.size(); length < PATH_MAX; length += part.size() + 1) {
        ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
        ASSERT_EQ(chdir(part.c_str()), 0);
    }
    EXPECT_EQ(CurrentDirectory(), "");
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
    EXPECT_FALSE(ReplaceFileAtomically(dir.Path, "x"));
}

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("none: ") + strerror(errno)
                    : std::string(value, static_cast<size_t>(size));
}

// An access control list in the kernel's form: version 2, then entries of
// tag, rights and id, in tag order.
std::string Acl(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string acl;
    auto put = [&acl](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            acl.push_back(static_cast<char>(v >> (8 * i) & 0xff));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return acl;
}

// Losing an access control list in a save could widen the owning group's
// rights; losing a user's attributes loses data. Both stay with the file, and
// a list that only the folder's default gave the new file goes again.
TEST(Files, ReplaceAtomicallyKeepsAttributesAndAccessList) {
    TempDir dir;
    std::string path = dir.File("settings");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    chmod(path.c_str(), 0640);
    const uint32_t none = 0xFFFFFFFF;
    // Owner rw, user 65534 r, owning group nothing, mask r, others nothing.
    const std::string acl =
        Acl({{0x01, 6, none}, {0x02, 4, 65534}, {0x04, 0, none}, {0x10, 4, none}, {0x20, 0, none}});
    if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0 ||
        setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no extended attributes or lists here: " << strerror(errno);
    }
    const std::string before = Attribute(path, "system.posix_acl_access");
    ASSERT_TRUE(ReplaceFileAtomically(path, "new"));
    EXPECT_EQ(Contents(path), "new");
    EXPECT_EQ(Attribute(path, "user.note"), "kept");
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), before);
    EXPECT_EQ(Mode(path), 0640u);

    std::string plain = dir.File("plain");
    ASSERT_TRUE(WriteWholeFile(plain, "old"));
    chmod(plain.c_str(), 0600);
    const std::string folderDefault =
        Acl({{0x01, 7, none}, {0x02, 7, 65534}, {0x04, 7, none}, {0x10, 7, none}, {0x20, 7, none}});
    ASSERT_EQ(setxattr(dir.Path.c_str(), "system.posix_acl_default", folderDefault.data(),
                       folderDefault.size(), 0),
              0);
    ASSERT_TRUE(ReplaceFileAtomically(plain, "new"));
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"),
              std::string("none: ") + strerror(ENODATA));
    EXPECT_EQ(Mode(plain), 0600u);
}

// The settings file may be a symbolic link, but only one of the user's own
// to a file of theirs is followed; anything else is refused and nothing is
// written through it.
TEST(Files, OnlyTheUsersOwnLinksAreFollowed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "links and files of another user need root to make";
    const uid_t other = 65534;
    struct Case {
        const char* what;
        bool linkMine, targetMine, targetExists, followed;
    } cases[] = {
        {"own link to own file", true, true, true, true},
        {"link of another user", false, true, true, false},
        {"own link to a file of another user", true, false, true, false},
        {"own link to no file", true, true, false, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string link = dir.File("user_radio.rqt"), target = dir.File("elsewhere");
        if (c.targetExists) {
            ASSERT_TRUE(WriteWholeFile(target, "theirs"));
            ASSERT_EQ(chown(target.c_str(), c.targetMine ? geteuid() : other, 0), 0);
        }
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.linkMine ? geteuid() : other, 0), 0);

        std::string resolved, reason;
        EXPECT_EQ(ResolveOwnLink(link, &resolved, &reason), c.followed) << c.what;
        EXPECT_EQ(ReplaceFileAtomically(link, "mine", &reason), c.followed) << c.what;
        EXPECT_EQ(reason.empty(), c.followed) << c.what << ": " << reason;
        std::string bytes;
        ReadWholeFile(target, &bytes);
        EXPECT_EQ(bytes, !c.targetExists ? "" : c.followed ? "mine" : "theirs") << c.what;
        // The link stays a link, and nothing else appears.
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what;
        EXPECT_EQ(dir.Names().size(), c.targetExists ? 2u : 1u) << c.what;
    }
    // A path that is no link is its own target.
    std::string resolved, reason;
    EXPECT_TRUE(ResolveOwnLink("/no/such/file", &resolved, &reason));
    EXPECT_EQ(resolved, "/no/such/file");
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

// The update's swap: the old file keeps a second name, then one rename puts
// the new file under the first. A second name is never made over anything.
TEST(Files, ASecondNameThenOneRenameSwapsAFileInPlace) {
    TempDir dir;
    const std::string player = dir.File("player"), old = dir.File("player.old");
    ASSERT_TRUE(WriteWholeFile(player, "old"));
    ASSERT_TRUE(WriteWholeFile(dir.File("new"), "new"));
    ASSERT_EQ(LinkNoReplace(player, old), LinkResult::Made);
    FileIdentity first, second;
    ASSERT_TRUE(IdentityOfPath(player, &first));
    ASSERT_TRUE(IdentityOfPath(old, &second));
    EXPECT_EQ(first, second) << "one file, two names";

    struct Refused {
        const char* what;
        std::string from, to;
    } refused[] = {
        {"a file at the name", player, old},
        {"a link at the name that leads nowhere", player, dir.File("dangling")},
        {"no file to name", dir.File("missing"), dir.File("other")},
    };
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
    for (const Refused& r : refused)
        EXPECT_EQ(LinkNoReplace(r.from, r.to), LinkResult::Failed) << r.what;
    EXPECT_EQ(FileSize(dir.File("nowhere")), -1);
    EXPECT_EQ(FileSize(dir.File("other")), -1);
    FilesRefuseLinks(true);
    EXPECT_EQ(LinkNoReplace(player, dir.File("third")), LinkResult::Unsupported);
    FilesRefuseLinks(false);
    EXPECT_EQ(FileSize(dir.File("third")), -1);

    EXPECT_FALSE(RenameReplacing(dir.File("missing"), player));
    FilesFailRenamesFrom(dir.File("new"));
    EXPECT_FALSE(RenameReplacing(dir.File("new"), player));
    FilesFailRenamesFrom("");
    EXPECT_EQ(Contents(player), "old");
    ASSERT_TRUE(RenameReplacing(dir.File("new"), player));
    EXPECT_EQ(Contents(player), "new");
    EXPECT_EQ(Contents(old), "old");
    EXPECT_EQ(FileSize(dir.File("new")), -1);
}

TEST(Files, ReadOnlyFileNeedsTheForcedDelete) {
    TempDir dir;
    std::string path = dir.File("locked");
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(FileIsWritable(path));  // also when running as root
    EXPECT_FALSE(RemoveFile(path));
    EXPECT_EQ(FileSize(path), 1);
    EXPECT_TRUE(ForceRemoveFile(path));
    EXPECT_EQ(FileSize(path), -1);

    ASSERT_TRUE(WriteWholeFile(path, "x"));
    EXPECT_TRUE(FileIsWritable(path));
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(RemoveFile(path));
    EXPECT_FALSE(FileIsWritable(path));
}

// Only a name that does not exist is Missing; other failures to look are
// not (here: a name under a file, which is no folder).
TEST(Files, LookAtPathTellsMissingFromUnreadable) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("f"), "x"));
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    struct {
        std::string path;
        PathKind kind;
    } cases[] = {
        {dir.File("none"), PathKind::Missing},
        {dir.File("f"), PathKind::File},
        {dir.Path, PathKind::Folder},
        {dir.File("fifo"), PathKind::Other},
        {dir.File("f/under"), PathKind::Unreadable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookAtPath(c.path), c.kind) << c.path;
}

TEST(Files, APrivateFolderIsTheUsersAndWritableByNoOneElse) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.File("sub").c_str(), dir.File("link").c_str()), 0);
    struct {
        mode_t mode;
        bool isPrivate;
    } modes[] = {{0700, true},  {0755, true},  {0555, true},
                 {0775, false}, {0757, false}, {01777, false}};
    for (const auto& m : modes) {
        ASSERT_EQ(chmod(dir.File("sub").c_str(), m.mode), 0);
        EXPECT_EQ(FolderIsPrivate(dir.File("sub")), m.isPrivate) << std::oct << m.mode;
        EXPECT_EQ(FolderIsPrivate(dir.File("sub") + "/"), m.isPrivate) << std::oct << m.mode;
    }
    ASSERT_EQ(chmod(dir.File("sub").c_str(), 0700), 0);
    EXPECT_FALSE(FolderIsPrivate(dir.File("link"))) << "a link in the folder's place";
    EXPECT_FALSE(FolderIsPrivate(dir.File("none")));
    ASSERT_TRUE(WriteWholeFile(dir.File("f"), "x"));
    EXPECT_FALSE(FolderIsPrivate(dir.File("f")));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.File("sub").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(FolderIsPrivate(dir.File("sub"))) << "another user's";
    }
}

// A new file is never made through anything already under its name.
TEST(Files, WriteNewFileMakesOnlyANewFileOfTheUsersOwn) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("victim"), "keep"));
    ASSERT_EQ(symlink(dir.File("victim").c_str(), dir.File("to-victim").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("planted").c_str(), dir.File("to-nowhere").c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(dir.File("existing"), "old"));
    for (const char* name : {"to-victim", "to-nowhere", "existing"}) {
        std::string reason;
        EXPECT_FALSE(WriteNewFile(dir.File(name), "new", true, &reason)) << name;
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_EQ(Contents(dir.File("victim")), "keep");
    EXPECT_EQ(FileSize(dir.File("planted")), -1);
    EXPECT_EQ(Contents(dir.File("existing")), "old");

    ASSERT_TRUE(WriteNewFile(dir.File("program"), "#!/bin/sh\n", true));
    EXPECT_EQ(Contents(dir.File("program")), "#!/bin/sh\n");
    EXPECT_EQ(Mode(dir.File("program")), 0700u);
    ASSERT_TRUE(WriteNewFile(dir.File("data"), "", false));
    EXPECT_EQ(Mode(dir.File("data")), 0600u);
}

// Read by handle in blocks; the identity of the open file stays with it
// when another file takes its name.
TEST(Files, OpenFilesAreReadInBlocksAndKnownByIdentity) {
    TempDir dir;
    std::string bytes(100000, 'a');
    bytes[99999] = 'z';
    ASSERT_TRUE(WriteWholeFile(dir.File("f"), bytes));
    OpenFile file;
    ASSERT_TRUE(OpenForReading(dir.File("f"), &file));
    std::string read;
    unsigned char block[4096];
    long n;
    while ((n = ReadBlock(file, block, sizeof block)) > 0)
        read.append(reinterpret_cast<char*>(block), size_t(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(read, bytes);

    FileIdentity opened, byName;
    ASSERT_TRUE(IdentityOfOpenFile(file, &opened));
    ASSERT_TRUE(IdentityOfPath(dir.File("f"), &byName));
    EXPECT_EQ(opened, byName);
    ASSERT_TRUE(WriteWholeFile(dir.File("g"), "other"));
    ASSERT_EQ(rename(dir.File("g").c_str(), dir.File("f").c_str()), 0);
    ASSERT_TRUE(IdentityOfPath(dir.File("f"), &byName));
    EXPECT_FALSE(opened == byName);
    CloseFile(&file);
    EXPECT_EQ(file.Handle, -1);
    EXPECT_FALSE(IdentityOfPath(dir.File("none"), &byName));

    // Only regular files, and no link at the name.
    ASSERT_EQ(symlink(dir.File("f").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir.File("link"), dir.File("fifo"), dir.Path, dir.File("none")})
        EXPECT_FALSE(OpenForReading(path, &file)) << path;
}

}  // namespace
