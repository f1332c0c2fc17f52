// Running out of memory while the catalogue is downloaded or parsed is a
// failed download, never the end of the program. This test program replaces
// operator new so that allocations from a chosen size on fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/http.h"
#include "player/state.h"
#include "tests/support/loopback.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;

namespace {
// Allocations of at least this many bytes fail, on the test's own thread
// only (the test server goes on as usual).
thread_local size_t FailFrom = SIZE_MAX;

// Every plain form of new and delete is replaced, so that each allocation and
// its release go through the same pair, malloc and free, also under the
// address sanitizer.
void* Allocate(size_t size) noexcept {
    return size >= FailFrom ? nullptr : std::malloc(size != 0 ? size : 1);
}
}  // namespace

void* operator new(size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
// The compiler cannot see that the pair is malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// Lifts the limit again whatever the test does.
struct NoMemoryFrom {
    explicit NoMemoryFrom(size_t size) { FailFrom = size; }
    ~NoMemoryFrom() { FailFrom = SIZE_MAX; }
};

struct AllocationFailure : ::testing::Test {
    void SetUp() override {
        ResetPlayerState();
        ApplyLanguage("US");
        Catalogue.AllStationsList.items = {{"http://old/", "(Old) Station"}};
    }
    void TearDown() override { ResetPlayerState(); }
};

TEST_F(AllocationFailure, InTheDownloadOrTheParseIsAFailedDownload) {
    // Nearly 4 MiB of catalogue: 107000 lines whose records need 7 MiB.
    std::string line = "(Pop) Some station,http://127.0.0.1/s\r\n";
    std::string body;
    for (int i = 0; i < 200000 && body.size() + line.size() <= (size_t{4} << 20); i++)
        body += line;
    LoopbackServer server(
        [&body](const std::string&, bool*) { return HttpResponse("200 OK", body); });
    Catalogue.CatalogueUrl = server.Url(CataloguePath);
    // The body itself cannot be held; then the body can, but not its records.
    for (size_t limit : {size_t{1} << 20, size_t{5} << 20}) {
        bool replaced = true;
        {
            NoMemoryFrom limited(limit);
            EXPECT_NO_THROW(replaced = DownloadCatalogue()) << limit;
        }
        EXPECT_FALSE(replaced) << limit;
        EXPECT_EQ(Shell.DisplayText, Msg.MsgListDownloadFailed) << limit;
        ASSERT_EQ(Catalogue.AllStationsList.items.size(), 1u) << limit;
        EXPECT_EQ(Catalogue.AllStationsList.items[0].name, "(Old) Station");
    }
    // With room enough the same catalogue loads.
    EXPECT_TRUE(DownloadCatalogue());
    EXPECT_EQ(Shell.DisplayText, Msg.MsgListUpdated);
}

}  // namespace
