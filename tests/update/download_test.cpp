// The asynchronous download into a file, on every platform (the POSIX file
// calls of the update path are in linux/download_test.cpp).
#include "platform/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/http.h"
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
}

// The abort ends a transfer whose server has gone quiet at once, not when a
// time limit runs out: the stall limit here is far away.
TEST_F(Download, CountsBytesWhileRunningAndAnAbortEndsAStalledTransfer) {
    Http.StallSeconds = 600;
    HoldingServer holding("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                          std::string(3000, 'b'));
    int handle = StartDownload(holding.Url("/lastlite.bak"), target);
    ASSERT_GT(handle, 0);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (DownloadProgress(handle) != 3000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(DownloadProgress(handle), 3000);
    AbortDownload(handle);
    // A bound for the abort, not a speed figure: about a second at most.
    EXPECT_EQ(WaitForOutcome(handle, 2s), DownloadAborted);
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

// The release's size cap: an announced length over it fails before the
// body is taken, a body without one is stopped by the running count; the
// partial file goes either way.
TEST_F(Download, ASizeCapFailsTransfersThatAnnounceOrSendMore) {
    LoopbackServer server(
        [](const std::string& request, bool*) -> std::string {
            std::string path = RequestPath(request);
            if (path == "/endless")
                return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            return HttpResponse("200 OK", std::string(path == "/large" ? 1001 : 1000, 'r'));
        },
        [](const std::string& request, size_t) {
            return RequestPath(request) == "/endless" ? std::string(64 * 1024, 'e') : "";
        });
    struct Case {
        const char* path;
        int64_t cap;  // 0: none
        int64_t outcome;
        int64_t size;  // of the file afterwards, -1: none
    } cases[] = {
        {"/fits", 1000, DownloadFinished, 1000},   {"/large", 1000, DownloadFailed, -1},
        {"/large", 0, DownloadFinished, 1001},     {"/endless", 1000, DownloadFailed, -1},
        {"/endless", 1 << 20, DownloadFailed, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
        int handle = StartDownload(server.Url(c.path), target, c.cap);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(WaitForOutcome(handle), c.outcome);
        EXPECT_EQ(FileSize(target), c.size);
        ReleaseDownload(handle);
    }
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

}  // namespace
