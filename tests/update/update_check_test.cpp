// The player's update step on the real Qt layer (headless): the version
// check, the written updater, the leftovers, the offer and its answers.
#include "update/update_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "audio/audio_state.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/gui_test_drive.h"
#include "player/startup.h"
#include "player/state.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/update/release_server.h"
#include "velnor_config.h"

using vvtest::HttpResponse;
using vvtest::ReadFile;
using vvtest::TempDir;

namespace {

using namespace std::chrono_literals;

mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class UpdateStep : public ::testing::Test {
protected:
    void SetUp() override {
        if (!UpdateCheckEnabled())
            GTEST_SKIP() << "this build has no update key or is packaged";
        ASSERT_TRUE(GuiInit());
        oldDir = CurrentDirectory();
        ASSERT_EQ(chdir(dir.Path.c_str()), 0);
        Update = UpdateState{};
        ApplyLanguage("US");
    }
    void TearDown() override {
        GuiShutdown();
        if (!oldDir.empty())
            (void)chdir(oldDir.c_str());
        chmod(dir.Path.c_str(), 0755);
    }
    std::string Dir() const { return dir.Path + "/"; }
    std::string Updater() const { return dir.File(UpdaterFileName); }

    TempDir dir;
    std::string oldDir;
    ReleaseServer server;
};

TEST_F(UpdateStep, OffersOnlyANewerVersionAndThenWritesTheBuiltUpdater) {
    std::string built = ReadFile(UPDATER_PATH);
    ASSERT_GT(built.size(), 1000u);
    struct Case {
        std::string response;
        int offered;
    } cases[] = {
        {HttpResponse("200 OK", "1.08.4\r\n"), 1},
        {HttpResponse("200 OK", "1.10.0"), 1},
        {HttpResponse("200 OK", "1.08.10\n"), 1},
        {HttpResponse("200 OK", std::string(AppVersionText) + "\r\n"), 0},
        {HttpResponse("200 OK", "1.8.3"), 0},
        {HttpResponse("200 OK", "1.08.2"), 0},
        {HttpResponse("404 Not Found", "<html><body>Not Found</body></html>"), 0},
        {HttpResponse("200 OK", ""), 0},  // an empty file names no version either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        server.Answer(VersionFilePath, c.response);
        ASSERT_TRUE(WriteWholeFile(Updater(), "a stale updater"));
        EXPECT_EQ(CheckForUpdate(Dir(), server.Address()), c.offered);
        if (c.offered) {
            // Byte for byte the built one, the user's alone, and it can be started.
            EXPECT_TRUE(ReadFile(Updater()) == built);
            EXPECT_EQ(Mode(Updater()), 0700u);
        } else {
            EXPECT_EQ(FileSize(Updater()), -1) << "the stale updater stays";
        }
    }

    // A read-only stale updater survives the plain deletion; an unreachable
    // server, or a version file too large to be one (a failed transfer),
    // touches nothing.
    server.Answer(VersionFilePath, HttpResponse("200 OK", AppVersionText));
    ASSERT_TRUE(WriteWholeFile(Updater(), "a stale updater"));
    chmod(Updater().c_str(), 0444);
    EXPECT_EQ(CheckForUpdate(Dir(), server.Address()), 0);
    EXPECT_EQ(ReadFile(Updater()), "a stale updater");
    chmod(Updater().c_str(), 0644);
    EXPECT_EQ(CheckForUpdate(Dir(), "http://127.0.0.1:" + std::to_string(vvtest::FreePort())), 0);
    EXPECT_EQ(ReadFile(Updater()), "a stale updater");
    server.Answer(VersionFilePath, HttpResponse("200 OK", "1.08.4" + std::string(5000, ' ')));
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckForUpdate(Dir(), server.Address()), 0);
    // The failure's reason, for a report.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "version not checked at " + server.Address() + VersionFilePath +
                  ": longer than 4096 bytes\n");
    EXPECT_EQ(ReadFile(Updater()), "a stale updater");
}

// One server offers both platforms: Windows releases at its root, Linux
// ones under "/linux". A newer version of the other platform is not ours.
TEST_F(UpdateStep, ReadsOnlyItsOwnPlatformsTree) {
    const bool windows = std::string_view(ReleasePlatform) == "windows-x86_64";
    const std::string folder = windows ? "" : "/linux";
    const std::string other = windows ? "/linux" : "";
    EXPECT_EQ(std::string(VersionFilePath), folder + "/lastlite.rqt");
    EXPECT_EQ(std::string(ReleaseFilePath), folder + "/lastlite.bak");
    EXPECT_EQ(std::string(SignatureFilePath), folder + "/lastlite.bak.sig");

    server.Answer(other + "/lastlite.rqt", HttpResponse("200 OK", "1.08.4\r\n"));
    server.Answer(folder + "/lastlite.rqt", HttpResponse("200 OK", std::string(AppVersionText)));
    EXPECT_EQ(CheckForUpdate(Dir(), server.Address()), 0);
    EXPECT_FALSE(server.Asked(other + "/lastlite.rqt"));
    EXPECT_EQ(FileSize(Updater()), -1);
}

