// The built player under a virtual X server: started in an empty folder,
// looked at on a screenshot, quit with a click on its x button.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/loopback_server.h"
#include "tests/foundation/temp_dir.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command with DISPLAY set; returns its exit code.
int Shell(const std::string& display, const std::string& command) {
    return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

// A child process in folder cwd with extra environment entries.
struct Program {
    Program(const std::string& path, const std::string& cwd, const std::vector<std::string>& env,
            const std::string& errorFile) {
        pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            unsetenv("QT_QPA_PLATFORM");
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                dup2(err, 2);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit code, or -1 when it did not end within the time.
    int Wait(int seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    pid_t pid = -1;
    bool exited = false;
};

// A screenshot as RGB bytes, read from a binary PPM.
struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    uint32_t At(int x, int y) const {
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return i + 2 < rgb.size() ? uint32_t(uint8_t(rgb[i])) << 16 |
                                        uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2])
                                  : 0xdeadbeef;
    }
};

// The root window as raw RGB bytes of a screen of the given size.
bool TakeShot(const std::string& display, const std::string& folder, int width, int height,
              Shot* shot) {
    std::string xwd = folder + "/root.xwd", raw = folder + "/root.rgb";
    if (Shell(display, "xwd -root -silent -out " + xwd) != 0)
        return false;
    if (std::system(("convert xwd:" + xwd + " -depth 8 rgb:" + raw + " >/dev/null 2>&1").c_str()) !=
        0)
        return false;
    shot->width = width;
    shot->height = height;
    shot->rgb = ReadFile(raw);
    return shot->rgb.size() == size_t(width) * size_t(height) * 3;
}

int R(uint32_t p) {
    return int(p >> 16);
}
int G(uint32_t p) {
    return int(p >> 8 & 0xff);
}
int B(uint32_t p) {
    return int(p & 0xff);
}

// The player next to an engine library, in a folder of its own.
std::string InstallPlayer(const TempDir& bin, bool withEngine) {
    fs::copy_file(PLAYER_PATH, bin.File("player"));
    if (withEngine) {
        // The real engine when it was built, else the fake one.
        std::string engine = fs::exists(REAL_ENGINE_PATH) ? REAL_ENGINE_PATH : FAKE_ENGINE_PATH;
        fs::copy_file(engine, bin.File("libfmodex.so"));
    }
    return bin.File("player");
}

