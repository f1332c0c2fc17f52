// The built updater and player under a virtual X server, their boxes
// answered with xdotool as a user would, against a release server on
// loopback that each test starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"
#include "tests/support/xvfb.h"
#include "tests/update/release_keys.h"
#include "tests/update/release_server.h"
#include "velnor_config.h"

using vvtest::HttpResponse;
using vvtest::ReadFile;
using vvtest::TempDir;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vvtest::Program;

namespace {

const std::string PlayerName = "VELNOR_VOVAVI_VEDIRavod.exe";
const std::string OldPlayer = "#!/bin/sh\necho old > marker\n";
const std::string NewPlayer = "#!/bin/sh\necho new > marker\n";

bool Executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) == 0111;
}

// Polls until the condition holds; false when it did not within the time.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What a case expects of the updater.
enum class Outcome {
    Yes,       // swapped; "OK !" answered Yes: the new player starts
    No,        // swapped; "OK !" answered No: nothing starts
    Refused,   // "Download failed": nothing moved, the download deleted, window stays
    NotFound,  // "NOK !": the player can't be moved aside; the download stays
};

TEST(UpdaterProgram, InstallsOnlyAReleaseSignedForANewerVersion) {
    Xvfb x;
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    SigningKey key = BuiltInKey(), other = SigningKey::Random();
    if (!key.Ok)
        GTEST_SKIP() << "this build carries a release key, not the test key";
    const std::string good = key.Sign("1.08.4", NewPlayer);
    std::string flipped = good;
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    const std::string errorBody = "<h1>404</h1>";
    std::string cut = HttpResponse("200 OK", NewPlayer + std::string(100000, '#'));
    cut.resize(cut.size() - 50000);

    struct Case {
        const char* what;
        std::string version, release, signature;
        std::string releaseResponse;  // instead of 200 with the release
        Outcome outcome;
        bool refused = false;                  // the server refuses connections
        std::vector<std::string> before = {};  // the folder's files; none: the player
    } cases[] = {
        {"good, Yes", "1.08.4\n", NewPlayer, good, "", Outcome::Yes},
        {"good, No", "1.08.4\r\n", NewPlayer, good, "", Outcome::No},
        {"bad signature", "1.08.4", NewPlayer, flipped, "", Outcome::Refused},
        {"another key", "1.08.4", NewPlayer, other.Sign("1.08.4", NewPlayer), "", Outcome::Refused},
        {"no signature", "1.08.4", NewPlayer, "", "", Outcome::Refused},
        {"truncated signature", "1.08.4", NewPlayer, good.substr(0, 50), "", Outcome::Refused},
        {"garbage signature", "1.08.4", NewPlayer, "\x01\x02garbage\xff", "", Outcome::Refused},
        {"an older release offered as current", "1.08.2\n", NewPlayer,
         key.Sign("1.08.2", NewPlayer), "", Outcome::Refused},
        {"signed for another version", "1.08.4\n", NewPlayer, key.Sign("1.08.5", NewPlayer), "",
         Outcome::Refused},
        {"a Windows release", "1.08.4\n", NewPlayer,
         key.Sign("1.08.4", NewPlayer, "windows-x86_64"), "", Outcome::Refused},
        {"404 with a signed error page", "1.08.4", errorBody, key.Sign("1.08.4", errorBody),
         HttpResponse("404 Not Found", errorBody), Outcome::Refused},
        {"500 with a signed error page", "1.08.4", errorBody, key.Sign("1.08.4", errorBody),
         HttpResponse("500 Internal Server Error", errorBody), Outcome::Refused},
        {"transfer cut in the middle", "1.08.4", NewPlayer, good, cut, Outcome::Refused},
        {"refused connection", "1.08.4", NewPlayer, good, "", Outcome::Refused, true},
        {"no player in the folder",
         "1.08.4",
         NewPlayer,
         good,
         "",
         Outcome::NotFound,
         false,
         {"marker.txt"}},
        {"a stale .old",
         "1.08.4",
         NewPlayer,
         good,
         "",
         Outcome::NotFound,
         false,
         {PlayerName, PlayerName + ".old"}},
    };

    ReleaseServer server;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before.empty())
            c.before = {PlayerName};
        TempDir work;
        for (const std::string& name : c.before)
            ASSERT_TRUE(WriteWholeFile(work.File(name), name == PlayerName ? OldPlayer : name));
        chmod(work.File(PlayerName).c_str(), 0755);
        server.Publish(c.version, c.release, c.signature);
        if (!c.releaseResponse.empty())
            server.Answer(ReleaseFilePath, c.releaseResponse);
        if (c.signature.empty())
            server.Answer(SignatureFilePath, HttpResponse("404 Not Found", errorBody));
        std::string address =
            c.refused ? "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) : server.Address();

        Program updater(UPDATER_PATH, work.Path,
                        {"DISPLAY=" + x.display, "VELNOR_CATALOGUE_SERVER=" + address},
                        work.File("stderr.txt"));
        ASSERT_FALSE(
            vvtest::WaitForWindow(x.display, "^Velnor StreatRadio Lite Updater$", 15s).empty())
            << ReadFile(work.File("stderr.txt"));
        const std::string player = work.File(PlayerName);
        const std::string download = work.File("lastlite.bak");
        // What the updater said and which windows were there, for a failure.
        auto seen = [&] {
            return "stderr: " + ReadFile(work.File("stderr.txt")) + "\nwindows:\n" +
                   vvtest::WindowNames(x.display);
        };

        switch (c.outcome) {
            case Outcome::Yes:
            case Outcome::No: {
                std::string box = vvtest::WaitForWindow(x.display, "^OK !$", 15s);
                ASSERT_FALSE(box.empty()) << seen();
                // Swapped before the question: new player in place, backup gone.
                EXPECT_EQ(ReadFile(player), NewPlayer);
                EXPECT_TRUE(Executable(player));
                EXPECT_EQ(FileSize(player + ".old"), -1);
                EXPECT_EQ(FileSize(download), -1);
                bool yes = c.outcome == Outcome::Yes;
                ASSERT_TRUE(vvtest::PressInWindow(x.display, box, yes ? "y" : "n")) << seen();
                EXPECT_EQ(updater.Wait(10s), 0) << seen();
                if (yes) {
                    EXPECT_TRUE(
                        Eventually([&] { return ReadFile(work.File("marker")) == "new\n"; }));
                } else {
                    EXPECT_EQ(FileSize(work.File("marker")), -1);
                }
                break;
            }
            case Outcome::Refused:
                // The download is gone once the check (or the transfer) failed;
                // nothing was moved and the updater waits to be closed.
                if (!c.refused) {
                    EXPECT_TRUE(Eventually([&] { return server.Asked(ReleaseFilePath); }));
                }
                EXPECT_TRUE(Eventually([&] { return FileSize(download) == -1; }));
                EXPECT_EQ(ReadFile(player), OldPlayer);
                EXPECT_EQ(FileSize(player + ".old"), -1);
                EXPECT_EQ(updater.Wait(150ms), -1) << "the updater ended by itself\n" << seen();
                EXPECT_TRUE(vvtest::XDoTool(x.display, "search --name '^N?OK !$'").empty());
                break;
            case Outcome::NotFound: {
                std::string box = vvtest::WaitForWindow(x.display, "^NOK !$", 15s);
                ASSERT_FALSE(box.empty()) << seen();
                ASSERT_TRUE(vvtest::PressInWindow(x.display, box, "Return")) << seen();
                EXPECT_EQ(updater.Wait(10s), 0) << seen();
                EXPECT_EQ(ReadFile(download), NewPlayer) << "the checked download stays";
                for (const std::string& name : c.before)
                    EXPECT_EQ(ReadFile(work.File(name)), name == PlayerName ? OldPlayer : name);
                break;
            }
        }
    }
}

