// The Windows install and update path under wine, driven from Linux: the
// installer of the Windows build installs silently into a fresh prefix, the
// player is started as its Start-menu shortcut starts it, plays a stream of
// Icecast2 at a PulseAudio null sink, and updates itself through the
// updater it carries against a release server on loopback. Each test has a
// virtual X server and a copy of a prefix made once; its boxes are answered
// with xdotool. Skipped, saying why, without a Windows build.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/desktop.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"
#include "tests/support/servers.h"
#include "tests/support/xvfb.h"
#include "tests/update/release_keys.h"
#include "velnor_config.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vvtest::HttpResponse;
using vvtest::ReadFile;
using vvtest::WaitUntil;

const std::string WindowsBuild = WINDOWS_BUILD_DIR;
const std::string PlayerName = "VELNOR_VOVAVI_VEDIRavod.exe";
const std::string UpdaterName = "velnorupd.exe";
const std::string EntryKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelnorVovaviRadio";
// The player's window, placed by its settings; PLAY and its x button.
constexpr int Left = 100, Top = 120;
constexpr int PlayX = 35, PlayY = 86, QuitX = 463, QuitY = 12;

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

uint16_t Little16(const std::string& d, size_t at) {
    return at + 2 > d.size() ? 0 : uint16_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8);
}
uint32_t Little32(const std::string& d, size_t at) {
    return at + 4 > d.size() ? 0 : uint32_t(Little16(d, at)) | uint32_t(Little16(d, at + 2)) << 16;
}

// What a shell link starts: its target (the local path of its link info)
// and its working folder (the third of its strings), as Windows paths.
struct Shortcut {
    std::string Target, Working;
};
std::optional<Shortcut> ReadShortcut(const std::string& data) {
    const uint32_t flags = Little32(data, 0x14);
    size_t pos = 0x4C;
    if (flags & 0x1)  // a target ID list
        pos += 2 + Little16(data, pos);
    if (!(flags & 0x2))  // no link info: no local path
        return std::nullopt;
    Shortcut link;
    const size_t base = pos + Little32(data, pos + 16);
    const size_t end = data.find('\0', base);
    if (base >= data.size() || end == std::string::npos)
        return std::nullopt;
    link.Target = data.substr(base, end - base);
    pos += Little32(data, pos);
    const bool wide = flags & 0x80;
    for (uint32_t bit : {0x4u, 0x8u, 0x10u}) {
        if (!(flags & bit))
            continue;
        const size_t count = Little16(data, pos);
        pos += 2;
        if (pos + (wide ? 2 * count : count) > data.size())
            return std::nullopt;
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            // Our paths are ASCII; wine counts a closing NUL, Windows not.
            const char c = data[pos + (wide ? 2 * i : i)];
            if (c != '\0')
                text += c;
        }
        pos += wide ? 2 * count : count;
        if (bit == 0x10)
            link.Working = text;
    }
    if (link.Working.empty())
        return std::nullopt;
    return link;
}

std::string Settings() {
    return "\xEF\xBB\xBF\r\n[USERPREF]\r\nLAST=(Test) Tone,STATION\r\nPLAN=0\r\nWX=" +
           std::to_string(Left) + "\r\nWY=" + std::to_string(Top) + "\r\nVOL=1\r\nLNG=US\r\n";
}

// The release server at the root of the catalogue server, where Windows
// players look: the catalogue, the version file, the release and its
// signature. The release may be held after its first 64 KiB until the test
// lets the rest go, so that the updater's count stands still to be looked at.
struct WindowsReleaseServer {
    static constexpr size_t HeldAfter = 64 * 1024;

    void Answer(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        bodies[path] = body;
    }
    void Hold(bool held) { holding = held; }
    std::string Address() const { return server.Url(""); }
    bool Asked(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        return asked.count(path) > 0;
    }

