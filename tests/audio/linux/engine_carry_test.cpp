// The engine the player carries, where Linux has more to get wrong: links
// at the engine's and the temporary file's names, and folders that are not
// the user's alone.
#include "audio/engine_carry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/library_file.h"
#include "tests/audio/carried_engines.h"
#include "tests/support/files.h"

namespace {

using vvtest::ReadFile;
using vvtest::TempDir;
using vvtest::WriteFile;

// Places the fake engine over an old one in temporary folders and checks both the result and what
// is on disk afterwards. One test puts symbolic links in the way and expects the folder's own
// entries to change while the link targets keep their bytes. The other varies the folder's mode
// and expects a refusal that gives a reason and leaves the old engine in place.
const std::string& Fake = vvtest::FakeEngine;
const std::string& FakeOld = vvtest::FakeEngineOld;
constexpr uint32_t FakeVersion = vvtest::FakeEngineVersion;

// lstat looks at the link itself, where stat would follow it; a missing path gives false.
bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(EngineCarryLinux, NeverWritesThroughALink) {
    const std::string carried = ReadFile(Fake);
    TempDir dir, elsewhere;
    const std::string old = ReadFile(FakeOld);
    WriteFile(elsewhere.File("old.so"), old);
    WriteFile(elsewhere.File("other"), "someone's file");
    const std::string engine = dir.File("libfmodex.so");
    // The engine's name and the temporary name both lead elsewhere.
    ASSERT_EQ(symlink(elsewhere.File("old.so").c_str(), engine.c_str()), 0);
    // The suffix has to match the temporary name PlaceCarriedEngine uses, or this link is never in
    // its way.
    ASSERT_EQ(symlink(elsewhere.File("other").c_str(), (engine + ".new").c_str()), 0);

    std::string reason;
    EXPECT_EQ(PlaceCarriedEngine(engine, carried, FakeVersion, &reason), EngineCarry::Replaced)
        << reason;
    // ReadFile follows links, so equal bytes alone would not show that the link was replaced by a
    // real file.
    EXPECT_FALSE(IsLink(engine));
    EXPECT_TRUE(ReadFile(engine) == carried);
    EXPECT_EQ(LibraryFileVersion(engine), FakeVersion);
    EXPECT_TRUE(ReadFile(elsewhere.File("old.so")) == old);
    EXPECT_EQ(ReadFile(elsewhere.File("other")), "someone's file");
    // The planted ".new" link must be gone too, not just left unused.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"libfmodex.so"});
}

TEST(EngineCarryLinux, LeavesTheEngineInAFolderThatIsNotTheUsersAlone) {
    const std::string carried = ReadFile(Fake);
    const std::string old = ReadFile(FakeOld);
    struct Row {
        const char* what;
        mode_t mode;
    } rows[] = {
        {"others may write the folder", 0777},
        {"the group may write it", 0775},
        {"nobody may write it", 0555},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string engine = dir.File("libfmodex.so");
        WriteFile(engine, old);
        // Set after the engine is written, since 0555 would stop an ordinary user from creating
        // it. chmod, unlike mkdir, ignores the umask, so the mode is exactly the row's.
        ASSERT_EQ(chmod(dir.Path.c_str(), row.mode), 0);
        std::string reason;
        EXPECT_EQ(PlaceCarriedEngine(engine, carried, FakeVersion, &reason),
                  EngineCarry::NotReplaced);
        EXPECT_NE(reason.find("folder"), std::string::npos) << reason;
        EXPECT_TRUE(ReadFile(engine) == old);
        // Gives the owner write permission back after the 0555 row; without it an ordinary user
        // can't delete the files in the folder.
        chmod(dir.Path.c_str(), 0755);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"libfmodex.so"});
    }
}

}  // namespace