// A kill at any step of the install leaves a whole player under its name:
// the old one until one rename puts the new one there. The updater halts
// after each file operation in turn and is killed there.
TEST(UpdaterProgram, AKillAtAnyStepOfTheInstallLeavesAPlayerThatRuns) {
    SigningKey key = BuiltInKey();
    if (!key.Ok)
        GTEST_SKIP() << "this build carries a release key, not the test key";
    ReleaseServer server;
    server.Publish("1.08.4\n", NewPlayer, key.Sign("1.08.4", NewPlayer));
    struct Row {
        const char* step;
        std::string player;  // what runs under the player's name then
        bool old;            // a ".old" is there
    } rows[] = {
        {"download made executable", OldPlayer, false},
        {"old player kept as .old", OldPlayer, true},
        {"release in the player's place", NewPlayer, true},
        {"old player removed", NewPlayer, false},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.step);
        TempDir work;
        const std::string player = work.File(PlayerName);
        ASSERT_TRUE(WriteWholeFile(player, OldPlayer));
        chmod(player.c_str(), 0755);
        const std::string halted = "halted after file step " + std::to_string(i + 1) + " (";
        Program updater(UPDATER_PATH, work.Path,
                        {"QT_QPA_PLATFORM=offscreen", "VELNOR_CATALOGUE_SERVER=" + server.Address(),
                         "VELNOR_UPDATER_HALT_AFTER=" + std::to_string(i + 1)},
                        work.File("stderr.txt"));
        ASSERT_TRUE(Eventually(
            [&] { return ReadFile(work.File("stderr.txt")).find(halted) != std::string::npos; },
            15s))
            << ReadFile(work.File("stderr.txt"));
        ASSERT_EQ(kill(updater.pid, SIGKILL), 0);
        EXPECT_EQ(updater.Wait(5s), 128 + SIGKILL);

        EXPECT_EQ(ReadFile(player), row.player);
        EXPECT_TRUE(Executable(player));
        EXPECT_EQ(FileSize(player + ".old") >= 0, row.old);
        ASSERT_EQ(std::system(("cd '" + work.Path + "' && ./" + PlayerName).c_str()), 0);
        EXPECT_EQ(ReadFile(work.File("marker")), row.player == NewPlayer ? "new\n" : "old\n");
    }
}

