#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>

#include "loopback_server.h"

namespace {

// Keeps the lowered limits of one test away from the others.
struct HttpTest : ::testing::Test {
    HttpLimits saved = Http;
    void TearDown() override { Http = saved; }
};

LoopbackServer::Handler Routes() {
    return [](const std::string& request, bool* silent) -> std::string {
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
        return HttpResponse("404 Not Found", "<html>not here</html>");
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
    EXPECT_FALSE(HttpGet("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/list").has_value());
    EXPECT_FALSE(HttpGet("not a url").has_value());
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
