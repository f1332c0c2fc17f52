// The Debian package made by cpack from this build: its contents, its
// control fields and its checksum file; as root it is then installed for real with apt-get, its
// player is started from the menu's launcher under a virtual display, plays
// a stream of an Icecast2 started here into a private PulseAudio, and the
// package is purged again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/tree.h"
#include "tests/support/servers.h"
#include "tests/support/xvfb.h"

using vvtest::ReadFile;

namespace {

namespace fs = std::filesystem;
using vvtest::RunCommand;
using vvtest::Seconds;

// Both names come from the build, so the expected paths below follow it.
const std::string AppId = VELNOR_APP_ID;
const std::string PlayerName = VELNOR_PLAYER_NAME;

// "path" -> "-rwxr-xr-x root/root" (or "... -> target" for links), folders left out.
std::map<std::string, std::string> PackageContents(const std::string& deb, const std::string& tmp) {
    // Stays empty when dpkg-deb fails, which the comparison with the expected files then reports.
    std::map<std::string, std::string> contents;
    if (RunCommand("dpkg-deb -c " + Quote(deb) + " > " + Quote(tmp) + " 2>&1") != 0)
        return contents;
    std::istringstream lines(ReadFile(tmp));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        // The columns of a listing line are mode, owner/group, size, date, time and path. Reading
        // stops at the first blank in the path, so for a link the " -> target" part is left over
        // for the getline below.
        words >> mode >> owner >> size >> date >> time >> path;
        if (mode.empty() || mode[0] == 'd')
            continue;
        std::string rest;
        std::getline(words, rest);
        // The listing writes paths as "./usr/bin/velnor-radio"; dropping the first character gives
        // "/usr/bin/velnor-radio". The rest still has its leading blank, so a link becomes
        // "lrwxrwxrwx root/root -> /opt/velnor-radio/velnor-radio".
        contents[path.substr(1)] = mode + " " + owner + rest;
    }
    return contents;
}

