// The station lists at directory size: a generated export of the public
// radio directory's kind (names of 10 to 60 characters with accents, a
// genre tag each) turned into catalogues by tools/make-catalogue, served on
// a loopback port, and the player started on each (lists_probe, a process
// a run) on Linux and, given the Windows build, under wine. Prints one
// Markdown table of medians [min–max]. Not a test: run by
// tools/bench-lists.sh, not by ctest.
//
//   lists_bench [--windows DIR] [--runs N] [--stations N]
//
// --windows DIR  a Windows build with VELNOR_BENCH=ON (its lists_probe.exe
//                and fake fmodex.dll), run on the window tests' wine display
// --runs N       runs a figure and platform (default 5)
// --stations N   the large catalogue (default 50000; the small one has 50)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

using vvbench::Spread;

namespace {

// The command line's settings, written by main before the catalogues are made or a probe runs. An
// empty Windows leaves the wine column out of the table.
struct Options {
    std::string Windows;
    int Runs = 5;
    int Stations = 50000;
} Opt;

// A small fixed generator: the same export on every run.
struct Random {
    // MakeExport makes a new generator for each export, so every export starts from this seed and
    // the small catalogue's stations are also the first ones of a larger one.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t Next() {
        // Unsigned arithmetic wraps modulo 2^64 by definition, so the overflow here is part of the
        // generator.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 31 bits are kept, because the low bits of a generator of this form repeat after
        // short periods.
        return uint32_t(state >> 33);
    }
    // Gives 0 to n - 1. n must be above zero, since it is the divisor.
    int Below(int n) { return int(Next() % uint32_t(n)); }
};

// Many of these take more bytes than characters, which is why lengths are counted with Utf8Length.
// "Radio" and "Jazz" are the two words lists_probe types into the pop-up.
const char* const Words[] = {
    "Radio",       "Café",      "Élan",     "Música",   "Señal",           "Köln",      "Zürich",
    "Ørsted",      "Łódź",      "Straße",   "Niño",     "Ça Va",           "Rádio",     "Énergie",
    "Jazz",        "Classique", "Noticias", "Wien",     "Kraków",          "São Paulo", "Málaga",
    "Genève",      "Åland",     "Ísland",   "Smooth",   "Lounge",          "Chérie",    "Nostalgie",
    "Antenne",     "Welle",     "FM",       "Hits",     "Oldies",          "Ελλάδα",    "Жара",
    "Côte d'Azur", "Bäckerei",  "Fiesta",   "Tropical", "Coração",         "Ünlü",      "Göteborg",
    "Mañana",      "Crème",     "Hôtel",    "Live",     "Deutschlandfunk", "Ibiza",     "Señorita",
    "Retro",
};
const char* const Genres[] = {
    "pop",      "rock",    "jazz",          "classical",
    "news",     "talk",    "dance",         "electronic",
    "country",  "oldies",  "música latina", "schlager",
    "chillout", "80s",     "hip-hop",       "variété française",
    "folk",     "ambient", "reggae",        "sport",
};

// Escapes the quote and the backslash only, so the text must hold no control characters. UTF-8
// bytes go through unchanged, which JSON allows.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): "Café" is five bytes
// and gives 4. The text has to be valid UTF-8.
size_t Utf8Length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// A JSON array as the directory exports it: name, url, url_resolved, tags.
std::string MakeExport(int stations) {
    Random random;
    std::string json = "[\n";
    for (int i = 0; i < stations; ++i) {
        // 10 to 60 characters: words until the length drawn is reached.
        const size_t length = size_t(10 + random.Below(51));
        std::string name;
        // A name may pass the length drawn, by less than its last word and the space: for 12,
        // "Radio Jazz" has 10 characters and goes on, and "Radio Jazz Wien" stops at 15.
        while (Utf8Length(name) < length) {
            std::string word = Words[random.Below(int(std::size(Words)))];
            // The 1 is the joining space. At 55 characters a word of four still fits (60), while
            // one of five would make 61 and ends the name there, short of the length drawn.
            if (Utf8Length(name) + 1 + Utf8Length(word) > 60)
                break;
            name += (name.empty() ? "" : " ") + word;
        }
        if (Utf8Length(name) < 10)
            name += " " + std::to_string(100000 + i);
        const std::string genre = Genres[random.Below(int(std::size(Genres)))];
        // The index keeps the addresses distinct even where two stations draw the same name.
        const std::string url = "http://127.0.0.1:9/s" + std::to_string(i) + ".mp3";
        // JSON allows no comma after the last element, so the final station is closed with a line
        // break alone.
        json += "{\"name\":" + JsonText(name) + ",\"url\":" + JsonText(url) +
                ",\"url_resolved\":" + JsonText(url) + ",\"tags\":" + JsonText(genre + ",music") +
                "}" + (i + 1 < stations ? ",\n" : "\n");
    }
    return json + "]\n";
}