    std::mutex mutex;
    std::map<std::string, std::string> bodies;
    std::set<std::string> asked;
    std::atomic<bool> holding{false};
    vvtest::ScriptServer server{
        [this](vvtest::ScriptServer& s, int, const std::string& request, int client) {
            const std::string path = vvtest::RequestPath(request);
            std::optional<std::string> body;
            {
                std::lock_guard<std::mutex> lock(mutex);
                asked.insert(path);
                auto it = bodies.find(path);
                if (it != bodies.end())
                    body = it->second;
            }
            if (!body) {
                s.Send(client, HttpResponse("404 Not Found", "<h1>404</h1>"));
                return;
            }
            const std::string whole = HttpResponse("200 OK", *body);
            const size_t head = whole.size() - body->size();
            if (path != "/lastlite.bak" || !holding || body->size() <= HeldAfter) {
                s.Send(client, whole);
                return;
            }
            if (!s.Send(client, whole.substr(0, head + HeldAfter)))
                return;
            for (int i = 0; i < 1200 && holding; ++i)
                if (!s.Pause(50ms))
                    return;
            s.Send(client, whole.substr(head + HeldAfter));
        }};
};

// The processes of a program of that file name in the prefix (wine shows a
// Windows program's path as its command line), and whatever started it
// with that name on its own.
std::vector<pid_t> WineProgramProcesses(const std::string& prefix, const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc)) {
        if (std::atoi(entry->d_name) <= 0)
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        const std::string line = ReadFile(dir + "/cmdline");
        if (line.find(name) == std::string::npos)
            continue;
        const std::string env = ReadFile(dir + "/environ");
        if (env.find(std::string("WINEPREFIX=") + prefix + '\0') != std::string::npos)
            found.push_back(std::atoi(entry->d_name));
    }
    closedir(proc);
    return found;
}

// True while a program of that file name runs in the prefix.
bool WineProgramRuns(const std::string& prefix, const std::string& name) {
    return !WineProgramProcesses(prefix, name).empty();
}

class WindowsInstall : public ::testing::Test {
protected:
    void SetUp() override {
        if (WindowsBuild.empty())
            GTEST_SKIP() << "VELNOR_WINDOWS_BUILD_DIR is empty: no Windows build to test";
        if (!fs::exists(Installer()))
            GTEST_SKIP() << "no installer " << Installer();
        ASSERT_TRUE(x.Running()) << "Xvfb did not start";
        // A prefix made once (wineboot takes 15 s or so, a copy one), with
        // the crash debugger off; the copy is this test's fresh prefix.
        static const bool made =
            vvtest::RunCommand("bash " + Quoted(SOURCE_DIR "/tools/wine-prefix.sh") + " " +
                                   Quoted(TEMPLATE_PREFIX_DIR),
                               300s) == 0;
        ASSERT_TRUE(made) << "no wine prefix in " << TEMPLATE_PREFIX_DIR;
        prefix = dir.File("prefix");
        ASSERT_EQ(
            vvtest::RunCommand(
                "cp -a " + Quoted(TEMPLATE_PREFIX_DIR "/wineprefix") + " " + Quoted(prefix), 120s),
            0);
        // One server for the whole test: each wine start then skips its own.
        // It ends a minute after its last program, should the test be cut off.
        ASSERT_EQ(vvtest::RunCommand(Env() + "timeout 30 wineserver -p60", 60s), 0);
        serverStarted = true;
    }
    void TearDown() override {
        if (serverStarted)
            vvtest::RunCommand(Env() + "timeout 30 wineserver -k", 60s);
    }

    static std::string Installer() {
        return WindowsBuild + "/VelnorVovaviRadio-" + AppVersionText + "-installer.exe";
    }
    std::string Env() const {
        return "WINEPREFIX=" + Quoted(prefix) + " WINEDEBUG=-all DISPLAY=" + x.display +
               " WINEDLLOVERRIDES=" + Quoted(Overrides) + " ";
    }
    static constexpr char Overrides[] = "mscoree,mshtml=;winemenubuilder.exe=d";
    std::map<std::string, std::string> WineEnv() const {
        return {{"WINEPREFIX", prefix},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", Overrides},
                {"DISPLAY", x.display},
                {"VELNOR_CATALOGUE_SERVER", site.Address()}};
    }
    // A Windows path of drive C: in the prefix.
    std::string UnixPath(std::string path) const {
        if (path.size() < 3 || (path.compare(0, 3, "C:\\") != 0 && path.compare(0, 3, "c:\\") != 0))
            return {};
        path = prefix + "/drive_c/" + path.substr(3);
        for (char& c : path)
            c = c == '\\' ? '/' : c;
        return path;
    }