// One control field as text, without its trailing line ends. Error output goes to the same file,
// so if dpkg-deb fails its message becomes the value and shows up in the failed check.
std::string Field(const std::string& deb, const std::string& field, const std::string& tmp) {
    RunCommand("dpkg-deb -f " + Quote(deb) + " " + field + " > " + Quote(tmp) + " 2>&1");
    std::string value = ReadFile(tmp);
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// Polls a shell command under the display until it succeeds; false after limit.
bool WaitFor(const std::string& display, const std::string& command, Seconds limit) {
    auto end = vvtest::Clock::now() + std::chrono::duration_cast<vvtest::Clock::duration>(limit);
    // The deadline is checked before each try, so a limit of zero runs nothing, and a try begun
    // just in time may still succeed after it.
    while (vvtest::Clock::now() < end) {
        if (RunCommand("DISPLAY=" + display + " " + command + " > /dev/null 2>&1") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Purges the package when the test ends, however it ends.
struct Purge {
    // Waits up to 120 seconds for another process to release the package lock; the overall limit
    // of 180 seconds leaves at least 60 for the purge itself. The result is ignored, as a
    // destructor has no test left to stop.
    ~Purge() {
        RunCommand(
            "DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=120 "
            "velnor-radio > /dev/null 2>&1",
            Seconds(180));
    }
};

TEST(DebianPackage, HoldsThePlayerUnderOptAndWhenInstalledPlaysFromItsLauncher) {
    vvtest::TempDir t;
    const std::string out = t.Path + "/out";
    ASSERT_EQ(RunCommand("cpack --config " + Quote(std::string(BUILD_DIR) + "/CPackConfig.cmake") +
                             " -B " + Quote(out) + " > " + Quote(t.Path + "/cpack.log") + " 2>&1",
                         Seconds(240)),
              0)
        << ReadFile(t.Path + "/cpack.log");
    std::string deb;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb")
            deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << ReadFile(t.Path + "/cpack.log");
    // Its checksum beside it, as sha256sum checks it.
    EXPECT_EQ(RunCommand("cd " + Quote(out) + " && sha256sum -c " + Quote(deb + ".sha256") + " > " +
                         Quote(t.Path + "/sum.log") + " 2>&1"),
              0)
        << ReadFile(deb + ".sha256") << ReadFile(t.Path + "/sum.log");

    const std::string tmp = t.Path + "/listing.txt";
    const std::map<std::string, std::string> expected = {
        {"/opt/velnor-radio/" + PlayerName, "-rwxr-xr-x root/root"},
        {"/opt/velnor-radio/libfmodex.so", "-rw-r--r-- root/root"},
        {"/opt/velnor-radio/velnor-radio", "-rwxr-xr-x root/root"},
        {"/usr/bin/velnor-radio", "lrwxrwxrwx root/root -> /opt/velnor-radio/velnor-radio"},
        {"/usr/share/applications/" + AppId + ".desktop", "-rw-r--r-- root/root"},
        {"/usr/share/icons/hicolor/64x64/apps/" + AppId + ".png", "-rw-r--r-- root/root"},
        {"/usr/share/metainfo/" + AppId + ".metainfo.xml", "-rw-r--r-- root/root"},
    };
    EXPECT_EQ(PackageContents(deb, tmp), expected);

    EXPECT_EQ(Field(deb, "Package", tmp), "velnor-radio");
    EXPECT_EQ(Field(deb, "Version", tmp), VELNOR_APP_VERSION);
    const std::string depends = Field(deb, "Depends", tmp);
    // The plugins no library names, libcurl (loaded at run time), and the
    // libraries the programs link.
    for (const char* package :
         {"qt6-qpa-plugins", "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good",
          "gstreamer1.0-pulseaudio", "glib-networking", "libcurl3-gnutls", "libqt6widgets6",
          "libqt6dbus6", "libgstreamer1.0-0"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;

    const std::string root = t.Path + "/root";
    ASSERT_EQ(RunCommand("dpkg-deb -x " + Quote(deb) + " " + Quote(root)), 0);
    const std::string entry = root + "/usr/share/applications/" + AppId + ".desktop";
    EXPECT_NE(ReadFile(entry).find("\nExec=/opt/velnor-radio/velnor-radio\n"), std::string::npos)
        << ReadFile(entry);
    EXPECT_EQ(DesktopFileProblems(root + "/usr/share", AppId, tmp), "");

    if (geteuid() != 0)
        GTEST_SKIP() << "installing the package needs root; its contents were checked";
    if (RunCommand("dpkg-query -W velnor-radio > /dev/null 2>&1") == 0)
        GTEST_SKIP() << "velnor-radio is installed on this machine already; left alone";

    // A station on an Icecast2 of our own, playing into a private sound server.
    vvtest::Pulse pulse;
    ASSERT_TRUE(pulse.Start()) << "PulseAudio did not start";
    vvtest::Icecast icecast;
    ASSERT_TRUE(icecast.Start()) << "Icecast2 did not start";
    vvtest::Process tone = vvtest::StartToneSource(icecast, "/tone.mp3", "mp3");
    ASSERT_TRUE(icecast.WaitForMount("/tone.mp3", Seconds(20)));
    vvtest::WriteFile(icecast.WebRoot() + "/radiolist07.rqt",
                      "(Test) Tone," + icecast.Url("/tone.mp3") + "\r\n");
    // The user's data folder already knows the station, so PLAY plays it.
    const std::string data = t.Path + "/data";
    fs::create_directories(data + "/velnor-radio");
    vvtest::WriteFile(data + "/velnor-radio/user_radio.rqt",
                      "\xEF\xBB\xBF\r\n[USERPREF]\r\nLAST=(Test) Tone," + icecast.Url("/tone.mp3") +
                          "\r\nPLAN=0\r\nWX=0\r\nWY=0\r\nVOL=0.75\r\nLNG=US\r\n");

    Purge purge;
    const std::string aptLog = t.Path + "/apt.log";
    ASSERT_EQ(RunCommand("DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
                         "--no-install-recommends -o DPkg::Lock::Timeout=120 " +
                             Quote(deb) + " > " + Quote(aptLog) + " 2>&1",
                         Seconds(300)),
              0)
        << ReadFile(aptLog);
    EXPECT_TRUE(fs::exists("/usr/share/applications/" + AppId + ".desktop"));

    Xvfb x;
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    vvtest::Recorder recorder;
    ASSERT_TRUE(recorder.Start(pulse));
    std::map<std::string, std::string> env = pulse.ClientEnv();
    env["HOME"] = t.Path + "/home";
    env["XDG_DATA_HOME"] = data;
    env["DISPLAY"] = x.display;
    env["VELNOR_CATALOGUE_SERVER"] = icecast.Url("");
    vvtest::Process player({"/usr/bin/velnor-radio"}, env, t.Path + "/player.log");
    ASSERT_TRUE(
        WaitFor(x.display, "xdotool search --onlyvisible --name 'VELNOR RADIO'", Seconds(30)))
        << ReadFile(t.Path + "/player.log");

    // The window is centred on the 1280 x 1024 screen; PLAY is at (3, 75).
    const int left = (1280 - 475) / 2, top = (1024 - 100) / 2;
    auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    auto clicked = vvtest::Clock::now();
    ASSERT_EQ(RunCommand("DISPLAY=" + x.display + " xdotool mousemove " + at(left + 35, top + 86) +
                         " click 1"),
              0);
    EXPECT_TRUE(recorder.WaitForSound(clicked, Seconds(30))) << ReadFile(t.Path + "/player.log");

    // Its x button ends it; the settings stay in the user's data folder.
    ASSERT_EQ(RunCommand("DISPLAY=" + x.display + " xdotool mousemove " + at(left + 463, top + 12) +
                         " click 1"),
              0);
    bool ended = false;
    for (int i = 0; i < 300 && !ended; i++) {
        ended = !player.Running();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(fs::exists("/opt/velnor-radio/user_radio.rqt"));
    EXPECT_NE(ReadFile(data + "/velnor-radio/user_radio.rqt").find("LAST=(Test) Tone,"),
              std::string::npos);
}

}  // namespace
