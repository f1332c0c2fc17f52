// Binding the engine library at run time: missing file, missing function,
// a full bind driven through the bound pointers, and unbinding.
#include "audio/engine_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_engine.h"

namespace {

// Drives BindEngine with a path to a missing, incomplete, older or complete library and checks
// what it leaves in Engine, the one global table that the tests share. AllEmpty compares the
// library handle and the function pointers with null, so a pointer added to the table must be
// added here too, or a leftover goes unnoticed. After a successful bind, Bound wraps the same
// handle, which lets a test script the fake and read its log while calls go through Engine. The
// fixture unbinds after each test.
bool AllEmpty() {
    return Engine.Library == nullptr && Engine.System_Create == nullptr &&
           Engine.System_Init == nullptr && Engine.System_CreateVovavi == nullptr &&
           Engine.System_PlaySound == nullptr && Engine.Channel_SetVolume == nullptr &&
           Engine.Channel_Stop == nullptr && Engine.System_Release == nullptr &&
           Engine.Sound_GetNumTags == nullptr && Engine.Sound_GetTag == nullptr &&
           Engine.Sound_Release == nullptr && Engine.Sound_GetOpenState == nullptr;
}

// The fake engine the binding holds, scripted on the binding's own handle.
vvtest::FakeEngine Bound() {
    return vvtest::FakeEngine(Engine.Library);
}

// Engine outlives a test, so a library left bound would leak into the next one. TearDown runs even
// when an ASSERT has ended the test body early.
class EngineBinding : public ::testing::Test {
protected:
    void TearDown() override { UnbindEngine(); }
};

TEST_F(EngineBinding, MissingFileIsNamedAndLeavesEngineEmpty) {
    std::string error;
    const std::string path = std::string(FAKE_ENGINE_PATH) + ".absent";
    EXPECT_FALSE(BindEngine(path, &error));
    EXPECT_TRUE(AllEmpty());
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
}

TEST_F(EngineBinding, MissingFunctionIsNamedAndLibraryUnloaded) {
    std::string error;
    EXPECT_FALSE(BindEngine(FAKE_ENGINE_INCOMPLETE_PATH, &error));
    EXPECT_TRUE(AllEmpty());
    EXPECT_NE(error.find("FMOD_Sound_GetTag"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // RTLD_NOLOAD finds the library only if something still holds it.
    void* still = dlopen(FAKE_ENGINE_INCOMPLETE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    // A successful dlopen adds a reference even with RTLD_NOLOAD, so it has to be given back.
    if (still)
        dlclose(still);
}

TEST_F(EngineBinding, FullBindReachesTheLibraryAndUnbindEmpties) {
    std::string error = "untouched";
    ASSERT_TRUE(BindEngine(FAKE_ENGINE_PATH, &error));
    EXPECT_NE(Engine.Sound_Release, nullptr);
    EXPECT_TRUE(OpensWithoutWaiting());
    // The log is compared as a whole further down, so the reset has to come before the first
    // engine call.
    Bound().Reset();

    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    FMOD_CHANNEL* channel = nullptr;
    ASSERT_EQ(Engine.System_Create(&system), FMOD_OK);
    Engine.System_Init(system, 2, FMOD_INIT_NORMAL, nullptr);
    ASSERT_EQ(Engine.System_CreateVovavi(system, "http://127.0.0.1/x.mp3", FMOD_CREATEVOVAVI,
                                         nullptr, &sound),
              FMOD_OK);
    Engine.System_PlaySound(system, 1, sound, 0, &channel);
    // 0.75 is exact in binary (1/2 + 1/4), so the log's text for it carries no rounding.
    Engine.Channel_SetVolume(channel, 0.75f);
    Engine.Channel_Stop(channel);
    Engine.System_Release(system);
    // Read the log before unbinding: Bound needs the handle that UnbindEngine clears.
    EXPECT_EQ(
        Bound().Log(),
        "Create;Init;CreateVovavi(http://127.0.0.1/x.mp3);PlaySound;SetVolume(0.75);Stop;Release");

    UnbindEngine();
    EXPECT_TRUE(AllEmpty());
    UnbindEngine();  // twice is harmless
    EXPECT_TRUE(AllEmpty());
}

// A release replaces only the player: an engine from before the open
// state binds all the same, and the player knows to open blocking.
TEST_F(EngineBinding, AnEngineWithoutOpenStateBindsForBlockingOpens) {
    std::string error;
    ASSERT_TRUE(BindEngine(FAKE_ENGINE_BLOCKING_PATH, &error)) << error;
    // This is the one function whose absence is accepted; without Sound_GetTag, as tested above,
    // the bind fails. Callers must therefore check this pointer, or ask OpensWithoutWaiting,
    // before using it.
    EXPECT_EQ(Engine.Sound_GetOpenState, nullptr);
    EXPECT_NE(Engine.Sound_GetTag, nullptr);
    EXPECT_FALSE(OpensWithoutWaiting());
    const std::string notice = BlockingOpenNotice(FAKE_ENGINE_BLOCKING_PATH);
    EXPECT_NE(notice.find(FAKE_ENGINE_BLOCKING_PATH), std::string::npos) << notice;
    EXPECT_NE(notice.find("FMOD_Sound_GetOpenState"), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos) << notice;
}

TEST_F(EngineBinding, RebindAfterFailureAndAfterUnbind) {
    std::string error;
    ASSERT_TRUE(BindEngine(FAKE_ENGINE_PATH, &error));
    // A failed bind over a bound library leaves nothing half-bound.
    EXPECT_FALSE(BindEngine(FAKE_ENGINE_INCOMPLETE_PATH, &error));
    // The library that was bound first is gone as well: a failed bind does not fall back to it.
    EXPECT_TRUE(AllEmpty());
    ASSERT_TRUE(BindEngine(FAKE_ENGINE_PATH, &error));
    EXPECT_NE(Engine.Sound_GetTag, nullptr);
}

TEST_F(EngineBinding, FailedOpenGivesNullSoundAndPlayStartsNothing) {
    std::string error;
    ASSERT_TRUE(BindEngine(FAKE_ENGINE_PATH, &error));
    Bound().Reset();
    Bound().SetOpenResult(FMOD_ERR_NET_CONNECT);
    FMOD_SYSTEM* system = nullptr;
    // Starts as a non-null address that is never dereferenced, so the null found later proves that
    // the failed open wrote it.
    FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(&error);
    FMOD_CHANNEL* channel = nullptr;
    Engine.System_Create(&system);
    EXPECT_EQ(Engine.System_CreateVovavi(system, "error", FMOD_CREATEVOVAVI, nullptr, &sound),
              FMOD_ERR_NET_CONNECT);
    EXPECT_EQ(sound, nullptr);
    // Passes on the null sound as it came from the failed open; the fake must then count nothing
    // as playing.
    Engine.System_PlaySound(system, 1, sound, 0, &channel);
    EXPECT_EQ(Bound().Playing(), 0);
    Engine.Channel_Stop(channel);
}

}  // namespace
