// One start of the player with a catalogue, measured from inside: run by
// lists_bench (on Linux as it is, the Windows build's under wine), once a
// figure, each in a process of its own so that one run's memory does not
// blur the next one's. Prints "key value" lines:
//   startup_ms    from StartUp's call (the download's start) to the window
//                 shown with both lists filled
//   painted_ms    to the first painted frame of the display
//   transfer_ms   the bare download of the same catalogue
//   parse_ms, sort_ms, fill_ms
//                 each step again on its own (fill_ms: one FillStationLists,
//                 both drop-down lists)
//   private_dirty_kib, rss_kib
//                 the process's memory after start-up (as the player is
//                 once its loop runs)
//   popup_ms      opening the all-stations list's pop-up, drawn
//   key_first_ms  the first key typed into it, its matches drawn (the
//                 items are folded then)
//   key_max_ms    the slowest of the keys after it ("adio jazz")
//   choose_ms     Return on the highlighted match until it plays
//
//   lists_probe ENGINE CATALOGUE_URL
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/audio_state.h"
#include "bench/lists/process_memory.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/lists.h"
#include "platform/gui.h"
#include "platform/gui_test_drive.h"
#include "platform/http.h"
#include "platform/process.h"
#include "player/dispatch.h"
#include "player/startup.h"
#include "player/state.h"
#include "player/window_ids.h"
#include "tests/support/files.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void Print(const char* key, double value) {
    std::printf("%s %.3f\n", key, value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lists_probe ENGINE CATALOGUE_URL\n");
        return 2;
    }
    const std::string engine = argv[1], url = argv[2];
    vvtest::TempDir folder;
    std::filesystem::current_path(folder.Path);

    ResetPlayerState();
    std::string error;
    Clock::time_point start = Clock::now();
    if (!StartUp(engine, url, &error)) {
        std::fprintf(stderr, "lists_probe: %s\n", error.c_str());
        return 1;
    }
    Print("startup_ms", Ms(start));
    while (GuiPaintCount(DisplayPanel) == 0 && Ms(start) < 20000)
        EventLoopPass(1);
    Print("painted_ms", Ms(start));
    Print("stations", double(ListSize(Catalogue.AllStationsList)));

    // As the player is once its loop runs.
    ReleaseUnusedMemory();
    const ProcessMemory memory = MeasureProcessMemory();
    Print("private_dirty_kib", double(memory.PrivateDirtyKib));
    Print("rss_kib", double(memory.ResidentKib));

    Clock::time_point t = Clock::now();
    std::optional<std::string> body = HttpGet(url);
    Print("transfer_ms", Ms(t));
    if (body) {
        StationList parsed;
        t = Clock::now();
        ParseCatalogue(*body, parsed);
        Print("parse_ms", Ms(t));
        t = Clock::now();
        ListSortByName(parsed);
        Print("sort_ms", Ms(t));
    }
    t = Clock::now();
    FillStationLists();
    GuiProcessPending();
    Print("fill_ms", Ms(t));

    t = Clock::now();
    GuiOpenComboPopup(StationCombo);
    GuiProcessPending();
    Print("popup_ms", Ms(t));
    double slowest = 0;
    const std::string typed = "radio jazz";
    for (size_t i = 0; i < typed.size(); ++i) {
        t = Clock::now();
        GuiTypeText(typed.substr(i, 1));
        GuiProcessPending();
        if (i == 0)
            Print("key_first_ms", Ms(t));
        else
            slowest = std::max(slowest, Ms(t));
    }
    Print("key_max_ms", slowest);
    Print("matches", double(GuiComboPopupRows(StationCombo).size()));
    t = Clock::now();
    GuiPressNamedKey(GuiKey::Return);
    while (!Audio.IsPlaying && Ms(t) < 5000)
        EventLoopPass(0);
    Print("choose_ms", Ms(t));

    ShutDown();
    std::fflush(stdout);
    return 0;
}
