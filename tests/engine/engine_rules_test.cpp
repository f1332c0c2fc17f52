// The engine's parts that need the media framework but no server: errors
// as result codes, and the engine thread's jobs.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/linux/engine_thread.h"
#include "engine/linux/error_rules.h"

namespace {

TEST(ResultOfError, MapsFrameworkErrorsToResults) {
    struct Case {
        GQuark domain;
        int code;
        FMOD_RESULT result;
    };
    // The domain is matched before the code: G_FILE_ERROR_NOENT also means a missing file, yet
    // gives FMOD_ERR_INTERNAL, while GST_RESOURCE_ERROR_NOT_FOUND gives FMOD_ERR_FILE_NOTFOUND.
    const std::vector<Case> cases = {
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, FMOD_ERR_FILE_NOTFOUND},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, FMOD_ERR_NET_CONNECT},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, FMOD_ERR_NET_CONNECT},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED, FMOD_ERR_NET_CONNECT},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SEEK, FMOD_ERR_NET_CONNECT},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, FMOD_ERR_INTERNAL},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, FMOD_ERR_NET_CONNECT},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, FMOD_ERR_FORMAT},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND, FMOD_ERR_FORMAT},
        {GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, FMOD_ERR_FORMAT},
        {GST_CORE_ERROR, GST_CORE_ERROR_FAILED, FMOD_ERR_INTERNAL},
        {GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, FMOD_ERR_INTERNAL},
        {G_FILE_ERROR, G_FILE_ERROR_NOENT, FMOD_ERR_INTERNAL},
    };
    for (const Case& c : cases) {
        // Every row carries the same text, so only domain and code can decide the result. The
        // error stays the test's own and is freed below, which EXPECT_EQ, unlike ASSERT_EQ, still
        // reaches after a mismatch.
        GError* error = g_error_new_literal(c.domain, c.code, "x");
        EXPECT_EQ(ResultOfError(error), c.result) << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(error);
    }
    // With no error to read, the result is the general internal one.
    EXPECT_EQ(ResultOfError(nullptr), FMOD_ERR_INTERNAL);
}

TEST(EngineThread, JobsRunThereAndAThrowingJobStillWakesItsCaller) {
    EngineThread engine;
    StartEngineThread(&engine, nullptr);
    // Both locals are written by the job and read here without a lock, which holds only because
    // RunOnEngine returns after the job has ended.
    std::thread::id ranOn;
    bool nested = false;
    RunOnEngine(engine, [&] {
        ranOn = std::this_thread::get_id();
        // A job asking for more engine work runs it at once, not queued behind itself.
        RunOnEngine(engine, [&] { nested = true; });
    });
    // A default id differs from this thread's too, so it is nested, checked next, that proves the
    // job ran.
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(nested);

    EXPECT_THROW(RunOnEngine(engine, [] { throw std::runtime_error("job failed"); }),
                 std::runtime_error);
    // An int has no std::exception base: a handler for that type alone would miss it, and an
    // exception leaving a thread's function ends the process.
    EXPECT_THROW(RunOnEngine(engine, [] { throw 7; }), int);
    EXPECT_THROW(RunOnEngine(engine, [] { throw std::bad_alloc(); }), std::bad_alloc);

    // The thread survived and still takes work.
    bool after = false;
    RunOnEngine(engine, [&] { after = true; });
    EXPECT_TRUE(after);
    StopEngineThread(&engine);
    EXPECT_EQ(engine.Context, nullptr);
}

}  // namespace
