// The file, process and library layers on Windows, where their behaviour
// differs from Linux: names are UTF-16 at the system, files carry a
// read-only attribute instead of permission bits, links are reparse points,
// and programs and libraries are found by full name.
#include "platform/files.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/library.h"
#include "platform/process.h"
#include "platform/windows/wide_text.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

using vvtest::TempDir;

namespace {

std::string Contents(const std::string& path) {
    std::string data;
    EXPECT_TRUE(ReadWholeFile(path, &data)) << path;
    return data;
}

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Utf8ToUtf16(path).c_str());
}

// Back to the folder the test started in, whatever the test did.
struct KeepWorkingFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    ~KeepWorkingFolder() { std::filesystem::current_path(saved); }
};

TEST(WideText, ConvertsBothWaysAndReplacesWhatIsNoText) {
    struct Case {
        const char* what;
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"ASCII", "Radio 1", L"Radio 1"},
        {"accents", "Caf\xC3\xA9 \xC3\x9F", L"Caf\u00E9 \u00DF"},
        {"outside the first plane: a surrogate pair", "\xF0\x9D\x84\x9E", L"\xD834\xDD1E"},
        {"NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.what;
    }
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              L"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), L"\uFFFD") << "cut short";
    EXPECT_EQ(Utf16ToUtf8(L"x\xD834y"), "x\xEF\xBF\xBDy") << "a lone high surrogate";
    EXPECT_EQ(Utf16ToUtf8(L"\xDD1E"), "\xEF\xBF\xBD") << "a lone low surrogate";
}

