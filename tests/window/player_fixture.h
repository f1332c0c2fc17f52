// A player started headless in a temporary folder, with the fake engine
// library and a catalogue served on loopback; shared by the window tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "audio/audio_state.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/gui.h"
#include "platform/gui_test_drive.h"
#include "player/dispatch.h"
#include "player/startup.h"
#include "player/state.h"
#include "player/window_ids.h"
#include "tests/support/fake_engine.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

using vvtest::LoopbackServer;
using vvtest::TempDir;

// "name,url" lines ended by CR LF, unsorted.
inline const char* const Catalogue3 =
    "(Jazz) Bravo,http://127.0.0.1:9/b.mp3\r\n"
    "(Rock) Alpha,http://127.0.0.1:9/a.mp3\r\n"
    "(Pop) Charlie,http://127.0.0.1:9/c.mp3\r\n";

inline std::string SettingsText(const std::string& prefs, const std::string& favourites = "") {
    std::string text = "\xEF\xBB\xBF\r\n[USERPREF]\r\n";
    std::istringstream lines(prefs);
    for (std::string line; std::getline(lines, line);)
        text += line + "\r\n";
    if (!favourites.empty()) {
        text += "[USERFAV]\r\n";
        std::istringstream favs(favourites);
        for (std::string line; std::getline(favs, line);)
            text += line + "\r\n";
    }
    return text;
}

inline std::string DefaultPrefs(const std::string& lang = "US", const std::string& wx = "0",
                                const std::string& wy = "0", const std::string& plan = "0") {
    return "LAST=(Rock) Alpha,http://127.0.0.1:9/a.mp3\nPLAN=" + plan + "\nWX=" + wx +
           "\nWY=" + wy + "\nVOL=0.75\nLNG=" + lang + "\n";
}

class PlayerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        oldDir = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(dir.Path.c_str()), 0);
        fake.Reset();
        // The window timers tick only when a test moves their clock, so a
        // loaded machine cannot slip a tick in between an action and a check.
        GuiManualTimers(true);
    }
    void TearDown() override {
        if (started)
            ShutDown();
        GuiPretendTray(-1);
        GuiManualTimers(false);
        (void)chdir(oldDir.c_str());
    }

    // Starts the player in the temporary folder with these settings (none:
    // a first run) and this catalogue body; catalogueUrl, when given, names
    // another catalogue address.
    void Start(const std::string& settings, const std::string& catalogue = Catalogue3, int tray = 1,
               const std::string& catalogueUrl = "") {
        if (!settings.empty()) {
            std::ofstream(dir.File("user_radio.rqt"), std::ios::binary) << settings;
        }
        body = catalogue;
        ResetPlayerState();
        std::string error;
        std::string url = catalogueUrl.empty() ? server.Url("/radiolist07.rqt") : catalogueUrl;
        ASSERT_TRUE(StartUp(enginePath, url, &error)) << error;
        started = true;
        GuiPretendTray(tray);
        Passes(3);
    }

    // At least n passes, then more until no event is pending.
    void Passes(int n) {
        for (int i = 0; i < n; i++)
            EventLoopPass(0);
        for (int i = 0; i < 100 && EventLoopPass(0); i++) {
        }
    }

    // Moves the window timers' clock on, then handles what fell due.
    void Advance(int milliseconds) {
        GuiAdvanceTimers(milliseconds);
        Passes(1);
    }

    void Quit() {
        GuiClickControl(QuitButton);
        Passes(1);
        ASSERT_TRUE(Shell.ExitRequested);
        ShutDown();
        started = false;
    }

    TempDir dir;
    std::string oldDir;
    std::string enginePath = FAKE_ENGINE_PATH;  // the engine library the next Start binds
    std::string body;
    std::string rawAnswer;                    // sent as it is instead of body, when set
    std::function<std::string(size_t)> more;  // bytes after the answer, while it gives any
    bool started = false;
    // Found on a handle of the test's own: it outlives the player's binding.
    vvtest::FakeEngine fake = vvtest::FakeEngine::Open(FAKE_ENGINE_PATH);
    LoopbackServer server{
        [this](const std::string&, bool*) {
            if (!rawAnswer.empty())
                return rawAnswer;
            return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body;
        },
        [this](const std::string&, size_t round) { return more ? more(round) : std::string(); }};
};