    // Installs silently (with the installer's options), finds the
    // Start-menu shortcut and checks what it starts: the player, in its own
    // folder.
    void Install(const std::string& options = "") {
        ASSERT_EQ(
            vvtest::RunCommand(Env() + "timeout 120 wine " + Quoted(Installer()) + " /S " +
                                   options + " > " + Quoted(dir.File("install.txt")) + " 2>&1",
                               150s),
            0)
            << ReadFile(dir.File("install.txt"));
        std::string data;
        for (const auto& user : fs::directory_iterator(prefix + "/drive_c/users")) {
            const std::string path = user.path().string() +
                                     "/AppData/Roaming/Microsoft/Windows/Start "
                                     "Menu/Programs/Velnor Vovavi Radio.lnk";
            if (fs::exists(path))
                data = ReadFile(path);
        }
        ASSERT_FALSE(data.empty()) << "no Start-menu shortcut";
        std::optional<Shortcut> link = ReadShortcut(data);
        ASSERT_TRUE(link) << "the shortcut names no target and working folder";
        target = UnixPath(link->Target);
        folder = UnixPath(link->Working);
        ASSERT_FALSE(folder.empty()) << link->Working;
        while (folder.back() == '/')
            folder.pop_back();
        ASSERT_EQ(target, folder + "/" + PlayerName) << link->Target << " in " << link->Working;
        ASSERT_EQ(ReadFile(target), ReadFile(WindowsBuild + "/" + PlayerName));
        ASSERT_EQ(ReadFile(folder + "/fmodex.dll"), ReadFile(WindowsBuild + "/fmodex.dll"))
            << "not the engine of the build";
    }

    // Starts the player as its shortcut does: the target, in the working
    // folder; with VELNOR_CATALOGUE_SERVER naming the test's server unless
    // the installer stored it; more adds to the environment or replaces its
    // entries.
    vvtest::Process StartPlayer(const std::map<std::string, std::string>& more = {},
                                bool serverVariable = true) {
        std::map<std::string, std::string> env = WineEnv();
        if (!serverVariable)
            env.erase("VELNOR_CATALOGUE_SERVER");
        for (const auto& [name, value] : more)
            env[name] = value;
        return vvtest::Process({"timeout", "300", "wine", target}, env, dir.File("player.txt"),
                               folder);
    }

    std::optional<vvtest::WindowBox> PlayerWindow() const {
        return desktop.Window("^VELNOR RADIO$");
    }
    void Click(int px, int py) const {
        desktop.Xdotool("mousemove " + std::to_string(Left + px) + " " + std::to_string(Top + py) +
                        " click 1");
    }
    // Answers a box with a key: under wine the key may need the focus
    // given again before it lands.
    bool Answer(const std::string& title, const std::string& key) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string box = vvtest::WaitForWindow(x.display, title, 1s);
            if (box.empty())
                return attempt > 0;
            vvtest::PressInWindow(x.display, box, key);
            if (WaitUntil(3s, [&] { return vvtest::WaitForWindow(x.display, title, 0ms).empty(); }))
                return true;
        }
        return false;
    }
    std::string Registry(const std::string& value) const {
        const std::string out = dir.File("reg.txt");
        if (vvtest::RunCommand(Env() + "timeout 30 wine reg query " + Quoted(EntryKey) + " /v " +
                                   value + " > " + Quoted(out) + " 2>&1",
                               60s) != 0)
            return {};
        const std::string text = ReadFile(out);
        const size_t at = text.find("REG_SZ");
        if (at == std::string::npos)
            return {};
        size_t start = text.find_first_not_of(' ', at + 6);
        size_t end = text.find_first_of("\r\n", start);
        return text.substr(start, end - start);
    }
    // What the programs said and which windows were there, for a failure.
    std::string Seen() const {
        return "player: " + ReadFile(dir.File("player.txt")) + "\nwindows:\n" +
               vvtest::WindowNames(x.display);
    }

    Xvfb x{"1024x768x24", /*whiteRoot=*/true};
    vvtest::TempDir dir;
    const vvtest::Desktop desktop{x.display, dir.Path};
    WindowsReleaseServer site;
    std::string prefix, target, folder;
    bool serverStarted = false;
};

