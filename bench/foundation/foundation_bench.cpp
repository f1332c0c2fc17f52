// Catalogue parse and sort, favourites read and rewrite, settings load and
// save. Run: build-dir/bench/foundation/foundation_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_state.h"
#include "platform/files.h"
#include "player/settings.h"
#include "player/settings_store.h"
#include "player/state.h"
#include "tests/support/files.h"

namespace {

// A realistic catalogue: "(Genre) Name,url" lines with accents, mixed case
// and duplicate names.
std::string MakeCatalogue(int stations) {
    // Accented letters are written as UTF-8 bytes. A literal is split where the next letter is a
    // hex digit, as in "\xA7" "aise", since the escape would otherwise swallow the "a".
    const char* genres[] = {"Pop Rock",
                            "Jazz",
                            "Classique",
                            "Electro",
                            "Hip-Hop",
                            "Chanson fran\xC3\xA7"
                            "aise",
                            "M\xC3\xA9tal",
                            "Reggae",
                            "Ann\xC3\xA9"
                            "es 80",
                            "World"};
    const char* words[] = {"Radio", "FM",   "Caf\xC3\xA9", "\xC3\x89toile", "Nord",
                           "Sud",   "Live", "Hits",        "Z\xC3\xBCrich", "Ondes",
                           "Max",   "Club", "Soleil",      "Lounge",        "Nuit"};
    std::string body;
    // An estimate that saves reallocations while appending, not a limit: longer lines still grow
    // the string.
    body.reserve(static_cast<size_t>(stations) * 84);
    unsigned seed = 12345;
    // A linear congruential generator on wrapping unsigned arithmetic. The fixed seed makes the
    // body the same on every run. The comma operator steps the seed first, then yields bits 16 to
    // 30, as the low bits repeat with short periods. The first draw is 21468, and 21468 % 10 = 8
    // picks "Années 80".
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < stations; ++i) {
        body += "(";
        body += genres[next() % 10];
        body += ") ";
        body += words[next() % 15];
        body += " ";
        body += words[next() % 15];
        // About a quarter of the names get no number. Genre and words give only 10 * 15 * 15 =
        // 2250 such names, so in a large catalogue the sort meets many equal ones.
        if (next() % 4 != 0)
            body += " " + std::to_string(next() % 500);  // some names repeat
        body += ",http://stream-" + std::to_string(i) +
                ".radio-network.example.net:8000/live/mount_" + std::to_string(next()) + ".mp3\r\n";
    }
    return body;
}

long PeakRssKb() {
    // On Linux ru_maxrss is in kilobytes and is a high-water mark: it does not fall when memory is
    // freed.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ParseAndSortCatalogue(benchmark::State& state) {
    std::string body = MakeCatalogue(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The list lives inside the loop, so building and freeing it is timed with the parse and
        // the sort; making the body is not.
        StationList list;
        ParseCatalogue(body, list);
        ListSortByName(list);
        benchmark::DoNotOptimize(list.items.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_ParseAndSortCatalogue)->Arg(50000)->Unit(benchmark::kMillisecond);

// Peak memory of a large body: the process peak before and after, in MB.
void BM_ParseLargeCatalogue(benchmark::State& state) {
    std::string body;
    if (state.range(0) == 0) {
        body = MakeCatalogue(600000);  // about 50 MB of ordinary lines
    } else if (state.range(0) == 1) {
        // The length is in the station name: 16 << 20 = 16777216 characters before the comma.
        body = "(Long) " + std::string(16u << 20, 'x') + ",http://u/\r\n";  // one 16 MB line
    } else {
        // The largest body the download lets through, all empty records.
        body = std::string(CatalogueMaxBytes, '\n');
    }
    // Read once the body exists, so its own memory is not counted as growth. A case that stays
    // below a peak reached earlier in the process shows 0; to see its full growth, run it alone
    // with --benchmark_filter.
    long before = PeakRssKb();
    for (auto _ : state) {
        StationList list;
        ParseCatalogue(body, list);
        ListSortByName(list);
        benchmark::DoNotOptimize(list.items.data());
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["peak_growth_MB"] = static_cast<double>(PeakRssKb() - before) / 1024.0;
}
// One iteration, so the growth belongs to a single parse and sort.
BENCHMARK(BM_ParseLargeCatalogue)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Starts with a UTF-8 byte order mark and has CRLF line ends. The number in each favourite keeps
// the names distinct.
std::string MakeSettingsFile(int favourites) {
    std::string file =
        "\xEF\xBB\xBF\r\n[USERPREF]\r\nLAST=(Jazz) "
        "Caf\xC3\xA9,http://a/\r\nPLAN=0\r\nWX=10\r\nWY=20\r\n"
        "VOL=0.75\r\nLNG=FR\r\n;  Velnor Vovavi Radio 1.08.3\r\n\r\n[USERFAV]\r\n";
    for (int i = 0; i < favourites; ++i) {
        file += "(Pop) Station " + std::to_string(i) + "=http://stream-" + std::to_string(i) +
                ".example.net:8000/live.mp3\r\n";
    }
    return file;
}

void BM_ReadFavourites(benchmark::State& state) {
    vvtest::TempDir dir;
    std::string path = dir.Path + "/user_radio.rqt";
    WriteWholeFile(path, MakeSettingsFile(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        StationList favourites;
        // These calls pass no handle, so their order matters: open, select the group, examine it,
        // then step with NextSetting before each name and value is read.
        OpenSettingsFile(path, CompactPairs | GroupSpacing);
        SelectGroup("USERFAV");
        ExamineGroup();
        while (NextSetting()) {
            StationEntry& entry = favourites.items.emplace_back();
            entry.name = SettingName();
            entry.url = SettingValue();
        }
        CloseSettingsFile();
        ListSortByName(favourites);
        benchmark::DoNotOptimize(favourites.items.data());
    }
}
BENCHMARK(BM_ReadFavourites)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RewriteFavourites(benchmark::State& state) {
    vvtest::TempDir dir;
    std::string path = dir.Path + "/user_radio.rqt";
    int count = static_cast<int>(state.range(0));
    WriteWholeFile(path, MakeSettingsFile(count));
    // Built before the loop, so formatting the strings is not timed.
    std::vector<std::pair<std::string, std::string>> favourites;
    for (int i = 0; i < count; ++i) {
        favourites.emplace_back("(Pop) Station " + std::to_string(i),
                                "http://stream-" + std::to_string(i) + "/");
    }
    for (auto _ : state) {
        OpenSettingsFile(path, 0);
        // Dropping the group first makes each pass write it whole. The first pass replaces the
        // generated entries, later ones those of the pass before.
        RemoveGroup("USERFAV");
        SelectGroup("USERFAV");
        for (const auto& [name, url] : favourites)
            WriteSetting(name, url);
        CloseSettingsFile();  // includes the fsync of the file and its folder
    }
}
BENCHMARK(BM_RewriteFavourites)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadAndSaveSettings(benchmark::State& state) {
    vvtest::TempDir dir;
    // LoadSettings and SaveSettings take no path, so this must be set before the loop.
    Shell.SettingsPath = dir.Path + "/user_radio.rqt";
    WriteWholeFile(Shell.SettingsPath, MakeSettingsFile(20));
    for (auto _ : state) {
        LoadSettings();
        // The same numbers as WX and WY in the generated file.
        SaveSettings(10, 20);
    }
}
BENCHMARK(BM_LoadAndSaveSettings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