// The whole path with the built programs: the player finds 1.08.4, writes
// and starts the updater on Yes and ends saving nothing; the updater swaps
// in the signed release (the built player with a tag appended) and starts
// it; the server then names the built version, so the new player finds
// nothing newer and deletes the updater.
TEST(UpdatePath, FromTheOfferToTheNewPlayerCleaningUp) {
    Xvfb x;
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    SigningKey key = BuiltInKey();
    if (!key.Ok)
        GTEST_SKIP() << "this build carries a release key, not the test key";
    TempDir work;
    const std::string player = work.File(PlayerName);
    fs::copy_file(PLAYER_PATH, player);
    fs::copy_file(FAKE_ENGINE_PATH, work.File("libfmodex.so"));
    const std::string settings =
        "\xEF\xBB\xBF\r\n[USERPREF]\r\nLAST=(Rock) A,http://127.0.0.1:9/a\r\nPLAN=0\r\n"
        "WX=0\r\nWY=0\r\nVOL=0.75\r\nLNG=US\r\n";
    ASSERT_TRUE(WriteWholeFile(work.File("user_radio.rqt"), settings));
    const std::string release = ReadFile(PLAYER_PATH) + "\nrelease 1.08.4\n";

    ReleaseServer server;
    server.Publish("1.08.4\r\n", release, key.Sign("1.08.4", release));
    server.Answer("/radiolist07.rqt", HttpResponse("200 OK", "(Rock) A,http://127.0.0.1:9/a\r\n"));
    const std::vector<std::string> env = {"DISPLAY=" + x.display,
                                          "VELNOR_CATALOGUE_SERVER=" + server.Address()};
    struct Cleanup {
        std::string folder;
        ~Cleanup() { vvtest::KillProgramsIn(folder); }
    } cleanup{work.Path};

    Program first(player, work.Path, env, work.File("player.txt"));
    auto seen = [&] {
        return "player: " + ReadFile(work.File("player.txt")) + "\nwindows:\n" +
               vvtest::WindowNames(x.display);
    };
    std::string offer = vvtest::WaitForWindow(x.display, "^Update$", 20s);
    ASSERT_FALSE(offer.empty()) << seen();
    // The updater is the user's alone.
    struct stat updater;
    ASSERT_EQ(stat(work.File("velnorupd.exe").c_str(), &updater), 0);
    EXPECT_EQ(updater.st_mode & 07777, 0700u);
    ASSERT_TRUE(vvtest::PressInWindow(x.display, offer, "y")) << seen();
    EXPECT_EQ(first.Wait(10s), 0) << seen();
    EXPECT_EQ(ReadFile(work.File("user_radio.rqt")), settings) << "nothing saved";
    EXPECT_FALSE(server.Asked("/radiolist07.rqt")) << "no window was built";

    std::string question = vvtest::WaitForWindow(x.display, "^OK !$", 20s);
    ASSERT_FALSE(question.empty()) << seen();
    EXPECT_EQ(ReadFile(player), release);
    EXPECT_TRUE(Executable(player));
    EXPECT_EQ(FileSize(player + ".old"), -1);
    server.Answer(VersionFilePath, HttpResponse("200 OK", std::string(AppVersionText) + "\r\n"));
    ASSERT_TRUE(vvtest::PressInWindow(x.display, question, "y")) << seen();

    // The new player runs: it shows its window and removes the updater.
    EXPECT_FALSE(vvtest::WaitForWindow(x.display, "^VELNOR RADIO", 20s).empty()) << seen();
    EXPECT_TRUE(Eventually([&] { return FileSize(work.File("velnorupd.exe")) == -1; }));
    EXPECT_TRUE(server.Asked("/radiolist07.rqt"));
    EXPECT_EQ(FileSize(work.File("lastlite.bak")), -1);
}