// The installed player from its shortcut plays a stream at the sound server.
// The installer stored the catalogue server (/CATALOGUE=), which the player
// reads without the environment's help; the folder holds an engine from
// before the engine's version call, as after an update of an older
// install: the player puts the engine it carries in its place and plays
// through it.
TEST_F(WindowsInstall, TheShortcutStartsTheInstalledPlayerThatPlaysTheStream) {
    vvtest::Pulse pulse;
    vvtest::Recorder recorder;
    vvtest::Icecast icecast;
    ASSERT_TRUE(pulse.Start()) << "pulseaudio did not start";
    ASSERT_TRUE(recorder.Start(pulse)) << "parec did not start";
    ASSERT_TRUE(icecast.Start()) << "icecast2 did not start";
    vvtest::Process source = vvtest::StartToneSource(icecast, "/x.mp3", "mp3", 440);
    ASSERT_TRUE(icecast.WaitForMount("/x.mp3", 10s)) << "the mount never came up";
    Install(Quoted("/CATALOGUE=" + site.Address()));
    fs::copy_file(WindowsBuild + "/tests/fake-engine-old/fmodex.dll", folder + "/fmodex.dll",
                  fs::copy_options::overwrite_existing);
    const std::string station = icecast.Url("/x.mp3");
    site.Answer("/radiolist07.rqt", "(Test) Tone," + station + "\r\n");
    site.Answer("/lastlite.rqt", std::string(AppVersionText) + "\r\n");
    std::string settings = Settings();
    settings.replace(settings.find("STATION"), 7, station);
    vvtest::WriteFile(folder + "/user_radio.rqt", settings);

    vvtest::Process player = StartPlayer({{"PULSE_SERVER", "unix:" + pulse.Socket()}}, false);
    ASSERT_TRUE(WaitUntil(90s, [&] { return PlayerWindow().has_value(); })) << Seen();
    EXPECT_TRUE(site.Asked("/radiolist07.rqt")) << "not the installer's catalogue server";
    EXPECT_TRUE(ReadFile(folder + "/fmodex.dll") == ReadFile(WindowsBuild + "/fmodex.dll"))
        << "the old engine was not replaced by the carried one";
    vvtest::Screenshot shot;
    ASSERT_TRUE(WaitUntil(10s, [&] {
        return desktop.Shot(&shot) && shot.At(Left + 73 + 300, Top + 60) != 0u;
    })) << "the volume bar was never drawn";
    const auto pressed = vvtest::Clock::now();
    Click(PlayX, PlayY);
    ASSERT_TRUE(recorder.WaitForSound(pressed, 20s)) << "no sound reached the sink\n" << Seen();
    const auto first = recorder.FirstSoundAfter(pressed);
    ASSERT_TRUE(first);
    std::printf("first sound %.2f s after the click on PLAY\n",
                std::chrono::duration<double>(*first - pressed).count());
    // It goes on playing.
    ASSERT_TRUE(WaitUntil(10s, [&] { return vvtest::Clock::now() > *first + 4s; }));
    EXPECT_GT(recorder.SoundShare(*first + 1s, *first + 4s), 0.95);

    Click(QuitX, QuitY);
    EXPECT_TRUE(WaitUntil(30s, [&] { return !player.Running(); })) << Seen();
    EXPECT_EQ(player.ExitCode, 0) << Seen();
    EXPECT_NE(ReadFile(folder + "/user_radio.rqt").find("\r\nLAST=(Test) Tone," + station + "\r\n"),
              std::string::npos);
}