// The catalogue tools/make-catalogue makes of an export of n stations.
std::string MakeCatalogue(const vvtest::TempDir& dir, int stations) {
    // The station count in both file names keeps the two catalogues main asks for apart in the one
    // folder.
    const std::string json = dir.File("export-" + std::to_string(stations) + ".json");
    const std::string out = dir.File("radiolist-" + std::to_string(stations) + ".rqt");
    vvtest::WriteFile(json, MakeExport(stations));
    // The path macro is a string literal, joined to its neighbours at compile time. The single
    // quotes keep a path with spaces in one piece for the shell.
    const std::string command =
        "python3 '" MAKE_CATALOGUE_PATH "' -o '" + out + "' '" + json + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "lists_bench: make-catalogue failed on %s\n", json.c_str());
        std::exit(1);
    }
    return vvtest::ReadFile(out);
}

using Figures = std::map<std::string, std::vector<double>>;

// One probe run: its "key value" lines added to figures.
bool Probe(const std::string& command, Figures& figures) {
    // popen hands the command to a shell, which the quotes, the variable setting and the
    // redirection in ProbeCommand depend on.
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return false;
    char line[256];
    int got = 0;
    while (std::fgets(line, sizeof line, out)) {
        char key[64];
        double value = 0;
        // The width 63 leaves room for the terminating zero in key. A line without a number after
        // its first word is skipped.
        if (std::sscanf(line, "%63s %lf", key, &value) == 2) {
            // Each successful run appends one value a key, so the index in a key's vector is the
            // number of the run. Sum and Difference pair their values by it.
            figures[key].push_back(value);
            ++got;
        }
    }
    // pclose stands first so that the child is waited for even when no figure came. A probe that
    // exits cleanly but prints no figure counts as failed.
    return pclose(out) == 0 && got > 0;
}

// timeout ends a probe that hangs, with a status other than zero, so that Probe reports a failure
// instead of waiting forever. Under wine the host's root is drive Z:, so the prefix suits an
// absolute Opt.Windows.
std::string ProbeCommand(bool windows, const std::string& url) {
    if (!windows)
        return "QT_QPA_PLATFORM=offscreen timeout 120 '" LISTS_PROBE_PATH "' '" FAKE_ENGINE_PATH
               "' '" +
               url + "' 2>/dev/null";
    return "timeout 300 bash '" WINE_RUN_DISPLAY "' '" + Opt.Windows + "' '" + Opt.Windows +
           "/bench/lists/lists_probe.exe' 'Z:" + Opt.Windows + "/tests/fake-engine/fmodex.dll' '" +
           url + "' 2>/dev/null";
}

// One platform's figures over all runs, kept apart by the catalogue the probe was started on.
struct Column {
    std::string Title;
    Figures Large, Small;
};

// Adds the keys up run by run, each multiplied by its factor in times, so that the median is taken
// of real totals and not put together from separate medians. It ends at the first run for which a
// key has no value. That is the only way out of the loop, so keys must not be empty.
std::vector<double> Sum(const Figures& f, std::initializer_list<const char*> keys,
                        const std::map<std::string, double>& times = {}) {
    std::vector<double> out;
    for (size_t i = 0;; ++i) {
        double total = 0;
        for (const char* key : keys) {
            auto it = f.find(key);
            if (it == f.end() || i >= it->second.size())
                return out;
            // A key without a factor counts once.
            auto k = times.find(key);
            total += it->second[i] * (k == times.end() ? 1.0 : k->second);
        }
        out.push_back(total);
    }
}

// A key the probe never printed gives an empty vector, which Spread shows as a dash.
std::vector<double> Get(const Figures& f, const char* key, double scale = 1.0) {
    std::vector<double> out;
    auto it = f.find(key);
    if (it != f.end())
        for (double v : it->second)
            out.push_back(v * scale);
    return out;
}

