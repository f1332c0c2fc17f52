// The engine the player carries, put in place of an older one beside it:
// the version an engine states in its file against the one its call gives,
// which installed engines go and which stay, and what is left in the folder.
#include "audio/engine_carry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vovavi_engine.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/library_file.h"
#include "tests/audio/carried_engines.h"
#include "tests/support/files.h"
#include "velnor_config.h"

namespace {

using vvtest::ReadFile;
using vvtest::TempDir;
using vvtest::WriteFile;

const std::string BuiltEngine = ENGINE_PATH;
const std::string& Fake = vvtest::FakeEngine;
const std::string& FakeOld = vvtest::FakeEngineOld;
constexpr uint32_t FakeVersion = vvtest::FakeEngineVersion;
const std::string EngineName = VV_ENGINE_LIBRARY_NAME;

// What the library's version call gives once it is loaded; nothing when it
// can't be loaded or has no such call.
std::optional<uint32_t> CalledVersion(const std::string& path) {
    std::string why;
    void* library = OpenLibrary(path, &why);
    if (!library) {
        ADD_FAILURE() << "cannot load " << path << ": " << why;
        return std::nullopt;
    }
    auto call = reinterpret_cast<decltype(&FMOD_Engine_GetVersion)>(
        LibrarySymbol(library, "FMOD_Engine_GetVersion"));
    std::optional<uint32_t> version;
    unsigned int number = 0;
    if (call) {
        if (call(&number) == FMOD_OK)
            version = number;
        EXPECT_EQ(call(nullptr), FMOD_ERR_INVALID_PARAM);
    }
    CloseLibrary(library);
    return version;
}

TEST(EngineVersion, TheFileStatesWhatTheCallGives) {
    // The built engine is of this release: the one the player carries.
    EXPECT_EQ(LibraryFileVersion(BuiltEngine), CarriedEngineVersion);
    EXPECT_EQ(CalledVersion(BuiltEngine), CarriedEngineVersion);
    EXPECT_EQ(CarriedEngineVersion, (1u << 16) | (8u << 8) | 3u) << "1.08.3, as VELNOR_APP_VERSION";
    EXPECT_EQ(LibraryFileVersion(Fake), FakeVersion);
    EXPECT_EQ(CalledVersion(Fake), FakeVersion);
    // An engine from before the call states nothing.
    EXPECT_EQ(LibraryFileVersion(FakeOld), std::nullopt);
    EXPECT_EQ(CalledVersion(FakeOld), std::nullopt);

    // Nothing that is not a library states a version.
    TempDir dir;
    WriteFile(dir.File("text"), "Vovavi\n");
    WriteFile(dir.File("empty"), "");
    WriteFile(dir.File("cut"), ReadFile(BuiltEngine).substr(0, 80));
    for (const std::string& path :
         {dir.File("text"), dir.File("empty"), dir.File("cut"), dir.File("missing"), dir.Path})
        EXPECT_EQ(LibraryFileVersion(path), std::nullopt) << path;
}

TEST(EngineCarry, ReplacesOnlyAnInstalledEngineThatIsOlder) {
    const std::string carried = ReadFile(Fake);
    ASSERT_FALSE(carried.empty());
    struct Row {
        const char* what;
        std::string installed;  // the library beside the player; "" none
        std::string image;      // what the player carries
        uint32_t version;       // its version
        EngineCarry result;
    } rows[] = {
        {"older than the version call", FakeOld, carried, FakeVersion, EngineCarry::Replaced},
        {"an older version", BuiltEngine, carried, FakeVersion, EngineCarry::Replaced},
        {"the same version", Fake, ReadFile(FakeOld), FakeVersion, EngineCarry::Kept},
        {"a newer version", Fake, carried, CarriedEngineVersion, EngineCarry::Kept},
        {"none installed", "", carried, FakeVersion, EngineCarry::Kept},
        {"nothing carried", FakeOld, "", FakeVersion, EngineCarry::Kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string engine = dir.File(EngineName);
        const std::string before = row.installed.empty() ? "" : ReadFile(row.installed);
        if (!row.installed.empty())
            WriteFile(engine, before);
        FileIdentity was{};
        const bool existed = IdentityOfPath(engine, &was);
        std::string reason = "untouched";
        EXPECT_EQ(PlaceCarriedEngine(engine, row.image, row.version, &reason), row.result);
        EXPECT_EQ(reason, "untouched");
        if (row.result == EngineCarry::Replaced) {
            EXPECT_TRUE(ReadFile(engine) == row.image);
            // Then bound: the new library answers with its version.
            EXPECT_EQ(CalledVersion(engine), row.version);
        } else if (existed) {
            FileIdentity now{};
            EXPECT_TRUE(IdentityOfPath(engine, &now) && now == was) << "a new file was made";
            EXPECT_TRUE(ReadFile(engine) == before);
        }
        // Nothing else is left beside it: no temporary file.
        const std::vector<std::string> expected = row.installed.empty()
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{EngineName};
        EXPECT_EQ(dir.Names(), expected);
    }
}

}  // namespace
