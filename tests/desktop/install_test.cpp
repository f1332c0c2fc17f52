// The user install: what `cmake --install` puts under a prefix, the menu
// entry and the software-centre listing as their validators read them, the
// launcher starting the player in its program folder with the catalogue
// server given to the install, and the uninstall that leaves the settings
// file.
#include <gtest/gtest.h>

#include <string>

#include "tests/desktop/tree.h"
#include "tests/support/loopback.h"
#include "tests/support/servers.h"
#include "tests/support/session_bus.h"

using vvtest::ReadFile;

namespace {

using vvtest::RunCommand;
using vvtest::Seconds;

const std::string AppId = VELNOR_APP_ID;
const std::string PlayerName = VELNOR_PLAYER_NAME;

// Under a umask that gives the group write access to new folders, as on
// systems with a group per user.
// server: the catalogue server given to the install for the launcher.
bool Install(const std::string& prefix, const std::string& log, const std::string& server = "") {
    return RunCommand("umask 002 && VELNOR_INSTALL_CATALOGUE_SERVER=" + Quote(server) +
                          " cmake --install " + Quote(BUILD_DIR) + " --prefix " + Quote(prefix) +
                          " > " + Quote(log) + " 2>&1",
                      Seconds(120)) == 0;
}

TEST(UserInstall, PutsTheProgramFolderLauncherMenuEntryIconAndListingUnderThePrefix) {
    vvtest::TempDir t;
    // A blank in the prefix: the menu entry must quote the launcher's path.
    const std::string prefix = t.Path + "/my apps";
    ASSERT_TRUE(Install(prefix, t.Path + "/install.log")) << ReadFile(t.Path + "/install.log");

    const std::map<std::string, std::string> expected = {
        {"bin/velnor-radio", "0755"},
        {"share/applications/" + AppId + ".desktop", "0644"},
        {"share/icons/hicolor/64x64/apps/" + AppId + ".png", "0644"},
        {"share/metainfo/" + AppId + ".metainfo.xml", "0644"},
        {"share/velnor-radio/" + PlayerName, "0755"},
        {"share/velnor-radio/libfmodex.so", "0644"},
        {"share/velnor-radio/installed-files.txt", "0644"},
    };
    EXPECT_EQ(Tree(prefix), expected);
    // The player's working folder is the user's alone, or its update step
    // would be skipped.
    EXPECT_EQ(std::filesystem::status(prefix + "/share/velnor-radio").permissions(),
              std::filesystem::perms(0755));

    const std::string entry = prefix + "/share/applications/" + AppId + ".desktop";
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("\nExec=\"" + prefix + "/bin/velnor-radio\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + AppId + "\n"), std::string::npos) << text;
    EXPECT_EQ(DesktopFileProblems(prefix + "/share", AppId, t.Path + "/validate.log"), "");
}

TEST(UserInstall, LauncherRunsThePlayerInItsFolderAndUninstallKeepsTheSettings) {
    vvtest::TempDir t;
    const std::string prefix = t.Path + "/prefix";
    const std::string folder = prefix + "/share/velnor-radio";
    // The catalogue server given to the install: the launcher points the
    // player at it. One the player would refuse fails the install.
    vvtest::LoopbackServer catalogue(
        [](const std::string&, bool*) { return vvtest::HttpResponse("200 OK", ""); });
    EXPECT_FALSE(Install(t.Path + "/refused", t.Path + "/refused.log", "ftp://127.0.0.1/"));
    EXPECT_NE(ReadFile(t.Path + "/refused.log").find("not an http or https address"),
              std::string::npos)
        << ReadFile(t.Path + "/refused.log");
    ASSERT_TRUE(Install(prefix, t.Path + "/install.log", catalogue.Url("")))
        << ReadFile(t.Path + "/install.log");
    EXPECT_NE(ReadFile(prefix + "/bin/velnor-radio")
                  .find("VELNOR_CATALOGUE_SERVER='" + catalogue.Url("") + "'"),
              std::string::npos)
        << ReadFile(prefix + "/bin/velnor-radio");
    std::filesystem::create_directories(t.Path + "/elsewhere");
    std::filesystem::create_directories(t.Path + "/run");

    // Started from another folder, the player runs in its program folder:
    // its first-run settings file appears there. It is quit through its
    // media controls, as the desktop would, so it ends cleanly.
    SessionBus bus;
    ASSERT_TRUE(bus.Running()) << "dbus-daemon did not start";
    vvtest::Process player(
        {"sh", "-c",
         "cd " + Quote(t.Path + "/elsewhere") + " && exec " + Quote(prefix + "/bin/velnor-radio")},
        {{"QT_QPA_PLATFORM", "offscreen"},
         {"PULSE_SERVER", "unix:/nonexistent"},
         {"XDG_RUNTIME_DIR", t.Path + "/run"},
         {"DBUS_SESSION_BUS_ADDRESS", bus.address}},
        t.Path + "/player.log");
    auto asked = [&](const std::string& path) {
        for (const std::string& request : catalogue.Requests())
            if (vvtest::RequestPath(request) == path)
                return true;
        return false;
    };
    EXPECT_TRUE(vvtest::WaitUntil(Seconds(30), [&] { return asked("/radiolist07.rqt"); }))
        << "the player did not fetch its catalogue from the install's server\n"
        << ReadFile(t.Path + "/player.log");
    const std::string quit = "DBUS_SESSION_BUS_ADDRESS=" + Quote(bus.address) +
                             " gdbus call --session --dest org.mpris.MediaPlayer2.velnor_radio "
                             "--object-path /org/mpris/MediaPlayer2 --method "
                             "org.mpris.MediaPlayer2.Quit --timeout 5 > /dev/null 2>&1";
    bool quitted = false;
    for (int i = 0; i < 100 && !quitted; i++) {
        quitted = RunCommand(quit, Seconds(10)) == 0;
        if (!quitted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(quitted) << ReadFile(t.Path + "/player.log");
    bool ended = false;
    for (int i = 0; i < 200 && !ended; i++) {
        ended = !player.Running();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(std::filesystem::exists(folder + "/user_radio.rqt"))
        << ReadFile(t.Path + "/player.log");
    EXPECT_TRUE(std::filesystem::is_empty(t.Path + "/elsewhere"));

    const std::string log = t.Path + "/uninstall.log";
    ASSERT_EQ(RunCommand("cmake -DPREFIX=" + Quote(prefix) + " -P " +
                         Quote(std::string(SOURCE_DIR) + "/tools/uninstall.cmake") + " > " +
                         Quote(log) + " 2>&1"),
              0)
        << ReadFile(log);
    std::map<std::string, std::string> left = Tree(prefix);
    ASSERT_EQ(left.size(), 1u) << ReadFile(log);
    EXPECT_EQ(left.begin()->first, "share/velnor-radio/user_radio.rqt");

    // A second uninstall finds no list, says so and removes nothing.
    EXPECT_NE(
        RunCommand("cmake -DPREFIX=" + Quote(prefix) + " -P " +
                   Quote(std::string(SOURCE_DIR) + "/tools/uninstall.cmake") + " > /dev/null 2>&1"),
        0);
    EXPECT_EQ(Tree(prefix), left);
}

}  // namespace
