// A catalogue of one's own, end to end: a playlist turned into a catalogue
// by make-catalogue, served from a plain folder by Python's static web
// server, loaded by the built player chosen through VELNOR_CATALOGUE_SERVER.
// The list is read the way a user reads it: the mouse wheel over the
// all-stations list steps through it, and each step opens that station,
// whose address the test's own server records. The player's folder holds
// an engine older than the one the player carries, which replaces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/servers.h"
#include "tests/support/xvfb.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::ReadFile;
using vvtest::RequestPath;

namespace fs = std::filesystem;
using vvtest::Seconds;
using vvtest::WaitUntil;

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The paths the station server was asked for, each once, in first-asked order.
std::vector<std::string> AskedPaths(LoopbackServer& server) {
    std::vector<std::string> paths;
    for (const std::string& request : server.Requests()) {
        const std::string path = RequestPath(request);
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

TEST(OwnCatalogue, APlaylistTurnedIntoACatalogueLoadsWholeAndSorted) {
    // Every station answers 404 at once: each open fails fast, after the
    // request that shows which station the list handed to the engine.
    LoopbackServer stations(
        [](const std::string&, bool*) { return HttpResponse("404 Not Found", ""); });
    const std::string base = stations.Url("");

    vvtest::TempDir dir;
    const std::string web = dir.Path + "/web", work = dir.Path + "/work", bin = dir.Path + "/bin";
    for (const std::string& folder : {web, work, bin})
        fs::create_directories(folder);
    // {title, path} in the playlist's order, which is not the player's:
    // digits, ASCII letters of both cases, a comma in a title (it becomes a
    // blank), and an accented capital, which sorts after every ASCII letter.
    const std::vector<std::pair<std::string, std::string>> playlist = {
        {"Zulu Radio", "/zulu"}, {"\u00C9chos du Nord", "/echos"},     {"alpha beat", "/alpha"},
        {"Bravo FM", "/bravo"},  {"Charlie, the station", "/charlie"}, {"10 Jazz", "/ten"}};
    const std::vector<std::string> sorted = {"/ten",     "/alpha", "/bravo",
                                             "/charlie", "/zulu",  "/echos"};
    std::string m3u = "#EXTM3U\n";
    for (const auto& [title, path] : playlist)
        m3u += "#EXTINF:-1," + title + "\n" + base + path + "\n";
    vvtest::WriteFile(dir.Path + "/stations.m3u", m3u);

    ASSERT_EQ(vvtest::RunCommand(Quoted(MAKE_CATALOGUE_PATH) + " " +
                                     Quoted(dir.Path + "/stations.m3u") + " -o " + Quoted(web) +
                                     " 2>" + Quoted(dir.Path + "/make-catalogue.err"),
                                 Seconds(60)),
              0)
        << ReadFile(dir.Path + "/make-catalogue.err");

    // Python's static server on a port it picks itself, read from its banner.
    vvtest::Process http(
        {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", web}, {},
        dir.Path + "/http.log");
    std::string port;
    ASSERT_TRUE(WaitUntil(Seconds(15), [&] {
        std::smatch m;
        const std::string banner = ReadFile(dir.Path + "/http.log");
        if (std::regex_search(banner, m, std::regex("port ([0-9]+)")))
            port = m[1];
        return !port.empty();
    })) << ReadFile(dir.Path + "/http.log");

    // The engine opens a stream only with a sound server to play it on.
    vvtest::Pulse pulse;
    ASSERT_TRUE(pulse.Start()) << "PulseAudio did not start";
    Xvfb x;
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";

    // The folder still holds an engine from before the engine's version
    // call, as an installed player that updated itself has: the player puts
    // the engine it carries in its place before it binds one, and opens
    // the stations through that.
    fs::copy_file(PLAYER_PATH, bin + "/player");
    fs::copy_file(FAKE_ENGINE_OLD_PATH, bin + "/libfmodex.so");
    vvtest::Process player(
        {"sh", "-c", "cd " + Quoted(work) + " && exec " + Quoted(bin + "/player")},
        {{"DISPLAY", x.display},
         {"QT_QPA_PLATFORM", "xcb"},
         {"VELNOR_CATALOGUE_SERVER", "http://127.0.0.1:" + port}},
        dir.Path + "/player.log");
    const std::string xdotool = "DISPLAY=" + x.display + " xdotool ";
    ASSERT_TRUE(WaitUntil(Seconds(30), [&] {
        return vvtest::RunCommand(xdotool + "search --onlyvisible --name 'VELNOR RADIO' >/dev/null",
                                  Seconds(5)) == 0;
    })) << ReadFile(dir.Path + "/player.log");
    EXPECT_NE(ReadFile(dir.Path + "/http.log").find("\"GET /radiolist07.rqt HTTP/1.1\" 200"),
              std::string::npos)
        << ReadFile(dir.Path + "/http.log");
    EXPECT_TRUE(ReadFile(bin + "/libfmodex.so") == ReadFile(ENGINE_PATH))
        << "the old engine was not replaced\n"
        << ReadFile(dir.Path + "/player.log");

    // Without a window manager the window sits in the middle of the screen;
    // the all-stations list is 199 x 22 at (73, 75) inside it.
    const int left = (1280 - 475) / 2, top = (1024 - 100) / 2;
    const std::string overList =
        "mousemove " + std::to_string(left + 170) + " " + std::to_string(top + 86) + " ";
    for (size_t step = 1; step <= sorted.size(); ++step) {
        ASSERT_EQ(vvtest::RunCommand(xdotool + overList + "click 5", Seconds(10)), 0);
        ASSERT_TRUE(WaitUntil(Seconds(20), [&] { return AskedPaths(stations).size() >= step; }))
            << "step " << step
            << ": no station opened; asked so far: " << AskedPaths(stations).size() << "\n"
            << ReadFile(dir.Path + "/player.log");
    }
    EXPECT_EQ(AskedPaths(stations), sorted);
}

}  // namespace