TEST_F(UpdateStep, RemovesOnlyTheTwoLeftoversEvenWhenReadOnly) {
    const char* ours[] = {"VELNOR_VOVAVI_VEDIRavod.exe.old", "lastlite.bak", "last.bak.txt",
                          "VELNOR_VOVAVI_VEDIRavod.exe"};
    for (const char* name : ours)
        ASSERT_TRUE(WriteWholeFile(dir.File(name), name));
    ASSERT_TRUE(WriteWholeFile(dir.File("VELNOR_VOVAVI_RADIO.exe.old"), "old"));
    ASSERT_TRUE(WriteWholeFile(dir.File("last.bak"), "bak"));
    chmod(dir.File("VELNOR_VOVAVI_RADIO.exe.old").c_str(), 0444);
    chmod(dir.File("last.bak").c_str(), 0444);
    RemoveUpdateLeftovers(Dir());
    EXPECT_EQ(FileSize(dir.File("VELNOR_VOVAVI_RADIO.exe.old")), -1);
    EXPECT_EQ(FileSize(dir.File("last.bak")), -1);
    for (const char* name : ours)
        EXPECT_EQ(ReadFile(dir.File(name)), name);

    // A folder of that name is not a leftover file.
    ASSERT_EQ(mkdir(dir.File("last.bak").c_str(), 0755), 0);
    RemoveUpdateLeftovers(Dir());
    EXPECT_EQ(FileSize(dir.File("last.bak")), -2);
}

// An unreadable or read-only working folder: no request, nothing removed,
// nothing written, no box.
TEST_F(UpdateStep, DoesNothingWhereItCannotWrite) {
    server.Answer(VersionFilePath, HttpResponse("200 OK", "1.08.4"));
    ASSERT_TRUE(WriteWholeFile(dir.File("last.bak"), "bak"));
    int boxes = GuiBoxCount();
    EXPECT_FALSE(RunUpdateCheck("", server.Address()));
    chmod(dir.Path.c_str(), 0555);
    EXPECT_FALSE(RunUpdateCheck(Dir(), server.Address()));
    chmod(dir.Path.c_str(), 0755);
    EXPECT_FALSE(server.Asked(VersionFilePath));
    EXPECT_EQ(GuiBoxCount(), boxes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"last.bak"});
}

