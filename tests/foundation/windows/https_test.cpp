// https through WinHTTP under wine, for the GET and the download alike: a
// server whose certificate the trusted test CA signed answers, one whose
// certificate signed itself is refused. Certificate checks stay on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/download.h"
#include "platform/files.h"
#include "platform/http.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/windows/test_ca.h"
#include "tests/support/windows/tls_front.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::RequestPath;
using vvtest::TempDir;

namespace {

using namespace std::chrono_literals;

int64_t WaitForOutcome(int handle) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    int64_t progress = DownloadProgress(handle);
    while (progress >= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        progress = DownloadProgress(handle);
    }
    return progress;
}

TEST(Https, OnlyACertificateOfATrustedCaIsAccepted) {
    if (!vvtest::UnderWine())
        GTEST_SKIP() << "the TLS fronts are host programs run through wine";
    TempDir dir;
    const std::string release(300000, 'r');
    LoopbackServer server([&](const std::string& request, bool*) {
        return RequestPath(request) == "/lastlite.bak" ? HttpResponse("200 OK", release)
                                                       : HttpResponse("200 OK", "A,u\r\n");
    });
    const std::string plain = server.Url("");
    const int backend = std::stoi(plain.substr(plain.rfind(':') + 1));
    vvtest::TlsFronts fronts(dir.Path, backend);
    ASSERT_EQ(fronts.Error, "");
    // Before the first https request: wine's certificate chain checks keep
    // the Root store as they first read it, for the life of the process.
    ASSERT_TRUE(vvtest::TrustTestCa(fronts.CaPem));

    EXPECT_EQ(HttpGet(fronts.TrustedUrl("/radiolist07.rqt")).value_or("nothing"), "A,u\r\n");
    EXPECT_FALSE(HttpGet(fronts.SelfSignedUrl("/radiolist07.rqt")).has_value());

    const std::string target = dir.File("lastlite.bak");
    struct Case {
        std::string url;
        int64_t outcome;
    } cases[] = {
        {fronts.TrustedUrl("/lastlite.bak"), DownloadFinished},
        {fronts.SelfSignedUrl("/lastlite.bak"), DownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        int handle = StartDownload(c.url, target);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(WaitForOutcome(handle), c.outcome);
        EXPECT_EQ(FileSize(target), c.outcome == DownloadFinished ? int64_t(release.size()) : -1);
        ReleaseDownload(handle);
    }
    EXPECT_TRUE(vvtest::ForgetTestCa(fronts.CaPem));
}

}  // namespace
