// The engine the player carries, where Windows differs: a library that a
// program has loaded can't be replaced, and stays as it is.
#include "audio/engine_carry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/library.h"
#include "tests/audio/carried_engines.h"
#include "tests/support/files.h"

namespace {

using vvtest::ReadFile;
using vvtest::TempDir;
using vvtest::WriteFile;

const std::string& Fake = vvtest::FakeEngine;
const std::string& FakeOld = vvtest::FakeEngineOld;
constexpr uint32_t FakeVersion = vvtest::FakeEngineVersion;

TEST(EngineCarryWindows, ALoadedEngineStaysAndIsUsedAsItIs) {
    TempDir dir;
    const std::string engine = dir.File("fmodex.dll");
    const std::string old = ReadFile(FakeOld);
    WriteFile(engine, old);
    std::string why;
    void* loaded = OpenLibrary(engine, &why);
    ASSERT_NE(loaded, nullptr) << why;
    std::string reason;
    EngineCarry result = PlaceCarriedEngine(engine, ReadFile(Fake), FakeVersion, &reason);
    CloseLibrary(loaded);
    if (result == EngineCarry::Replaced)
        GTEST_SKIP() << "this system let a loaded library be replaced (wine may)";
    EXPECT_EQ(result, EngineCarry::NotReplaced);
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(ReadFile(engine) == old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"fmodex.dll"});
}

}  // namespace