TEST(PlayerProgram, ShowsItsSkinCentredAndQuitsByItsXButton) {
    Xvfb x("1280x1024x24", /*whiteRoot=*/true);
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    TempDir bin, work;
    std::string player = InstallPlayer(bin, true);
    // The catalogue server is a closed loopback port: the list stays empty.
    Program p(player, work.path,
              {"DISPLAY=" + x.display, "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=http://127.0.0.1:" + std::to_string(ClosedPort())},
              work.File("stderr.txt"));

    // Bounded wait for the window, then for its first frames.
    bool mapped = false;
    for (int i = 0; i < 150 && !mapped; i++) {
        mapped = Shell(x.display, "xdotool search --onlyvisible --name 'VELNOR RADIO'") == 0;
        if (!mapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(mapped) << ReadFile(work.File("stderr.txt"));
    // The settings file of a first run exists before the window appears.
    EXPECT_TRUE(fs::exists(work.File("user_radio.rqt")));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Shot shot;
    ASSERT_TRUE(TakeShot(x.display, work.path, 1280, 1024, &shot));
    const int left = (1280 - 475) / 2, top = (1024 - 100) / 2;
    // A 475 x 100 black window centred on the white screen.
    EXPECT_EQ(shot.At(left, top + 30), 0u) << std::hex << shot.At(left, top + 30);
    EXPECT_EQ(shot.At(left + 474, top + 99), 0u);
    EXPECT_EQ(shot.At(left - 1, top + 30), 0xffffffu);
    EXPECT_EQ(shot.At(left + 475, top + 99), 0xffffffu);
    EXPECT_EQ(shot.At(left + 474, top + 100), 0xffffffu);
    EXPECT_EQ(shot.At(left + 330, top + 12), 0u);  // between the flags and "?"

    // Green text on the display panel (banner or welcome line).
    int green = 0;
    for (int px = 1; px < 474; px++)
        for (int py = 27; py < 49; py++) {
            uint32_t c = shot.At(left + px, top + py);
            green += G(c) > 150 && R(c) < 80 && B(c) < 80;
        }
    EXPECT_GT(green, 50);

    // The pale heart in the middle of its button.
    uint32_t heart = shot.At(left + 274 + 11, top + 75 + 11);
    EXPECT_GT(R(heart), 200) << std::hex << heart;
    EXPECT_GT(G(heart), 150);

    // Volume 0.75: green track, the white knob at 300, red after it.
    const int bar = left + 73, track = top + 50 + 10;
    EXPECT_EQ(shot.At(bar + 100, track), 0x00ff00u);
    EXPECT_EQ(shot.At(bar + 300, track), 0xffffffu);
    EXPECT_EQ(shot.At(bar + 350, track), 0xff0000u);

    // The grey sleep icon.
    int grey = 0;
    for (int px = 0; px < 35; px++)
        for (int py = 0; py < 21; py++) {
            uint32_t c = shot.At(left + 435 + px, top + 77 + py);
            grey += R(c) > 0x40 && R(c) == G(c) && G(c) == B(c) && R(c) < 0xf0;
        }
    EXPECT_GT(grey, 5);

    // Dragging the free background between the flags and "?" moves the window.
    auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
    ASSERT_EQ(Shell(x.display, "xdotool mousemove " + at(left + 360, top + 12) +
                                   " mousedown 1 sleep 0.2 mousemove " + at(left + 380, top + 22) +
                                   " sleep 0.2 mousemove " + at(left + 400, top + 42) +
                                   " sleep 0.2 mouseup 1 sleep 0.3"),
              0);
    const int movedLeft = left + 40, movedTop = top + 30;

    // The x button ends the program with 0 and stores the window's place.
    ASSERT_EQ(
        Shell(x.display, "xdotool mousemove " + at(movedLeft + 463, movedTop + 12) + " click 1"),
        0);
    EXPECT_EQ(p.Wait(15), 0) << ReadFile(work.File("stderr.txt"));
    std::string settings = ReadFile(work.File("user_radio.rqt"));
    EXPECT_NE(settings.find("WX=" + std::to_string(movedLeft) + "\r\n"), std::string::npos)
        << settings;
    EXPECT_NE(settings.find("WY=" + std::to_string(movedTop) + "\r\n"), std::string::npos);
}

// True once the server has seen a request line starting with `line`;
// polls for at most `seconds`.
bool WaitForRequest(LoopbackServer& server, const std::string& line, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& request : server.Requests())
            if (request.rfind(line, 0) == 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(PlayerProgram, TheServerVariableChoosesTheCatalogueServer) {
    LoopbackServer server([](const std::string&, bool*) {
        return HttpResponse("200 OK", "(Rock) Demo,http://127.0.0.1:9/x\r\n");
    });
    TempDir bin, work;
    std::string player = InstallPlayer(bin, true);
    Program p(player, work.path,
              {"QT_QPA_PLATFORM=offscreen", "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=" + server.Url("/")},
              work.File("stderr.txt"));
    EXPECT_TRUE(WaitForRequest(server, "GET /radiolist07.rqt ", 20))
        << ReadFile(work.File("stderr.txt"));
    EXPECT_EQ(ReadFile(work.File("stderr.txt")), "");
}

// A catalogue server whose body never ends: the download gives up at the
// size cap, the window comes up with an empty list, and the x button still
// ends the program cleanly.
TEST(PlayerProgram, EndlessCatalogueStopsAtTheSizeCapAndTheWindowComesUp) {
    Xvfb x("1280x1024x24");
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    const std::string lineFeeds(size_t{1} << 20, '\n');
    std::atomic<size_t> sent{0};
    LoopbackServer server([](const std::string&, bool*) { return "HTTP/1.1 200 OK\r\n\r\n"; },
                          [&](const std::string&, size_t round) {
                              sent = round + 1;
                              return lineFeeds;
                          });
    TempDir bin, work;
    std::string player = InstallPlayer(bin, true);
    Program p(player, work.path,
              {"DISPLAY=" + x.display, "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=" + server.Url("/")},
              work.File("stderr.txt"));
    bool mapped = false;
    for (int i = 0; i < 300 && !mapped; i++) {
        mapped = Shell(x.display, "xdotool search --onlyvisible --name 'VELNOR RADIO'") == 0;
        if (!mapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(mapped) << ReadFile(work.File("stderr.txt"));
    // The client hung up at the cap (32 MiB), far from the end of the body.
    EXPECT_GE(sent.load(), 32u);
    EXPECT_LT(sent.load(), 200u);
    const int left = (1280 - 475) / 2, top = (1024 - 100) / 2;
    ASSERT_EQ(Shell(x.display, "xdotool mousemove " + std::to_string(left + 463) + " " +
                                   std::to_string(top + 12) + " click 1"),
              0);
    EXPECT_EQ(p.Wait(15), 0) << ReadFile(work.File("stderr.txt"));
    EXPECT_EQ(ReadFile(work.File("stderr.txt")), "");
}

TEST(PlayerProgram, RefusesAServerVariableThatIsNoHttpAddress) {
    TempDir bin, work;
    std::string player = InstallPlayer(bin, true);
    Program p(player, work.path,
              {"QT_QPA_PLATFORM=offscreen", "PULSE_SERVER=unix:/nonexistent",
               "VELNOR_CATALOGUE_SERVER=file:///etc"},
              work.File("stderr.txt"));
    // One line naming the variable, then the player starts as usual: its
    // first-run settings file appears.
    std::string error;
    for (int i = 0; i < 200 && !fs::exists(work.File("user_radio.rqt")); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(work.File("user_radio.rqt")));
    error = ReadFile(work.File("stderr.txt"));
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_NE(error.find("VELNOR_CATALOGUE_SERVER"), std::string::npos) << error;
    EXPECT_EQ(p.Wait(0), -1) << "the player ended";
}

TEST(PlayerProgram, WithoutTheEngineLibraryEndsAtOnceAndTouchesNothing) {
    TempDir bin, work;
    std::string player = InstallPlayer(bin, false);
    Program p(player, work.path, {"QT_QPA_PLATFORM=offscreen"}, bin.File("stderr.txt"));
    EXPECT_NE(p.Wait(15), 0);
    EXPECT_NE(ReadFile(bin.File("stderr.txt")).find("libfmodex.so"), std::string::npos);
    EXPECT_TRUE(work.Names().empty());
}

}  // namespace