// The update path from the installed player: the offer, the updater it
// writes, its window counting the download, the check, the swap and the new
// player, which cleans up once the updater has ended. A release that fails
// the check leaves the old player in place and runnable.
TEST_F(WindowsInstall, TheInstalledPlayerUpdatesOnlyToAReleaseSignedForWindows) {
    const SigningKey key = SigningKey::FromPem(WindowsBuild + "/test-update-key.pem");
    if (!key.Ok)
        GTEST_SKIP() << "the Windows build carries a release key, not a test key of its own";
    Install();
    const std::string old = ReadFile(target);
    const std::string updater = ReadFile(WindowsBuild + "/" + UpdaterName);
    // The built player with a tag, so that the swap shows.
    const std::string release = old + "\nrelease 1.08.4\n";
    const std::string good = key.Sign("1.08.4", release, "windows-x86_64");
    std::string flipped = good;
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    site.Answer("/radiolist07.rqt", "(Test) Tone,http://127.0.0.1:9/a.mp3\r\n");
    std::string settings = Settings();
    settings.replace(settings.find("STATION"), 7, "http://127.0.0.1:9/a.mp3");
    vvtest::WriteFile(folder + "/user_radio.rqt", settings);
    const char* screenshot = std::getenv("VELNOR_UPDATER_SCREENSHOT");

    struct Row {
        const char* what;
        std::string signature;
        bool installs;
    } rows[] = {
        {"bad signature", flipped, false},
        {"signed for Linux", key.Sign("1.08.4", release, "linux-x86_64"), false},
        {"signed for Windows", good, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        site.Answer("/lastlite.rqt", "1.08.4\r\n");
        site.Answer("/lastlite.bak", release);
        site.Answer("/lastlite.bak.sig", row.signature);
        site.Hold(true);

        // The offer, with the updater written out whole beforehand.
        vvtest::Process player = StartPlayer({{"PULSE_SERVER", "unix:/nonexistent"}});
        ASSERT_FALSE(vvtest::WaitForWindow(x.display, "^Update$", 90s).empty()) << Seen();
        EXPECT_TRUE(ReadFile(folder + "/" + UpdaterName) == updater)
            << "velnorupd.exe is not the built updater";
        ASSERT_TRUE(Answer("^Update$", "y")) << Seen();
        ASSERT_TRUE(WaitUntil(30s, [&] { return !player.Running(); })) << "the player went on";
        EXPECT_EQ(player.ExitCode, 0);

        // One line, 220 x 25, centred, green on black, counting the 64 KiB
        // that came so far.
        std::optional<vvtest::WindowBox> window;
        ASSERT_TRUE(WaitUntil(60s, [&] {
            window = desktop.Window("^Velnor StreatRadio Lite Updater$");
            return window.has_value();
        })) << Seen();
        EXPECT_EQ(window->Width, 220);
        EXPECT_EQ(window->Height, 25);
        EXPECT_EQ(window->X, (1024 - 220) / 2);
        EXPECT_EQ(window->Y, (768 - 25) / 2);
        vvtest::Screenshot shot;
        int green = 0, black = 0, other = 0;
        auto count = [&] {
            green = black = other = 0;
            // Inside the field's sunken edge.
            for (int px = window->X + 3; px < window->X + 217; px++)
                for (int py = window->Y + 3; py < window->Y + 22; py++) {
                    const uint32_t c = shot.At(px, py);
                    green += c == 0x00ff00u;
                    black += c == 0u;
                    other += c != 0u && (c & 0xff00ffu) != 0;
                }
            return green > 30;
        };
        ASSERT_TRUE(WaitUntil(20s, [&] { return desktop.Shot(&shot) && count(); }))
            << "no green text in the field";
        EXPECT_GT(black, 214 * 19 * 3 / 4) << "a black field";
        EXPECT_EQ(other, 0) << "pixels neither black nor green";
        const std::string text =
            desktop.ReadText(window->X, window->Y, window->Width, window->Height, true);
        EXPECT_NE(text.find("Downloading"), std::string::npos) << text;
        EXPECT_NE(text.find("64 ko"), std::string::npos) << text;
        if (screenshot != nullptr) {
            vvtest::RunCommand(
                "DISPLAY=" + x.display + " xwd -root -silent | convert xwd:- -crop " +
                    std::to_string(window->Width + 40) + "x" + std::to_string(window->Height + 40) +
                    "+" + std::to_string(window->X - 20) + "+" + std::to_string(window->Y - 20) +
                    " +repage " + Quoted(screenshot),
                30s);
            screenshot = nullptr;
        }
        site.Hold(false);
        const auto released = vvtest::Clock::now();

        if (!row.installs) {
            // Refused: the download deleted, nothing moved, and the updater
            // waits with "Download failed" until it is closed.
            EXPECT_TRUE(WaitUntil(60s, [&] {
                return !fs::exists(folder + "/lastlite.bak") &&
                       desktop.ReadText(window->X, window->Y, window->Width, window->Height, true)
                               .find("failed") != std::string::npos;
            })) << "not refused";
            EXPECT_TRUE(ReadFile(target) == old) << "the old player changed";
            EXPECT_FALSE(fs::exists(target + ".old"));
            EXPECT_TRUE(WineProgramRuns(prefix, UpdaterName)) << "the updater ended by itself";
            ASSERT_EQ(desktop.Xdotool("search --name '^Velnor StreatRadio Lite Updater$' "
                                      "windowfocus --sync key alt+F4"),
                      0);
            ASSERT_TRUE(WaitUntil(20s, [&] { return !WineProgramRuns(prefix, UpdaterName); }))
                << "the close request did not end the updater";
            // The old player still runs: offered the update again, it is
            // refused this time and the window comes up.
            vvtest::Process again = StartPlayer({{"PULSE_SERVER", "unix:/nonexistent"}});
            ASSERT_FALSE(vvtest::WaitForWindow(x.display, "^Update$", 90s).empty()) << Seen();
            ASSERT_TRUE(Answer("^Update$", "n")) << Seen();
            ASSERT_TRUE(WaitUntil(60s, [&] { return PlayerWindow().has_value(); })) << Seen();
            Click(QuitX, QuitY);
            EXPECT_TRUE(WaitUntil(30s, [&] { return !again.Running(); })) << Seen();
            EXPECT_EQ(again.ExitCode, 0);
            continue;
        }

        // Swapped before the question: the release in place, nothing left.
        ASSERT_FALSE(vvtest::WaitForWindow(x.display, "^OK !$", 60s).empty()) << Seen();
        std::printf("the rest of %zu bytes downloaded and checked in %.2f s\n", release.size(),
                    std::chrono::duration<double>(vvtest::Clock::now() - released).count());
        EXPECT_TRUE(ReadFile(target) == release) << "the release is not in place";
        EXPECT_FALSE(fs::exists(target + ".old"));
        EXPECT_FALSE(fs::exists(folder + "/lastlite.bak"));
        // The entry as an older version left it: the new player updates it.
        ASSERT_EQ(vvtest::RunCommand(Env() + "timeout 30 wine reg add " + Quoted(EntryKey) +
                                         " /v DisplayVersion /d 1.08.2 /f > /dev/null 2>&1",
                                     60s),
                  0);
        site.Answer("/lastlite.rqt", std::string(AppVersionText) + "\r\n");
        ASSERT_TRUE(Answer("^OK !$", "y")) << Seen();
        const auto started = vvtest::Clock::now();
        EXPECT_TRUE(WaitUntil(30s, [&] { return !WineProgramRuns(prefix, UpdaterName); }))
            << "the updater did not end";
        ASSERT_TRUE(WaitUntil(60s, [&] { return PlayerWindow().has_value(); }))
            << "the new player did not come up\n"
            << Seen();
        std::printf("the new player's window %.2f s after Yes\n",
                    std::chrono::duration<double>(vvtest::Clock::now() - started).count());
        EXPECT_TRUE(WaitUntil(20s, [&] { return !fs::exists(folder + "/" + UpdaterName); }))
            << "the new player left velnorupd.exe";
        EXPECT_EQ(Registry("DisplayVersion"), AppVersionText);
        Click(QuitX, QuitY);
        EXPECT_TRUE(WaitUntil(30s, [&] { return !WineProgramRuns(prefix, PlayerName); }));
    }
}

// A kill at any step of the install leaves a player that runs under its
// name. The updater halts after each of its file operations in turn and is
// killed there; in the last row the old player still runs when the
// release's turn comes, and the release takes its name once it has ended.
// The player is a stand-in that writes "started.txt" when it runs.
TEST_F(WindowsInstall, AKillAtAnyStepOfTheInstallLeavesAPlayerThatRuns) {
    const SigningKey key = SigningKey::FromPem(WindowsBuild + "/test-update-key.pem");
    if (!key.Ok)
        GTEST_SKIP() << "the Windows build carries a release key, not a test key of its own";
    const std::string standIn = ReadFile(WindowsBuild + "/tests/foundation/started_program.exe");
    ASSERT_FALSE(standIn.empty()) << "no stand-in player in the Windows build";
    const std::string updater = ReadFile(WindowsBuild + "/" + UpdaterName);
    const std::string release = standIn + "\nrelease 1.08.4\n";
    site.Answer("/lastlite.rqt", "1.08.4\r\n");
    site.Answer("/lastlite.bak", release);
    site.Answer("/lastlite.bak.sig", key.Sign("1.08.4", release, "windows-x86_64"));

    struct Row {
        int step;  // the file operation after which the updater is killed
        const char* what;
        bool replaced;  // the release is under the player's name
        bool old;       // the old player is under ".old"
        bool running;   // the old player runs when the updater starts
    } rows[] = {
        {1, "download made executable", false, false, false},
        {2, "old player kept as .old", false, true, false},
        {3, "release in the player's place", true, true, false},
        {4, "old player removed", true, false, false},
        {3, "release in the place of a player that still ran", true, true, true},
    };
    folder = prefix + "/drive_c/swap";
    const std::string player = folder + "/" + PlayerName;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string log = dir.File("updater-" + std::to_string(&row - rows) + ".txt");
        fs::remove_all(folder);
        fs::create_directories(folder);
        vvtest::WriteFile(player, standIn);
        vvtest::WriteFile(folder + "/" + UpdaterName, updater);
        std::optional<vvtest::Process> old;
        const auto oldStarted = vvtest::Clock::now();
        if (row.running) {
            old.emplace(std::vector<std::string>{"timeout", "60", "wine", player, "wait", "6000"},
                        WineEnv(), dir.File("old.txt"), folder);
            ASSERT_TRUE(WaitUntil(30s, [&] { return fs::exists(folder + "/started.txt"); }));
            fs::remove(folder + "/started.txt");
        }
        std::map<std::string, std::string> env = WineEnv();
        env["VELNOR_UPDATER_HALT_AFTER"] = std::to_string(row.step);
        vvtest::Process run({"timeout", "120", "wine", folder + "/" + UpdaterName}, env, log,
                            folder);
        const std::string halted = "halted after file step " + std::to_string(row.step) + " (";
        ASSERT_TRUE(WaitUntil(60s, [&] { return ReadFile(log).find(halted) != std::string::npos; }))
            << "updater: " << ReadFile(log) << "\nwindows:\n"
            << vvtest::WindowNames(x.display);
        if (row.running)
            std::printf("the release took the running player's name %.2f s after its start\n",
                        std::chrono::duration<double>(vvtest::Clock::now() - oldStarted).count());
        for (pid_t pid : WineProgramProcesses(prefix, UpdaterName))
            kill(pid, SIGKILL);
        ASSERT_TRUE(WaitUntil(20s, [&] { return !WineProgramRuns(prefix, UpdaterName); }));

        const std::string now = ReadFile(player);
        EXPECT_TRUE(now == (row.replaced ? release : standIn)) << now.size() << " bytes";
        EXPECT_EQ(fs::exists(player + ".old"), row.old);
        ASSERT_EQ(vvtest::RunCommand("cd " + Quoted(folder) + " && " + Env() + "timeout 60 wine " +
                                         Quoted(player) + " > /dev/null 2>&1",
                                     90s),
                  0)
            << "the player does not run";
        EXPECT_TRUE(fs::exists(folder + "/started.txt"));
    }
}

