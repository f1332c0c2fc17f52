#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::RequestPath;
using vvtest::TempDir;

namespace {

// Keeps the lowered limits of one test away from the others.
struct HttpTest : ::testing::Test {
    HttpLimits saved = Http;
    void TearDown() override { Http = saved; }
};

LoopbackServer::Handler Routes(const std::string& localFile = "/etc/hostname") {
    return [localFile](const std::string& request, bool* silent) -> std::string {
        std::string path = RequestPath(request);
        if (path == "/moved")
            return HttpResponse("302 Found", "", "Location: /list\r\n");
        if (path == "/list")
            return HttpResponse("200 OK", "A,u\r\n");
        if (path == "/empty")
            return HttpResponse("200 OK", "");
        if (path == "/hang") {
            *silent = true;
            return {};
        }
        if (path == "/to-file")
            return HttpResponse("302 Found", "", "Location: file://" + localFile + "\r\n");
        if (path == "/to-ftp") {
            return HttpResponse(
                "302 Found", "",
                "Location: ftp://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/list\r\n");
        }
        if (path == "/loop")
            return HttpResponse("302 Found", "", "Location: /loop\r\n");
        if (path.rfind("/sized/", 0) == 0)
            return HttpResponse("200 OK", std::string(std::stoul(path.substr(7)), 'x'));
        // Gigabytes announced, ten bytes sent, then the connection closes.
        if (path == "/huge")
            return "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n0123456789";
        // No length: the body runs until the client hangs up.
        if (path == "/endless")
            return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        if (path == "/trickle")
            return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        if (path == "/broken")
            return HttpResponse("500 Internal Server Error", "A,u\r\n");
        return HttpResponse("404 Not Found", "<html>not here</html>");
    };
}

// What follows the head of /endless (line feeds, fast) and /trickle (a
// byte every 100 ms: too fast for the stall limit, never done).
LoopbackServer::More Bodies() {
    return [](const std::string& request, size_t) -> std::string {
        std::string path = RequestPath(request);
        if (path == "/endless")
            return std::string(size_t{1} << 20, '\n');
        if (path == "/trickle") {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return "x";
        }
        return {};
    };
}

TEST_F(HttpTest, FollowsRedirectsAndSendsTheUserAgent) {
    LoopbackServer server(Routes());
    std::optional<std::string> body = HttpGet(server.Url("/moved"));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "A,u\r\n");
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RequestPath(requests[1]), "/list");
    for (const std::string& request : requests) {
        EXPECT_NE(request.find(std::string("User-Agent: ") + HttpUserAgent + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(HttpTest, ErrorPageBodyCountsAsContent) {
    LoopbackServer server(Routes());
    EXPECT_EQ(HttpGet(server.Url("/missing")).value_or("nothing"), "<html>not here</html>");
}

TEST_F(HttpTest, NothingOnEmptyBodyOrRefusedConnection) {
    LoopbackServer server(Routes());
    EXPECT_FALSE(HttpGet(server.Url("/empty")).has_value());
    EXPECT_FALSE(
        HttpGet("http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/list").has_value());
    EXPECT_FALSE(HttpGet("not a url").has_value());
}

// A redirect may lead only to http or https, and not in circles: a file or
// ftp address is never read through one.
TEST_F(HttpTest, RedirectsOutOfHttpOrInCirclesFail) {
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("local"), "A,u\r\n"));
    LoopbackServer server(Routes(dir.File("local")));
    for (const char* path : {"/to-file", "/to-ftp", "/loop"})
        EXPECT_FALSE(HttpGet(server.Url(path)).has_value()) << path;
    // The loop is given up after at most 20 redirects.
    EXPECT_LE(server.Requests().size(), 2u + 21u);
}

TEST_F(HttpTest, BodyOverTheCapIsAFailedTransfer) {
    LoopbackServer server(Routes(), Bodies());
    HttpOptions small;
    small.MaxBytes = 1000;
    EXPECT_EQ(HttpGet(server.Url("/sized/1000"), small).value_or("").size(), 1000u);
    struct Case {
        const char* path;
        HttpOptions options;
    } cases[] = {
        {"/sized/1001", small},
        {"/endless", small},
        {"/endless", HttpOptions{}},  // the default cap holds too
        {"/huge", HttpOptions{}},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(HttpGet(server.Url(c.path), c.options, &reason).has_value()) << c.path;
        EXPECT_EQ(reason, "longer than " + std::to_string(c.options.MaxBytes) + " bytes") << c.path;
    }
    HttpOptions versionFile;
    versionFile.MaxBytes = VersionFileMaxBytes;
    EXPECT_FALSE(HttpGet(server.Url("/sized/4097"), versionFile).has_value());
    EXPECT_TRUE(HttpGet(server.Url("/sized/4096"), versionFile).has_value());
}

TEST_F(HttpTest, ErrorStatusFailsOnlyWhenAskedTo) {
    LoopbackServer server(Routes());
    HttpOptions onlySuccess;
    onlySuccess.OnlySuccess = true;
    std::string reason;
    EXPECT_FALSE(HttpGet(server.Url("/missing"), onlySuccess, &reason).has_value());
    EXPECT_EQ(reason, "HTTP 404");
    EXPECT_FALSE(HttpGet(server.Url("/broken"), onlySuccess, &reason).has_value());
    EXPECT_EQ(reason, "HTTP 500");
    EXPECT_EQ(HttpGet(server.Url("/moved"), onlySuccess).value_or(""), "A,u\r\n");
    EXPECT_EQ(HttpGet(server.Url("/broken")).value_or(""), "A,u\r\n");
}

// A server that sends a byte now and then never trips the stall limit; the
// total limit ends the transfer anyway.
TEST_F(HttpTest, TrickleIsAbandonedAfterTheTotalLimit) {
    Http.TotalSeconds = 1;
    LoopbackServer server(Routes(), Bodies());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpGet(server.Url("/trickle")).has_value());
    // A bound for the give-up, not a speed figure: the whole body takes 10000 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(HttpTest, SilentServerIsAbandonedAfterTheStallLimit) {
    Http.ConnectSeconds = 2;
    Http.StallSeconds = 1;
    LoopbackServer server(Routes());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpGet(server.Url("/hang")).has_value());
    // A bound for the give-up, not a speed figure: without limits this never returns.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

}  // namespace