// A player that a package manager put in its folder (Scoop's manifest
// leaves the marker beside it) leaves updates to the package manager: it
// never asks for the newest version, and its window comes up with no offer.
TEST(UpdatePath, APlayerAPackageManagerUpdatesNeverAsksForANewerVersion) {
    Xvfb x;
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    TempDir work;
    const std::string player = work.File(PlayerName);
    fs::copy_file(PLAYER_PATH, player);
    fs::copy_file(FAKE_ENGINE_PATH, work.File("libfmodex.so"));
    ASSERT_TRUE(WriteWholeFile(work.File(PackageManagerMarker), "Scoop updates this player.\r\n"));
    ReleaseServer server;
    const std::string release = ReadFile(PLAYER_PATH) + "\nrelease 1.08.4\n";
    server.Publish("1.08.4\r\n", release, "");
    server.Answer("/radiolist07.rqt", HttpResponse("200 OK", "(Rock) A,http://127.0.0.1:9/a\r\n"));
    struct Cleanup {
        std::string folder;
        ~Cleanup() { vvtest::KillProgramsIn(folder); }
    } cleanup{work.Path};

    Program p(player, work.Path,
              {"DISPLAY=" + x.display, "VELNOR_CATALOGUE_SERVER=" + server.Address()},
              work.File("player.txt"));
    EXPECT_FALSE(vvtest::WaitForWindow(x.display, "^VELNOR RADIO", 20s).empty())
        << ReadFile(work.File("player.txt"));
    EXPECT_TRUE(Eventually([&] { return server.Asked("/radiolist07.rqt"); }));
    EXPECT_FALSE(server.Asked(VersionFilePath));
    EXPECT_EQ(FileSize(work.File("velnorupd.exe")), -1);
}

}  // namespace