// Whatever had the updater's name is replaced by a new file, never written
// through or started: a link (planted by someone, or leading nowhere) and a
// stale read-only updater of an older version, which would take releases
// older than this player. When the updater can't be written at all there is
// no offer and nothing is started.
TEST_F(UpdateStep, WritesTheUpdaterAsANewFileOrOffersNothing) {
    std::string built = ReadFile(UPDATER_PATH);
    server.Answer(VersionFilePath, HttpResponse("200 OK", "1.08.4\n"));
    const std::string victim = dir.File("victim");
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool written;
    } cases[] = {
        {"a link to a file", [&] { EXPECT_EQ(symlink(victim.c_str(), Updater().c_str()), 0); },
         true},
        {"a link that leads nowhere",
         [&] { EXPECT_EQ(symlink(dir.File("nowhere").c_str(), Updater().c_str()), 0); }, true},
        {"a stale read-only updater",
         [&] {
             WriteWholeFile(Updater(), "#!/bin/sh\necho stale updater\n");
             chmod(Updater().c_str(), 0555);
         },
         true},
        {"a folder of that name",
         [&] {
             EXPECT_EQ(mkdir(Updater().c_str(), 0755), 0);
             WriteWholeFile(Updater() + "/inside", "x");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteWholeFile(victim, "someone's file"));
        c.plant();
        int boxes = GuiBoxCount();
        GuiSetNextAnswer(GuiAnswer::No);
        Update = UpdateState{};
        EXPECT_FALSE(RunUpdateCheck(Dir(), server.Address()));
        EXPECT_EQ(GuiBoxCount(), boxes + (c.written ? 1 : 0));
        EXPECT_EQ(Update.UpdaterPid, -1);
        EXPECT_EQ(ReadFile(victim), "someone's file");
        EXPECT_EQ(FileSize(dir.File("nowhere")), -1);
        if (c.written) {
            struct stat st;
            ASSERT_EQ(lstat(Updater().c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_TRUE(ReadFile(Updater()) == built);
            unlink(Updater().c_str());
        } else {
            // CheckForUpdate still says an update is due.
            EXPECT_EQ(CheckForUpdate(Dir(), server.Address()), 1);
            EXPECT_FALSE(Update.UpdaterWritten);
            EXPECT_EQ(FileSize(Updater()), -2);
        }
    }
}

// In a folder that others can write, or that is not the user's, a file
// under the updater's name could be anyone's: the step is skipped whole.
TEST_F(UpdateStep, SkipsFoldersThatAreNotTheUsersAlone) {
    server.Answer(VersionFilePath, HttpResponse("200 OK", "1.08.4"));
    ASSERT_TRUE(WriteWholeFile(dir.File("last.bak"), "bak"));
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    } cases[] = {
        {"writable by the group", 0775, false},
        {"writable by everyone", 0757, false},
        {"everyone's, sticky", 01777, false},
        {"another user's", 0755, true},
    };
    int boxes = GuiBoxCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner) {
            if (geteuid() != 0)
                continue;  // only root can give the folder away
            ASSERT_EQ(chown(dir.Path.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(dir.Path.c_str(), c.mode), 0);
        EXPECT_FALSE(RunUpdateCheck(Dir(), server.Address()));
        ASSERT_EQ(chown(dir.Path.c_str(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(dir.Path.c_str(), 0755), 0);
    }
    EXPECT_FALSE(server.Asked(VersionFilePath));
    EXPECT_EQ(GuiBoxCount(), boxes);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"last.bak"});
}

TEST_F(UpdateStep, NoKeepsThePlayerGoingAndTheWrittenUpdater) {
    ApplyLanguage("DE");
    server.Answer(VersionFilePath, HttpResponse("200 OK", "1.08.4\n"));
    GuiSetNextAnswer(GuiAnswer::No);
    EXPECT_FALSE(RunUpdateCheck(Dir(), server.Address()));
    EXPECT_EQ(GuiLastBoxTitle(), Msg.MsgUpdateTitle);
    EXPECT_EQ(GuiLastBoxText(), Msg.MsgUpdatePrompt);
    EXPECT_NE(Msg.MsgUpdatePrompt.find("Software"), std::string::npos) << "in the user's language";
    EXPECT_EQ(Update.UpdaterPid, -1);
    EXPECT_GT(FileSize(Updater()), 0);
    EXPECT_FALSE(server.Asked(ReleaseFilePath));
}

// Yes starts the written updater in this folder; it asks the same server for
// the release (the test's environment names it), which proves it runs.
TEST_F(UpdateStep, YesStartsTheUpdaterAndTellsThePlayerToEnd) {
    server.Answer(VersionFilePath, HttpResponse("200 OK", "1.08.4\n"));
    setenv("VELNOR_CATALOGUE_SERVER", server.Address().c_str(), 1);
    GuiSetNextAnswer(GuiAnswer::Yes);
    EXPECT_TRUE(RunUpdateCheck(Dir(), server.Address()));
    unsetenv("VELNOR_CATALOGUE_SERVER");
    ASSERT_GT(Update.UpdaterPid, 0);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!server.Asked(ReleaseFilePath) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(server.Asked(ReleaseFilePath));
    kill(Update.UpdaterPid, SIGKILL);
    waitpid(Update.UpdaterPid, nullptr, 0);
}

// On No the start-up goes on to the window, which the box came before.
TEST_F(UpdateStep, StartUpShowsTheOfferBeforeTheWindow) {
    server.Answer(VersionFilePath, HttpResponse("200 OK", "1.08.4\n"));
    server.Answer("/radiolist07.rqt", HttpResponse("200 OK", "(Rock) A,http://127.0.0.1:9/a\r\n"));
    ResetPlayerState();
    Catalogue.CatalogueServerAddress = server.Address();
    GuiSetNextAnswer(GuiAnswer::No);
    int boxes = GuiBoxCount();
    std::string error;
    ASSERT_TRUE(StartUp(FAKE_ENGINE_PATH, server.Address() + "/radiolist07.rqt", &error)) << error;
    EXPECT_EQ(GuiBoxCount(), boxes + 1);
    EXPECT_FALSE(GuiWindowShownDuringLastBox());
    EXPECT_TRUE(GuiWindowShown());
    EXPECT_TRUE(server.Asked("/radiolist07.rqt"));
    ShutDown();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
