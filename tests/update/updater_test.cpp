// The updater on the real Qt layer (headless): its window, the progress
// line, the check of a finished download and the rollback of a failed swap.
// Ticks are delivered by the test; the download runs for real on loopback.
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/download.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/gui_test_drive.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/update/release_keys.h"
#include "tests/update/release_server.h"
#include "velnor_config.h"

using vvtest::HoldingServer;
using vvtest::ReadFile;
using vvtest::TempDir;

namespace {

using namespace std::chrono_literals;

TEST(UpdaterProgress, ShowsWholeKilobytes) {
    struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Downloading : 0 ko"},
        {1023, "Downloading : 0 ko"},
        {1024, "Downloading : 1 ko"},
        {2500000, "Downloading : 2441 ko"},
    };
    for (auto c : cases)
        EXPECT_EQ(ProgressText(c.bytes), c.text);
}

class UpdaterWindow : public ::testing::Test {
protected:
    void SetUp() override {
        oldDir = CurrentDirectory();
        ASSERT_EQ(chdir(dir.Path.c_str()), 0);
        Updater = UpdaterState{};
        Updater.CurrentDir = dir.Path + "/";
        GuiManualTimers(true);
    }
    void TearDown() override {
        GuiShutdown();
        GuiManualTimers(false);
        ReleaseDownload(Updater.DownloadHandle);
        FilesFailRenamesFrom("");
        if (!oldDir.empty())
            (void)chdir(oldDir.c_str());
    }
    // Opens the window and starts the download from server.
    void Start(const std::string& server) {
        Updater.ServerAddress = server;
        ASSERT_TRUE(OpenUpdaterWindow());
        StartReleaseDownload();
    }
    // Bounded wait until the download and the signature fetch have ended.
    void WaitForTransfers() {
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while ((DownloadProgress(Updater.DownloadHandle) >= 0 || !Updater.Notes->Done) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(Updater.Notes->Done);
        ASSERT_LT(DownloadProgress(Updater.DownloadHandle), 0);
    }
    std::string Player() const { return dir.File(PlayerFileName); }
    // Moves the clock by one period of the progress timer and runs the
    // loop's passes that follow.
    void Tick() {
        GuiAdvanceTimers(20);
        for (int pass = 0; pass < 5; pass++)
            UpdaterPass(0);
    }

    TempDir dir;
    std::string oldDir;
};

TEST_F(UpdaterWindow, OpensOneLineCentredOnTopAndShowsZeroAtTheFirstTick) {
    HoldingServer slow("HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n");
    Start(slow.Url(""));
    EXPECT_EQ(GuiWindowWidth(), 220);
    EXPECT_EQ(GuiWindowHeight(), 25);
    EXPECT_EQ(GuiWindowX(), (GuiScreenWidth() - 220) / 2);
    EXPECT_EQ(GuiWindowY(), (GuiScreenHeight() - 25) / 2);
    EXPECT_TRUE(GuiStayOnTop());
    EXPECT_TRUE(GuiWindowShown());
    ASSERT_EQ(GuiControlType(StatusField), GuiControlKind::TextField);
    EXPECT_EQ(GuiText(StatusField), "");

    ProgressTick();
    EXPECT_EQ(GuiText(StatusField), "Downloading : 0 ko");
    // What the user types is overwritten at the next tick.
    GuiProcessPending();
    GuiPressKey('X');
    EXPECT_NE(GuiText(StatusField).find('X'), std::string::npos);
    ProgressTick();
    EXPECT_EQ(GuiText(StatusField), "Downloading : 0 ko");
}

TEST_F(UpdaterWindow, ADownloadThatCannotStartFailsAndTheCloseRequestEnds) {
    Updater.CurrentDir = dir.File("gone") + "/";
    Start("http://127.0.0.1:" + std::to_string(vvtest::FreePort()));
    EXPECT_EQ(Updater.DownloadHandle, 0);
    ProgressTick();
    EXPECT_EQ(GuiText(StatusField), "Download failed");

    GuiRequestClose();
    bool running = true;
    for (int i = 0; i < 50 && running; i++)
        running = UpdaterPass(0);
    EXPECT_FALSE(running);
}

// A refused release: the download is deleted once and the ticks stop, so
// the field keeps saying so and a download of another updater started in
// this folder meanwhile is left alone; nothing is moved and no box is shown.
TEST_F(UpdaterWindow, ARefusedReleaseIsDeletedOnceAndTheTicksStop) {
    if (!BuiltInKey().Ok)
        GTEST_SKIP() << "this build carries a release key, not the test key";
    ReleaseServer server;
    std::string release = "#!/bin/sh\necho new\n";
    server.Publish("1.08.4\n", release, BuiltInKey().Sign("1.08.5", release));
    ASSERT_TRUE(WriteWholeFile(Player(), "old player"));
    Start(server.Address());
    WaitForTransfers();
    int boxes = GuiBoxCount();
    Tick();
    EXPECT_EQ(GuiText(StatusField), "Download failed");
    EXPECT_EQ(FileSize(dir.File("lastlite.bak")), -1);
    EXPECT_EQ(Updater.TicksStopped, 1);

    ASSERT_TRUE(WriteWholeFile(dir.File("lastlite.bak"), "another updater's download"));
    for (int tick = 0; tick < 3; tick++)
        Tick();
    EXPECT_EQ(ReadFile(dir.File("lastlite.bak")), "another updater's download");
    EXPECT_EQ(GuiText(StatusField), "Download failed");
    EXPECT_EQ(ReadFile(Player()), "old player");
    EXPECT_EQ(GuiBoxCount(), boxes);
    EXPECT_EQ(Updater.QuitRequested, 0);
}

// A file put under the download's name after its check is not the one that
// was checked: it never takes the player's place.
TEST_F(UpdaterWindow, AFileSwappedInAfterTheCheckIsNotInstalled) {
    if (!BuiltInKey().Ok)
        GTEST_SKIP() << "this build carries a release key, not the test key";
    ReleaseServer server;
    std::string release = "#!/bin/sh\necho new\n";
    server.Publish("1.08.4\n", release, BuiltInKey().Sign("1.08.4", release));
    ASSERT_TRUE(WriteWholeFile(Player(), "old player"));
    Start(server.Address());
    WaitForTransfers();
    static std::string folder;
    folder = dir.Path + "/";
    Updater.AfterCheck = [] {
        WriteWholeFile(folder + "planted", "#!/bin/sh\necho planted\n");
        rename((folder + "planted").c_str(), (folder + "lastlite.bak").c_str());
    };
    int boxes = GuiBoxCount();
    ProgressTick();
    EXPECT_EQ(ReadFile(Player()), "old player");
    EXPECT_EQ(FileSize(Player() + ".old"), -1);
    EXPECT_EQ(GuiText(StatusField), "Download failed");
    EXPECT_EQ(GuiBoxCount(), boxes);
    EXPECT_EQ(Updater.TicksStopped, 1);
}

// The new player cannot take the old one's name: the old one is put back,
// the failure box shown, and the updater ends.
TEST_F(UpdaterWindow, AFailedSecondRenamePutsTheOldPlayerBack) {
    if (!BuiltInKey().Ok)
        GTEST_SKIP() << "this build carries a release key, not the test key";
    ReleaseServer server;
    std::string release = "#!/bin/sh\necho new\n";
    server.Publish("1.08.4\n", release, BuiltInKey().Sign("1.08.4", release));
    ASSERT_TRUE(WriteWholeFile(Player(), "old player"));
    Start(server.Address());
    WaitForTransfers();
    FilesFailRenamesFrom(dir.File("lastlite.bak"));
    GuiSetNextAnswer(GuiAnswer::Ok);
    ProgressTick();
    EXPECT_EQ(GuiLastBoxTitle(), "NOK !");
    EXPECT_EQ(GuiLastBoxText(), "VELNOR_VOVAVI_VEDIRavod.exe introuvable");
    EXPECT_EQ(ReadFile(Player()), "old player");
    EXPECT_EQ(FileSize(Player() + ".old"), -1);
    EXPECT_EQ(ReadFile(dir.File("lastlite.bak")), release);
    EXPECT_EQ(Updater.QuitRequested, 1);
    EXPECT_EQ(Updater.TicksStopped, 1);
}

// The swap with and without hard links (on FAT a portable folder has none:
// two renames do it there). A stale ".old" ends in the failure box either
// way, with the player, the stale file and the checked download untouched.
struct SwapCase {
    const char* what;
    bool links;     // the file system makes hard links
    bool staleOld;  // a ".old" of an earlier run is there
};

// The case's name in the test's name.
void PrintTo(const SwapCase& c, std::ostream* out) {
    *out << c.what;
}

class UpdaterSwap : public UpdaterWindow, public ::testing::WithParamInterface<SwapCase> {
protected:
    void TearDown() override {
        FilesRefuseLinks(false);
        UpdaterWindow::TearDown();
    }
};

TEST_P(UpdaterSwap, PutsTheReleaseInPlaceOrRefusesAStaleOld) {
    if (!BuiltInKey().Ok)
        GTEST_SKIP() << "this build carries a release key, not the test key";
    const SwapCase& c = GetParam();
    ReleaseServer server;
    std::string release = "#!/bin/sh\necho new\n";
    server.Publish("1.08.4\n", release, BuiltInKey().Sign("1.08.4", release));
    ASSERT_TRUE(WriteWholeFile(Player(), "old player"));
    if (c.staleOld) {
        ASSERT_TRUE(WriteWholeFile(Player() + ".old", "stale"));
    }
    FilesRefuseLinks(!c.links);
    Start(server.Address());
    WaitForTransfers();
    GuiSetNextAnswer(c.staleOld ? GuiAnswer::Ok : GuiAnswer::No);
    ProgressTick();
    EXPECT_EQ(Updater.QuitRequested, 1);
    if (c.staleOld) {
        EXPECT_EQ(GuiLastBoxTitle(), "NOK !");
        EXPECT_EQ(ReadFile(Player()), "old player");
        EXPECT_EQ(ReadFile(Player() + ".old"), "stale");
        EXPECT_EQ(ReadFile(dir.File("lastlite.bak")), release);
        return;
    }
    EXPECT_EQ(GuiLastBoxTitle(), "OK !");
    EXPECT_EQ(ReadFile(Player()), release);
    EXPECT_EQ(access(Player().c_str(), X_OK), 0);
    EXPECT_EQ(FileSize(Player() + ".old"), -1);
    EXPECT_EQ(FileSize(dir.File("lastlite.bak")), -1);
    EXPECT_EQ(Updater.StartPlayer, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdaterSwap,
                         ::testing::Values(SwapCase{"HardLinks", true, false},
                                           SwapCase{"HardLinksStaleOld", true, true},
                                           SwapCase{"NoHardLinks", false, false},
                                           SwapCase{"NoHardLinksStaleOld", false, true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
