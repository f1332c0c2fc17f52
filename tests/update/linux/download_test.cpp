// The POSIX side of the update path's platform pieces: a link planted under
// the download's name, starting a program detached, and the file calls of
// the swap.
#include "platform/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::ReadFile;
using vvtest::TempDir;

namespace {

using namespace std::chrono_literals;

// The permission bits with setuid, setgid and sticky, without the file type. A path that cannot be
// read gives 0, which matches none of the modes expected below.
mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(DownloadTarget, ALinkPlantedUnderTheNameIsReplacedNotWrittenThrough) {
    TempDir dir;
    std::string target = dir.File("lastlite.bak");
    LoopbackServer server([](const std::string&, bool*) { return HttpResponse("200 OK", "x"); });
    ASSERT_TRUE(WriteWholeFile(dir.File("victim"), "keep"));
    // The link leads to an existing file, so simply opening the target for writing would follow it
    // and overwrite "keep".
    ASSERT_EQ(symlink(dir.File("victim").c_str(), target.c_str()), 0);
    int handle = StartDownload(server.Url("/x"), target);
    ASSERT_GT(handle, 0);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Negative progress means the transfer has ended, whatever the outcome; the check after the
    // loop tells success from failure or a timeout.
    while (DownloadProgress(handle) >= 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(DownloadProgress(handle), DownloadFinished);
    ReleaseDownload(handle);
    // Reading follows links, so two different contents also show that the target no longer leads
    // to the victim.
    EXPECT_EQ(ReadFile(dir.File("victim")), "keep");
    EXPECT_EQ(ReadFile(target), "x");
}

TEST(StartDetached, RunsTheProgramInTheCurrentFolderWithoutArgumentsInItsOwnSession) {
    TempDir dir;
    std::string old = CurrentDirectory();
    ASSERT_EQ(chdir(dir.Path.c_str()), 0);
    // Field 6 of /proc/PID/stat is the session id, which equals the shell's own pid only in a
    // session leader. The final mv makes "started" appear complete or not at all.
    ASSERT_TRUE(WriteWholeFile(dir.File("program"),
                               "#!/bin/sh\n"
                               "{ pwd; echo \"$#\"; [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && "
                               "echo own session; } > started.tmp\n"
                               "mv started.tmp started\n"));
    ASSERT_TRUE(MakeExecutable(dir.File("program")));
    pid_t pid = StartDetached(dir.File("program"));
    ASSERT_GT(pid, 0);
    int status = -1;
    // Works only because the pid is a direct child of this test; once it returns, the script has
    // finished writing. A failed session check still exits 0 through mv, so the text comparison
    // below has to catch it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir.File("started")), dir.Path + "\n0\nown session\n");

    EXPECT_EQ(StartDetached(dir.File("missing")), -1);
    ASSERT_TRUE(WriteWholeFile(dir.File("plain"), "#!/bin/sh\ntrue\n"));
    EXPECT_EQ(StartDetached(dir.File("plain")), -1) << "without execute permission";
    ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(SwapFiles, ExecutePermissionWritableFolderAndTheRenameSeam) {
    TempDir dir;
    struct {
        // Execute is expected just where read is set: 0640 gains 0110 and becomes 0750, leaving
        // others with nothing.
        mode_t before, after;
    } modes[] = {{0644, 0755}, {0600, 0700}, {0640, 0750}, {0755, 0755}};
    for (auto m : modes) {
        std::string path = dir.File("program");
        ASSERT_TRUE(WriteWholeFile(path, "x"));
        // Unlike a mode given at creation, chmod ignores the umask, so each round starts from
        // exactly the table's mode.
        chmod(path.c_str(), m.before);
        EXPECT_TRUE(MakeExecutable(path));
        EXPECT_EQ(Mode(path), m.after) << std::oct << m.before;
    }
    EXPECT_FALSE(MakeExecutable(dir.File("missing")));

    EXPECT_TRUE(FolderIsWritable(dir.Path + "/"));
    EXPECT_FALSE(FolderIsWritable(dir.File("program")));
    EXPECT_FALSE(FolderIsWritable(""));
    // Root can write here despite 0555, so a trial write alone would not give the expected answer.
    ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0555), 0);
    EXPECT_FALSE(FolderIsWritable(dir.File("locked") + "/")) << "also when running as root";

    ASSERT_TRUE(WriteWholeFile(dir.File("a"), "A"));
    ASSERT_TRUE(WriteWholeFile(dir.File("z"), "Z"));
    FilesFailRenamesFrom(dir.File("a"));
    EXPECT_FALSE(RenameNoReplace(dir.File("a"), dir.File("b")));
    EXPECT_EQ(ReadFile(dir.File("a")), "A");
    // Only the named source fails: "z" still moves, and can take "b" because the refused rename
    // left that name free.
    EXPECT_TRUE(RenameNoReplace(dir.File("z"), dir.File("b")));
    FilesFailRenamesFrom("");
    EXPECT_TRUE(RenameNoReplace(dir.File("a"), dir.File("c")));
    EXPECT_EQ(ReadFile(dir.File("c")), "A");
}

}  // namespace