// System libraries come from the system's folder only: libraries named as
// those that the programs and the engine import, planted beside them in a
// portable folder, are never loaded, although wine is told to prefer such
// libraries to its own (its own would win otherwise, whatever the search).
// The player loads its engine and asks for the version file; the updater
// opens its window and downloads. (The updater's folder gets only the
// names it imports itself: wine's own WinHTTP delay-loads the certificate
// library from the program's folder, which Windows' does not.)
TEST_F(WindowsInstall, LibrariesPlantedBesideThePortableProgramsAreNotLoaded) {
    const std::string planted = ReadFile(WindowsBuild + "/tests/update/planted.dll");
    ASSERT_FALSE(planted.empty()) << "no planted library in the Windows build";
    // Plants the libraries in the folder and gives the overrides that make
    // wine prefer them.
    auto plant = [&](const std::string& in, const std::vector<std::string>& names) {
        fs::create_directories(in);
        std::string overrides = std::string(Overrides) + ";";
        for (const std::string& name : names) {
            vvtest::WriteFile(in + "/" + name + ".dll", planted);
            overrides += name + (name == names.back() ? "=n,b" : ",");
        }
        return overrides;
    };
    auto loaded = [&](const std::string& in) {
        std::string names;
        for (const auto& entry : fs::directory_iterator(in))
            if (entry.path().extension() == ".planted")
                names += entry.path().filename().string() + " ";
        return names;
    };

    folder = prefix + "/drive_c/portable";
    target = folder + "/" + PlayerName;
    std::string overrides =
        plant(folder, {"winhttp", "comctl32", "crypt32", "mfplat", "msacm32", "secur32", "winmm"});
    fs::copy_file(WindowsBuild + "/" + PlayerName, target);
    fs::copy_file(WindowsBuild + "/fmodex.dll", folder + "/fmodex.dll");
    std::string settings = Settings();
    settings.replace(settings.find("STATION"), 7, "http://127.0.0.1:9/a.mp3");
    vvtest::WriteFile(folder + "/user_radio.rqt", settings);
    site.Answer("/lastlite.rqt", "1.08.4\r\n");
    vvtest::Process player =
        StartPlayer({{"PULSE_SERVER", "unix:/nonexistent"}, {"WINEDLLOVERRIDES", overrides}});
    // Until the offer, a library of ours shows up, or the player ends.
    bool offered = false;
    WaitUntil(90s, [&] {
        offered = !vvtest::XDoTool(x.display, "search --onlyvisible --name '^Update$'").empty();
        return offered || !loaded(folder).empty() || !player.Running();
    });
    EXPECT_EQ(loaded(folder), "");
    ASSERT_TRUE(offered) << Seen();
    EXPECT_TRUE(site.Asked("/lastlite.rqt"));
    for (pid_t pid : WineProgramProcesses(prefix, PlayerName))
        kill(pid, SIGKILL);

    const std::string alone = prefix + "/drive_c/updater";
    overrides = plant(alone, {"winhttp", "comctl32"});
    fs::copy_file(WindowsBuild + "/" + UpdaterName, alone + "/" + UpdaterName);
    site.Answer("/lastlite.bak", std::string(100000, 'x'));
    site.Hold(true);
    std::map<std::string, std::string> env = WineEnv();
    env["WINEDLLOVERRIDES"] = overrides;
    vvtest::Process updater({"timeout", "120", "wine", alone + "/" + UpdaterName}, env,
                            dir.File("updater.txt"), alone);
    bool downloading = false;
    WaitUntil(60s, [&] {
        downloading = desktop.Window("^Velnor StreatRadio Lite Updater$").has_value() &&
                      site.Asked("/lastlite.bak");
        return downloading || !loaded(alone).empty() || !updater.Running();
    });
    EXPECT_EQ(loaded(alone), "");
    EXPECT_TRUE(downloading) << "updater: " << ReadFile(dir.File("updater.txt"));
    site.Hold(false);
    for (pid_t pid : WineProgramProcesses(prefix, UpdaterName))
        kill(pid, SIGKILL);
}

}  // namespace