// Subtracts run by run; values beyond the shorter vector's end are dropped.
std::vector<double> Difference(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(a[i] - b[i]);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The test of i + 1 sends an option without its value to the usage message. Below, atoi
        // gives 0 for text that is no number, and max raises that to 1.
        if (a == "--windows" && i + 1 < argc)
            Opt.Windows = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            Opt.Runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--stations" && i + 1 < argc)
            Opt.Stations = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: lists_bench [--windows DIR] [--runs N] [--stations N]\n");
            return 2;
        }
    }
    vvtest::TempDir dir;
    const std::string large = MakeCatalogue(dir, Opt.Stations);
    const std::string small = MakeCatalogue(dir, 50);
    // The handler holds both catalogues by reference. They are declared before the server and so
    // are destroyed after it.
    vvtest::LoopbackServer server([&](const std::string& request, bool*) {
        return vvtest::HttpResponse("200 OK",
                                    vvtest::RequestPath(request) == "/large" ? large : small);
    });

    // The order matters: the run loop takes column 1 for the wine one.
    std::vector<Column> columns = {{"Linux (Qt)", {}, {}}};
    if (!Opt.Windows.empty())
        columns.push_back({"Windows (under wine)", {}, {}});
    // Interleaved, so that a busy moment of the machine hits every cell alike.
    for (int run = 0; run < Opt.Runs; ++run) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const bool windows = c == 1;
            // A single failed run ends the benchmark without a table, so each cell printed rests
            // on the full number of runs.
            if (!Probe(ProbeCommand(windows, server.Url("/large")), columns[c].Large) ||
                !Probe(ProbeCommand(windows, server.Url("/small")), columns[c].Small)) {
                std::fprintf(stderr, "lists_bench: the probe failed (%s)\n",
                             columns[c].Title.c_str());
                return 1;
            }
        }
    }

    // Turns KiB into MiB: 2048 KiB gives 2.0.
    const double mib = 1.0 / 1024;
    const std::string n = std::to_string(Opt.Stations);
    std::vector<std::pair<std::string, std::vector<std::vector<double>>>> rows;
    // Calls the given function once for each column, so a row has as many cells as the heading has
    // platforms. Rows are printed in the order they are added.
    auto add = [&](const std::string& label, auto of) {
        std::vector<std::vector<double>> cells;
        for (const Column& c : columns)
            cells.push_back(of(c));
        rows.push_back({label, cells});
    };
    add("start-up, download to window shown with both lists filled (ms)",
        [](const Column& c) { return Get(c.Large, "startup_ms"); });
    add("… to the first painted frame (ms)",
        [](const Column& c) { return Get(c.Large, "painted_ms"); });
    add("the bare download (ms)", [](const Column& c) { return Get(c.Large, "transfer_ms"); });
    add("parse (ms)", [](const Column& c) { return Get(c.Large, "parse_ms"); });
    add("stable sort (ms)", [](const Column& c) { return Get(c.Large, "sort_ms"); });
    add("one fill of both lists (ms)", [](const Column& c) { return Get(c.Large, "fill_ms"); });
    // The probe times a single fill, hence the factor: with 40 ms of parsing, 20 of sorting and 15
    // a fill, the run gives 40 + 20 + 2 × 15 = 90.
    add("parse + sort + two fills (ms)", [](const Column& c) {
        return Sum(c.Large, {"parse_ms", "sort_ms", "fill_ms"}, {{"fill_ms", 2.0}});
    });
    add("opening the all-stations pop-up (ms)",
        [](const Column& c) { return Get(c.Large, "popup_ms"); });
    add("first key typed into it, items folded (ms)",
        [](const Column& c) { return Get(c.Large, "key_first_ms"); });
    add("slowest of the next nine keys (ms)",
        [](const Column& c) { return Get(c.Large, "key_max_ms"); });
    add("matches of \"radio jazz\"", [](const Column& c) { return Get(c.Large, "matches"); });
    add("Return on the match until it plays (ms)",
        [](const Column& c) { return Get(c.Large, "choose_ms"); });
    // Linux: private dirty pages; wine: committed bytes (its private bytes read 0).
    add("private memory, 50 stations (MiB)",
        [&](const Column& c) { return Get(c.Small, "private_dirty_kib", mib); });
    add("private memory, " + n + " stations (MiB)",
        [&](const Column& c) { return Get(c.Large, "private_dirty_kib", mib); });
    // The median of the differences, which need not equal the difference of the two medians above:
    // large runs of 10, 30 and 20 and small ones of 5, 10 and 18 differ by 5, 20 and 2, median 5,
    // while the medians 20 and 10 are 10 apart.
    add("… the difference (MiB)", [&](const Column& c) {
        return Difference(Get(c.Large, "private_dirty_kib", mib),
                          Get(c.Small, "private_dirty_kib", mib));
    });
    add("resident, difference (MiB)", [&](const Column& c) {
        return Difference(Get(c.Large, "rss_kib", mib), Get(c.Small, "rss_kib", mib));
    });

    std::printf("\n%s stations (%zu bytes of catalogue), %d runs a cell, medians [min–max]\n\n",
                n.c_str(), large.size(), Opt.Runs);
    std::printf("| figure |");
    for (const Column& c : columns)
        std::printf(" %s |", c.Title.c_str());
    std::printf("\n|---|");
    // Markdown wants as many cells in this line as in the heading: one for the label, then one a
    // platform.
    for (size_t c = 0; c < columns.size(); ++c)
        std::printf("---|");
    std::printf("\n");
    for (const auto& [label, cells] : rows) {
        std::printf("| %s |", label.c_str());
        // One decimal for every row, counts included: 12 matches in each run print as 12.0
        // [12.0–12.0].
        for (const std::vector<double>& cell : cells)
            std::printf(" %s |", Spread(cell, 1).c_str());
        std::printf("\n");
    }
    return 0;
}