TEST(FilesWin32, SizeFolderAndMissingFile) {
    TempDir dir;
    EXPECT_EQ(FileSize(dir.File("none")), -1);
    EXPECT_EQ(FileSize(dir.File("no folder/none")), -1);
    EXPECT_EQ(FileSize(dir.Path), -2);
    ASSERT_TRUE(WriteWholeFile(dir.File("f"), "12345"));
    EXPECT_EQ(FileSize(dir.File("f")), 5);
    EXPECT_EQ(FileSize(dir.File("f").replace(dir.Path.size(), 1, "\\")), 5) << "'\\' separates too";
    std::string ignored, reason;
    EXPECT_FALSE(ReadWholeFile(dir.File("none"), &ignored, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(ReadWholeFile(dir.Path, &ignored, &reason));
    EXPECT_FALSE(reason.empty());
}

// Paths are UTF-8 in the program and reach the system as UTF-16: names with
// accents and characters outside the first plane are the same file in every
// call, the working folder among them.
TEST(FilesWin32, NamesWithAccentsAreTheSameFileEverywhere) {
    KeepWorkingFolder keep;
    TempDir dir;
    const std::string folder = dir.File("R\xC3\xA9pertoire \xE6\x97\xA5\xE6\x9C\xAC");
    ASSERT_TRUE(CreateDirectoryW(Utf8ToUtf16(folder).c_str(), nullptr));
    const std::string name = folder + "/user_radio \xF0\x9D\x84\x9E.rqt";
    ASSERT_TRUE(WriteWholeFile(name, "caf\xC3\xA9"));
    EXPECT_EQ(FileSize(name), 5);
    EXPECT_EQ(Contents(name), "caf\xC3\xA9");
    ASSERT_TRUE(ReplaceFileAtomically(name, "new"));
    EXPECT_EQ(Contents(name), "new");
    ASSERT_TRUE(RenameNoReplace(name, folder + "/\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(Contents(folder + "/\xC3\xA9t\xC3\xA9"), "new");
    EXPECT_TRUE(FolderIsWritable(folder));

    ASSERT_TRUE(SetCurrentDirectoryW(Utf8ToUtf16(folder).c_str()));
    EXPECT_EQ(CurrentDirectory(), folder + "/");
    EXPECT_EQ(FileSize(CurrentDirectory() + "\xC3\xA9t\xC3\xA9"), 3);
    EXPECT_TRUE(RemoveFile(CurrentDirectory() + "\xC3\xA9t\xC3\xA9"));
}

// A name that is not exactly text would reach another file: cut at a NUL,
// or with U+FFFD for bad bytes. No call takes it.
TEST(FilesWin32, NamesThatAreNoTextNameNoFile) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("a"), "kept"));
    for (const std::string& name : {dir.File("a") + std::string("\0b", 2), dir.File("a\xFF")}) {
        EXPECT_FALSE(WriteWholeFile(name, "x"));
        EXPECT_FALSE(ReplaceFileAtomically(name, "x"));
        EXPECT_FALSE(RemoveFile(name));
        EXPECT_FALSE(ForceRemoveFile(name));
        EXPECT_EQ(FileSize(name), -1);
        std::string ignored;
        EXPECT_FALSE(ReadWholeFile(name, &ignored));
    }
    EXPECT_EQ(Contents(dir.File("a")), "kept");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a"});
}

// Only files on disk are read: a pipe would block the reader for good and a
// device has no end.
TEST(FilesWin32, ReadWholeFileRefusesPipesAndDevices) {
    const std::wstring pipeName = L"\\\\.\\pipe\\vvtest-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe =
        CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::string ignored, reason;
    EXPECT_FALSE(ReadWholeFile(Utf16ToUtf8(pipeName), &ignored, &reason));
    EXPECT_EQ(reason, "not a regular file");
    CloseHandle(pipe);
    EXPECT_FALSE(ReadWholeFile("NUL", &ignored));
    EXPECT_FALSE(ReadWholeFile("CON", &ignored));
}

// The replacement keeps what the old file carried (here its hidden
// attribute), and no temporary file stays behind; a missing file is made, a
// folder is never replaced.
TEST(FilesWin32, ReplaceAtomicallyKeepsAttributesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.File("settings");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(Utf8ToUtf16(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
    FileIdentity before, after;
    ASSERT_TRUE(IdentityOfPath(path, &before));
    std::string reason;
    ASSERT_TRUE(ReplaceFileAtomically(path, "new contents", &reason)) << reason;
    EXPECT_EQ(Contents(path), "new contents");
    EXPECT_TRUE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(IdentityOfPath(path, &after));
    EXPECT_NE(after, before) << "replaced, not written in place";
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"settings"});

    ASSERT_TRUE(ReplaceFileAtomically(dir.File("fresh"), "x"));
    EXPECT_EQ(Contents(dir.File("fresh")), "x");
    EXPECT_FALSE(ReplaceFileAtomically(dir.Path, "x", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(ReplaceFileAtomically("", "x"));
}

TEST(FilesWin32, RenameNoReplaceNeverOverwrites) {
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
    // The test seam fails exactly the named rename.
    FilesFailRenamesFrom(dir.File("c"));
    EXPECT_FALSE(RenameNoReplace(dir.File("c"), dir.File("e")));
    FilesFailRenamesFrom("");
    EXPECT_TRUE(RenameNoReplace(dir.File("c"), dir.File("e")));
}

// The update's swap: the old player keeps a second name, then one rename
// puts the new one under its name, once the old one's image is no longer in
// use (Windows refuses to replace a running program's name).
TEST(FilesWin32, ASecondNameThenOneRenameSwapsARunningProgram) {
    TempDir dir;
    const std::string player = dir.File("player.exe"), old = dir.File("player.exe.old");
    ASSERT_TRUE(CopyFileW(Utf8ToUtf16(ProgramFolder() + "started_program.exe").c_str(),
                          Utf8ToUtf16(player).c_str(), TRUE));
    ASSERT_TRUE(WriteWholeFile(dir.File("new"), "new"));
    std::wstring line = L"\"" + Utf8ToUtf16(player) + L"\" wait 1500";
    std::wstring folder = Utf8ToUtf16(dir.Path);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &startup, &process));
    ASSERT_TRUE(vvtest::WaitUntil(vvtest::Seconds(30),
                                  [&] { return FileSize(dir.File("started.txt")) > 0; }));

    ASSERT_EQ(LinkNoReplace(player, old), LinkResult::Made) << "a running program gets a name";
    FileIdentity first, second;
    ASSERT_TRUE(IdentityOfPath(player, &first));
    ASSERT_TRUE(IdentityOfPath(old, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(LinkNoReplace(player, old), LinkResult::Failed) << "never over a file";
    EXPECT_EQ(LinkNoReplace(dir.File("missing"), dir.File("other")), LinkResult::Failed);
    FilesRefuseLinks(true);
    EXPECT_EQ(LinkNoReplace(player, dir.File("third")), LinkResult::Unsupported);
    FilesRefuseLinks(false);
    EXPECT_EQ(FileSize(dir.File("third")), -1);

    EXPECT_FALSE(RenameReplacing(dir.File("missing"), player));
    FilesFailRenamesFrom(dir.File("new"));
    EXPECT_FALSE(RenameReplacing(dir.File("new"), player));
    FilesFailRenamesFrom("");
    ASSERT_TRUE(RenameReplacing(dir.File("new"), player));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0)
        << "replaced while the program still ran";
    EXPECT_EQ(Contents(player), "new");
    EXPECT_EQ(FileSize(old), FileSize(ProgramFolder() + "started_program.exe"));
    EXPECT_EQ(FileSize(dir.File("new")), -1);
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The read-only attribute holds for every user: a plain delete leaves the
// file, the forced one clears the attribute and deletes it.
TEST(FilesWin32, ReadOnlyFileNeedsTheForcedDelete) {
    TempDir dir;
    const std::string path = dir.File("locked");
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    ASSERT_TRUE(SetFileAttributesW(Utf8ToUtf16(path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(FileIsWritable(path));
    EXPECT_FALSE(WriteWholeFile(path, "y"));
    EXPECT_FALSE(RemoveFile(path));
    EXPECT_EQ(Contents(path), "x");
    EXPECT_TRUE(ForceRemoveFile(path));
    EXPECT_EQ(FileSize(path), -1);
    EXPECT_FALSE(ForceRemoveFile(path));

    ASSERT_TRUE(WriteWholeFile(path, "x"));
    EXPECT_TRUE(FileIsWritable(path));
    EXPECT_TRUE(MakeExecutable(path)) << "nothing to change, and no failure";
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(RemoveFile(path));
    EXPECT_FALSE(FileIsWritable(path));
    EXPECT_FALSE(MakeExecutable(path));
    EXPECT_FALSE(FileIsWritable(dir.Path)) << "a folder is no writable file";
}

TEST(FilesWin32, FolderIsWritableLeavesNothingBehind) {
    TempDir dir;
    EXPECT_TRUE(FolderIsWritable(dir.Path));
    EXPECT_TRUE(FolderIsWritable(dir.Path + "/"));
    EXPECT_TRUE(dir.Names().empty());
    EXPECT_FALSE(FolderIsWritable(dir.File("missing")));
    ASSERT_TRUE(WriteWholeFile(dir.File("file"), ""));
    EXPECT_FALSE(FolderIsWritable(dir.File("file")));
    EXPECT_FALSE(FolderIsWritable(""));
}

// A link is a reparse point. Nothing is written through one: a plain write
// refuses it, and the atomic save follows only a link of the user's own to
// a file of theirs. Wine may report a link made and make none; then there is
// nothing to test.
TEST(FilesWin32, NothingIsWrittenThroughALink) {
    TempDir dir;
    const std::string target = dir.File("elsewhere"), link = dir.File("user_radio.rqt");
    ASSERT_TRUE(WriteWholeFile(target, "theirs"));
    CreateSymbolicLinkW(Utf8ToUtf16(link).c_str(), Utf8ToUtf16(target).c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD attributes = Attributes(link);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the system made no symbolic link here (wine may report one made and "
                        "make none)";
    EXPECT_FALSE(WriteWholeFile(link, "mine"));
    EXPECT_EQ(Contents(target), "theirs");

    std::string resolved, reason;
    if (ResolveOwnLink(link, &resolved, &reason)) {
        // The user's own link to their own file: the save goes to the file
        // and the link stays a link.
        EXPECT_EQ(FileSize(resolved), 6);
        EXPECT_TRUE(ReplaceFileAtomically(link, "mine", &reason)) << reason;
        EXPECT_EQ(Contents(target), "mine");
        EXPECT_TRUE(Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT);
    } else {
        EXPECT_FALSE(reason.empty());
        EXPECT_FALSE(ReplaceFileAtomically(link, "mine"));
        EXPECT_EQ(Contents(target), "theirs");
    }
    // A link that leads nowhere is never followed, nor written through.
    ASSERT_TRUE(ForceRemoveFile(target));
    EXPECT_FALSE(ResolveOwnLink(link, &resolved, &reason));
    EXPECT_FALSE(ReplaceFileAtomically(link, "mine"));
    EXPECT_FALSE(WriteWholeFile(link, "mine"));
    EXPECT_EQ(FileSize(target), -1);
    // A plain delete takes the link itself.
    EXPECT_TRUE(RemoveFile(link));
    EXPECT_TRUE(dir.Names().empty());
}

// Only a name that is not there is Missing; whatever else can't be looked
// at is Unreadable and never taken for a missing file.
TEST(FilesWin32, LookAtPathTellsMissingFromUnreadable) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("f"), "x"));
    std::string reason;
    EXPECT_EQ(LookAtPath(dir.File("f")), PathKind::File);
    EXPECT_EQ(LookAtPath(dir.Path), PathKind::Folder);
    // A device is no file, and it is there (wine lets no one look at it).
    EXPECT_NE(LookAtPath("NUL"), PathKind::File);
    EXPECT_NE(LookAtPath("NUL"), PathKind::Missing);
    EXPECT_EQ(LookAtPath(dir.File("none"), &reason), PathKind::Missing);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(LookAtPath(dir.File("none/deeper")), PathKind::Missing);
    EXPECT_EQ(LookAtPath(dir.File("f\xFF")), PathKind::Unreadable);
    EXPECT_EQ(LookAtPath(dir.File("f") + std::string("\0", 1)), PathKind::Unreadable);
    // A file held open without sharing is still there.
    HANDLE held = CreateFileW(Utf8ToUtf16(dir.File("f")).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_NE(LookAtPath(dir.File("f")), PathKind::Missing);
    EXPECT_NE(FileSize(dir.File("f")), -1);
    CloseHandle(held);
}

// A new file is made only where nothing of that name is, and left whole or
// not at all.
TEST(FilesWin32, WriteNewFileNeverReplacesAnything) {
    TempDir dir;
    std::string reason;
    ASSERT_TRUE(WriteNewFile(dir.File("velnorupd.exe"), "MZ program", true, &reason)) << reason;
    EXPECT_EQ(Contents(dir.File("velnorupd.exe")), "MZ program");
    EXPECT_TRUE(FileIsWritable(dir.File("velnorupd.exe")));
    EXPECT_FALSE(WriteNewFile(dir.File("velnorupd.exe"), "other", false, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(Contents(dir.File("velnorupd.exe")), "MZ program");
    EXPECT_FALSE(WriteNewFile(dir.Path, "x", false));
    EXPECT_FALSE(WriteNewFile(dir.File("no folder/f"), "x", false));
    EXPECT_FALSE(WriteNewFile("", "x", false));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"velnorupd.exe"});
}

// Read block by block from one open file, whose identity is the name's;
// anything but a regular file is refused.
TEST(FilesWin32, OpenForReadingReadsBlocksOfARegularFile) {
    TempDir dir;
    const std::string text(100000, 'r');
    ASSERT_TRUE(WriteWholeFile(dir.File("release"), text));
    struct OpenFile file;  // <windows.h> has a function of that name
    std::string reason;
    ASSERT_TRUE(OpenForReading(dir.File("release"), &file, &reason)) << reason;
    FileIdentity opened, named;
    ASSERT_TRUE(IdentityOfOpenFile(file, &opened));
    ASSERT_TRUE(IdentityOfPath(dir.File("release"), &named));
    EXPECT_EQ(opened, named);
    std::string read;
    unsigned char buffer[4096];
    long got;
    while ((got = ReadBlock(file, buffer, sizeof buffer)) > 0)
        read.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(read, text);
    // Held open, the name still moves, as the updater's swap needs; no
    // writer gets in meanwhile.
    EXPECT_FALSE(WriteWholeFile(dir.File("release"), "changed"));
    EXPECT_TRUE(RenameNoReplace(dir.File("release"), dir.File("moved")));
    ASSERT_TRUE(IdentityOfPath(dir.File("moved"), &named));
    EXPECT_EQ(opened, named);
    CloseFile(&file);
    CloseFile(&file);  // closing twice is harmless
    EXPECT_EQ(ReadBlock(file, buffer, sizeof buffer), -1);
    EXPECT_FALSE(IdentityOfOpenFile(file, &opened));

    ASSERT_TRUE(WriteWholeFile(dir.File("other"), "x"));
    FileIdentity other;
    ASSERT_TRUE(IdentityOfPath(dir.File("other"), &other));
    EXPECT_NE(other, named);
    EXPECT_FALSE(IdentityOfPath(dir.File("none"), &other));
    EXPECT_FALSE(OpenForReading(dir.Path, &file, &reason));
    EXPECT_FALSE(OpenForReading("NUL", &file, &reason));
    EXPECT_FALSE(OpenForReading(dir.File("none"), &file, &reason));
    EXPECT_EQ(file.Handle, -1);
}

// A stamp names this process as long as it runs; one of an ended process,
// or of the same id with another start, is no longer alive.
TEST(ProcessWin32, ProcessStampsTellRunningFromEnded) {
    const std::string stamp = ProcessStamp();
    EXPECT_EQ(stamp, ProcessStamp());
    ASSERT_NE(stamp.find('.'), std::string::npos);
    EXPECT_TRUE(ProcessStampAlive(stamp));
    const std::string id = stamp.substr(0, stamp.find('.'));
    EXPECT_FALSE(ProcessStampAlive(id + ".1")) << "the same id, another start";
    // Ids are multiples of 4 on Windows: an odd one never names a process.
    EXPECT_FALSE(ProcessStampAlive("4294967293.5"));
    for (const char* notOurs : {"", "12", ".5", "5.", "a.b", "1.2.3"})
        EXPECT_TRUE(ProcessStampAlive(notOurs)) << notOurs << ": can't be told";
}

// Temporary files of a save that an ended process left go; a running
// writer's, other files and links stay.
TEST(FilesWin32, RemoveStaleTemporaryFilesTakesOnlyEndedWriters) {
    TempDir dir;
    const std::string path = dir.File("user_radio.rqt");
    const std::string id = ProcessStamp().substr(0, ProcessStamp().find('.'));
    ASSERT_TRUE(WriteWholeFile(path, "settings"));
    ASSERT_TRUE(WriteWholeFile(path + ".tmp" + ProcessStamp() + "-0", "running"));
    ASSERT_TRUE(WriteWholeFile(path + ".tmp" + id + ".1-0", "ended"));
    ASSERT_TRUE(WriteWholeFile(path + ".tmp4294967293.5-3", "ended"));
    ASSERT_TRUE(WriteWholeFile(path + ".tmpnotes", "not ours"));
    ASSERT_TRUE(WriteWholeFile(dir.File("other.tmp" + id + ".1-0"), "another file's"));
    EXPECT_EQ(RemoveStaleTemporaryFiles(path), 2);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"other.tmp" + id + ".1-0", "user_radio.rqt",
                                                     "user_radio.rqt.tmp" + ProcessStamp() + "-0",
                                                     "user_radio.rqt.tmpnotes"}));
    EXPECT_EQ(RemoveStaleTemporaryFiles(path), 0);
}

// A folder of the user's own, as the temporary folder in the user's profile
// is, is private; a folder whose access list lets every user add files (as
// folders made under C:\ do) is not. Wine may keep no access lists; then
// only the first half can be seen.
TEST(FilesWin32, FolderIsPrivateOnlyWithoutOthersWriteRights) {
    TempDir dir;
    EXPECT_FALSE(FolderIsPrivate(dir.File("missing")));
    ASSERT_TRUE(WriteWholeFile(dir.File("file"), ""));
    EXPECT_FALSE(FolderIsPrivate(dir.File("file")));
    ASSERT_TRUE(CreateDirectoryW(Utf8ToUtf16(dir.File("shared")).c_str(), nullptr));
    EXPECT_TRUE(FolderIsPrivate(dir.File("shared")));

    // Give every authenticated user the right to add files.
    const std::wstring shared = Utf8ToUtf16(dir.File("shared"));
    unsigned char users[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof users;
    ASSERT_TRUE(CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, users, &size));
    PACL old = nullptr, widened = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(shared.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &old, nullptr, &descriptor),
              ERROR_SUCCESS);
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = FILE_ADD_FILE;
    access.grfAccessMode = GRANT_ACCESS;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(users);
    ASSERT_EQ(SetEntriesInAclW(1, &access, old, &widened), ERROR_SUCCESS);
    DWORD set =
        SetNamedSecurityInfoW(const_cast<LPWSTR>(shared.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, widened, nullptr);
    LocalFree(widened);
    LocalFree(descriptor);
    PACL now = nullptr;
    descriptor = nullptr;
    bool kept =
        set == ERROR_SUCCESS &&
        GetNamedSecurityInfoW(shared.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &now, nullptr, &descriptor) == ERROR_SUCCESS &&
        now != nullptr && now->AceCount > (old ? old->AceCount : 0);
    LocalFree(descriptor);
    if (!kept)
        GTEST_SKIP() << "the system kept no access list for the folder (wine may not)";
    EXPECT_FALSE(FolderIsPrivate(dir.File("shared")));
}

TEST(ProcessWin32, ProgramFolderAndEnvironment) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.find('\\'), std::string::npos);
    EXPECT_GT(FileSize(folder + "foundation_tests.exe"), 0);

    ASSERT_TRUE(SetEnvironmentVariableW(L"VV_TEST_VALUE", L"caf\u00E9"));
    EXPECT_EQ(EnvironmentValue("VV_TEST_VALUE"), std::optional<std::string>("caf\xC3\xA9"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VV_TEST_VALUE", L""));
    EXPECT_EQ(EnvironmentValue("VV_TEST_VALUE"), std::optional<std::string>(""));
    ASSERT_TRUE(SetEnvironmentVariableW(L"VV_TEST_VALUE", nullptr));
    EXPECT_EQ(EnvironmentValue("VV_TEST_VALUE"), std::nullopt);
}

// The updater and the player start each other by full name, with no
// arguments, in the current folder, which both rely on.
TEST(ProcessWin32, StartDetachedRunsTheProgramInTheCurrentFolder) {
    KeepWorkingFolder keep;
    TempDir dir;
    const std::string program = ProgramFolder() + "started_program.exe";
    ASSERT_GT(FileSize(program), 0);
    EXPECT_EQ(StartDetached(dir.File("missing.exe")), -1);
    ASSERT_TRUE(WriteWholeFile(dir.File("not a program.exe"), "text"));
    EXPECT_EQ(StartDetached(dir.File("not a program.exe")), -1);

    ASSERT_TRUE(SetCurrentDirectoryW(Utf8ToUtf16(dir.Path).c_str()));
    EXPECT_GT(StartDetached(program), 0);
    std::string report;
    ASSERT_TRUE(vvtest::WaitUntil(vvtest::Seconds(30), [&] {
        return FileSize(dir.File("started.txt")) > 0 &&
               ReadWholeFile(dir.File("started.txt"), &report);
    }));
    std::wstring text(reinterpret_cast<const wchar_t*>(report.data()), report.size() / 2);
    std::wstring expected = Utf8ToUtf16(program);
    for (wchar_t& c : expected) {
        if (c == L'/')
            c = L'\\';
    }
    std::wstring folder = Utf8ToUtf16(dir.Path);
    for (wchar_t& c : folder) {
        if (c == L'/')
            c = L'\\';
    }
    EXPECT_EQ(Utf16ToUtf8(text), Utf16ToUtf8(L"\"" + expected + L"\"\n" + folder));
    // Give the child time to end before its folder goes.
    vvtest::WaitUntil(vvtest::Seconds(5), [&] { return RemoveFile(dir.File("started.txt")); });
}

// The engine library is loaded by full name only: a bare name would be
// looked for in the current folder and the search path.
TEST(LibraryWin32, LoadsByFullNameOnly) {
    std::string why;
    EXPECT_EQ(OpenLibrary("fmodex.dll", &why), nullptr);
    EXPECT_NE(why.find("not a full path"), std::string::npos) << why;
    EXPECT_EQ(OpenLibrary("./fmodex.dll", &why), nullptr);
    why.clear();
    TempDir dir;
    EXPECT_EQ(OpenLibrary(dir.File("fmodex.dll"), &why), nullptr);
    EXPECT_FALSE(why.empty());

    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    void* library = OpenLibrary(Utf16ToUtf8(system) + "/kernel32.dll", &why);
    ASSERT_NE(library, nullptr) << why;
    EXPECT_NE(LibrarySymbol(library, "GetTickCount"), nullptr);
    EXPECT_EQ(LibrarySymbol(library, "FMOD_System_Create"), nullptr);
    CloseLibrary(library);
}

}  // namespace
