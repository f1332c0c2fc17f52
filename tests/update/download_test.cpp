// The platform pieces of the update path: the asynchronous download into a
// file, starting a program detached, and the file calls of the swap.
#include "platform/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/process.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

using vvtest::HoldingServer;
using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::ReadFile;
using vvtest::RequestPath;
using vvtest::TempDir;

namespace {

using namespace std::chrono_literals;

// Polls until the transfer has ended (bounded); its outcome, or the last
// byte count when it did not end in time.
int64_t WaitForOutcome(int handle, std::chrono::seconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int64_t progress = DownloadProgress(handle);
    while (progress >= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        progress = DownloadProgress(handle);
    }
    return progress;
}

mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class Download : public ::testing::Test {
protected:
    void TearDown() override { Http = HttpLimits{}; }
    TempDir dir;
    std::string target = dir.File("lastlite.bak");
};

TEST_F(Download, EndsFinishedOnlyWithTheWholeFileElseRemovesIt) {
    const std::string body(300000, 'p');
    LoopbackServer server([&](const std::string& request, bool*) {
        std::string path = RequestPath(request);
        if (path == "/file")
            return HttpResponse("200 OK", body);
        if (path == "/moved")
            return HttpResponse("302 Found", "", "Location: /file\r\n");
        if (path == "/to-ftp")
            return HttpResponse("302 Found", "", "Location: ftp://127.0.0.1/x\r\n");
        if (path == "/missing")
            return HttpResponse("404 Not Found", "<html>Not Found</html>");
        if (path == "/broken")
            return HttpResponse("500 Internal Server Error", "oops");
        // Announces the whole body but sends half of it, then closes.
        std::string cut = HttpResponse("200 OK", body);
        return cut.substr(0, cut.size() - body.size() / 2);
    });
    struct Case {
        std::string url;
        int64_t outcome;
    } cases[] = {
        {server.Url("/file"), DownloadFinished},
        {server.Url("/moved"), DownloadFinished},
        {server.Url("/missing"), DownloadFailed},
        {server.Url("/broken"), DownloadFailed},
        {server.Url("/cut"), DownloadFailed},
        {server.Url("/to-ftp"), DownloadFailed},
        {"http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/file", DownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(WriteWholeFile(target, "an older download"));
        int handle = StartDownload(c.url, target);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(WaitForOutcome(handle), c.outcome);
        if (c.outcome == DownloadFinished)
            EXPECT_EQ(ReadFile(target), body);
        else
            EXPECT_EQ(FileSize(target), -1) << "the partial file stays";
        ReleaseDownload(handle);
        EXPECT_EQ(DownloadProgress(handle), DownloadFailed) << "a released handle is unknown";
    }
    std::vector<std::string> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find(std::string("User-Agent: ") + HttpUserAgent + "\r\n"),
              std::string::npos);
}

TEST_F(Download, CannotStartWithoutAnHttpUrlOrAFile) {
    LoopbackServer server([](const std::string&, bool*) { return HttpResponse("200 OK", "x"); });
    EXPECT_EQ(StartDownload("ftp://127.0.0.1/x", target), 0);
    EXPECT_EQ(StartDownload("file:///etc/hostname", target), 0);
    EXPECT_EQ(StartDownload("", target), 0);
    EXPECT_EQ(StartDownload(server.Url("/x"), dir.File("no-such-folder/lastlite.bak")), 0);
    EXPECT_EQ(FileSize(target), -1);
    EXPECT_EQ(DownloadProgress(0), DownloadFailed);

    // A link planted under the name is replaced, not written through.
    ASSERT_TRUE(WriteWholeFile(dir.File("victim"), "keep"));
    ASSERT_EQ(symlink(dir.File("victim").c_str(), target.c_str()), 0);
    int handle = StartDownload(server.Url("/x"), target);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(WaitForOutcome(handle), DownloadFinished);
    ReleaseDownload(handle);
    EXPECT_EQ(ReadFile(dir.File("victim")), "keep");
    EXPECT_EQ(ReadFile(target), "x");
}

TEST_F(Download, CountsBytesWhileRunningAndCanBeAborted) {
    HoldingServer holding("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                          std::string(3000, 'b'));
    int handle = StartDownload(holding.Url("/lastlite.bak"), target);
    ASSERT_GT(handle, 0);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (DownloadProgress(handle) != 3000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(DownloadProgress(handle), 3000);
    AbortDownload(handle);
    EXPECT_EQ(WaitForOutcome(handle), DownloadAborted);
    EXPECT_EQ(FileSize(target), -1);
    ReleaseDownload(handle);
}

// A sender that never stops is cut off at the cap, not after it has filled
// the disk; an announced size over the cap fails before the body is read.
TEST_F(Download, StopsAsSoonAsTheTransferPassesTheCap) {
    constexpr int64_t Cap = 1 << 20;
    const std::string chunk(64 * 1024, 'z');
    std::atomic<size_t> sentChunks{0};
    LoopbackServer server(
        [&](const std::string& request, bool*) {
            std::string path = RequestPath(request);
            if (path == "/exact")
                return HttpResponse("200 OK", std::string(Cap, 'e'));
            if (path == "/announced")
                return std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
                       std::to_string(Cap + 1) + "\r\nConnection: close\r\n\r\n";
            // No size announced: the body runs until the connection closes.
            return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        },
        [&](const std::string& request, size_t round) {
            std::string path = RequestPath(request);
            if (path == "/exact" || round > 4096)  // 256 MiB: the test has failed by then
                return std::string();
            sentChunks++;
            return chunk;
        });
    struct {
        const char* path;
        int64_t outcome;
    } cases[] = {
        {"/exact", DownloadFinished},
        {"/announced", DownloadFailed},
        {"/endless", DownloadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sentChunks = 0;
        int handle = StartDownload(server.Url(c.path), target, Cap);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(WaitForOutcome(handle), c.outcome);
        EXPECT_EQ(FileSize(target), c.outcome == DownloadFinished ? Cap : -1);
        ReleaseDownload(handle);
    }
    // What the server got out before the client went: the cap and what
    // the connection's buffers held, far from the 256 MiB it offered.
    EXPECT_LT(sentChunks.load(), 200u);
}

TEST_F(Download, AStalledTransferFailsAfterTheStallLimit) {
    Http.StallSeconds = 1;
    HoldingServer holding("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc");
    int handle = StartDownload(holding.Url("/lastlite.bak"), target);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(WaitForOutcome(handle, 15s), DownloadFailed);
    EXPECT_EQ(FileSize(target), -1);
    ReleaseDownload(handle);
}

TEST(StartDetached, RunsTheProgramInTheCurrentFolderWithoutArgumentsInItsOwnSession) {
    TempDir dir;
    std::string old = CurrentDirectory();
    ASSERT_EQ(chdir(dir.Path.c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(dir.File("program"),
                               "#!/bin/sh\n"
                               "{ pwd; echo \"$#\"; [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && "
                               "echo own session; } > started.tmp\n"
                               "mv started.tmp started\n"));
    ASSERT_TRUE(MakeExecutable(dir.File("program")));
    pid_t pid = StartDetached(dir.File("program"));
    ASSERT_GT(pid, 0);
    int status = -1;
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
        mode_t before, after;
    } modes[] = {{0644, 0755}, {0600, 0700}, {0640, 0750}, {0755, 0755}};
    for (auto m : modes) {
        std::string path = dir.File("program");
        ASSERT_TRUE(WriteWholeFile(path, "x"));
        chmod(path.c_str(), m.before);
        EXPECT_TRUE(MakeExecutable(path));
        EXPECT_EQ(Mode(path), m.after) << std::oct << m.before;
    }
    EXPECT_FALSE(MakeExecutable(dir.File("missing")));

    EXPECT_TRUE(FolderIsWritable(dir.Path + "/"));
    EXPECT_FALSE(FolderIsWritable(dir.File("program")));
    EXPECT_FALSE(FolderIsWritable(""));
    ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0555), 0);
    EXPECT_FALSE(FolderIsWritable(dir.File("locked") + "/")) << "also when running as root";

    ASSERT_TRUE(WriteWholeFile(dir.File("a"), "A"));
    ASSERT_TRUE(WriteWholeFile(dir.File("z"), "Z"));
    FilesFailRenamesFrom(dir.File("a"));
    EXPECT_FALSE(RenameNoReplace(dir.File("a"), dir.File("b")));
    EXPECT_EQ(ReadFile(dir.File("a")), "A");
    EXPECT_TRUE(RenameNoReplace(dir.File("z"), dir.File("b")));
    FilesFailRenamesFrom("");
    EXPECT_TRUE(RenameNoReplace(dir.File("a"), dir.File("c")));
    EXPECT_EQ(ReadFile(dir.File("c")), "A");
}

}  // namespace
