#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <optional>

#include "catalogue/catalogue_state.h"
#include "catalogue/server_address.h"
#include "messages/messages.h"
#include "player/state.h"
#include "tests/support/loopback.h"

using vvtest::HttpResponse;
using vvtest::LoopbackServer;
using vvtest::RequestPath;

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;  // name, url

// Gives name before url, while StationEntry is initialised url first, as in {"old", "old"} and
// {"u", name} below. Comparing these pairs checks content and order together.
Records RecordsOf(const StationList& list) {
    Records records;
    for (const StationEntry& entry : list.items)
        records.emplace_back(entry.name, entry.url);
    return records;
}

std::vector<std::string> NamesOf(const StationList& list) {
    std::vector<std::string> names;
    for (const StationEntry& entry : list.items)
        names.push_back(entry.name);
    return names;
}

// Only a line feed completes a line, and the return value counts completed lines: "A,u\r\nB,v"
// gives 1, and the unfinished B is dropped. The first comma splits name from url; without a comma
// the whole line is the url.
TEST(Catalogue, ParsesLinesAsTheFormatSays) {
    struct Case {
        const char* what;
        // A std::string because one body holds a NUL: it is built with its length, 16, since a
        // plain literal would end at "B,v". In the byte-order mark case the literal is split so
        // that the A is not read as a further hex digit of \xBF.
        std::string body;
        int lines;
        Records records;
    } cases[] = {
        {"two lines",
         "(Rock) A,http://a/\r\n(Jazz) B,http://b/\r\n",
         2,
         {{"(Rock) A", "http://a/"}, {"(Jazz) B", "http://b/"}}},
        {"LF-only lines keep their url",
         "A,http://a/\nB,http://b/\n",
         2,
         {{"A", "http://a/"}, {"B", "http://b/"}}},
        {"comma right before the line end", "A,\r\n", 1, {{"A", ""}}},
        {"no comma", "http://x/\r\n", 1, {{"", "http://x/"}}},
        {"further commas belong to the url", "A,u,v,w\r\n", 1, {{"A", "u,v,w"}}},
        {"text after the last LF", "A,u\r\nB,v\r", 1, {{"A", "u"}}},
        {"only the first line ends", "A,u\r\nB,v", 1, {{"A", "u"}}},
        {"empty lines", "\r\n\r\n\n", 3, {{"", ""}, {"", ""}, {"", ""}}},
        {"blanks stay", " A , u \r\n", 1, {{" A ", " u "}}},
        {"duplicates stay", "A,1\r\nA,2\r\n", 2, {{"A", "1"}, {"A", "2"}}},
        {"byte-order mark skipped",
         "\xEF\xBB\xBF"
         "A,u\r\n",
         1,
         {{"A", "u"}}},
        {"decoding stops at NUL", std::string("A,u\r\nB,v\0\r\nC,w\r\n", 16), 1, {{"A", "u"}}},
        {"invalid bytes replaced", "Caf\xE9,u\r\n", 1, {{"Caf\xEF\xBF\xBD", "u"}}},
        {"a CR inside a line stays", "A\rB,u\r\n", 1, {{"A\rB", "u"}}},
        {"no LF", "A,u\r", 0, {}},
        {"empty body", "", 0, {}},
    };
    for (const Case& c : cases) {
        StationList list;
        // This old record must be gone after every parse, even one that returns 0. Keeping the
        // previous list when a body has no line feed is therefore the download's job, not the
        // parser's.
        list.items.push_back({"old", "old"});
        EXPECT_EQ(ParseCatalogue(c.body, list), c.lines) << c.what;
        EXPECT_EQ(RecordsOf(list), c.records) << c.what;
    }
}

TEST(Catalogue, SortIsStableAndFoldsAsciiOnly) {
    const std::string e9 = "\xC3\xA9", c9 = "\xC3\x89";  // é, É
    const std::string d7ff = "\xED\x9F\xBF", e000 = "\xEE\x80\x80", ff21 = "\xEF\xBC\xA1";
    const std::string smiley = "\xF0\x9F\x98\x80";  // U+1F600: D83D DE00 in UTF-16
    // Catalogue order in, sorted order out.
    std::vector<std::string> names = {"b",      "B", "a",  c9 + "t", "z",  "",   ff21,
                                      e9 + "t", "A", "ab", smiley,   e000, d7ff, "_"};
    // The order is that of UTF-16 code units after folding A-Z to a-z. The smiley starts with the
    // unit D83D, so it falls between D7FF and E000, though its code point is the highest here.
    // Comparing UTF-8 bytes would put it last.
    std::vector<std::string> expected = {
        "",                                          // empty first
        "_",                                         // 5F: before a-z, where A-Z fold to
        "a",  "A",                                   // equal apart from case: catalogue order kept
        "ab", "b",    "B", "z", c9 + "t", e9 + "t",  // accents are not folded
        d7ff, smiley,                                // U+D7FF, then the surrogate pair...
        e000, ff21,  // ...before U+E000-U+FFFF, unlike code point order
    };
    StationList list;
    for (const std::string& name : names)
        list.items.push_back({"u", name});
    ListSortByName(list);
    EXPECT_EQ(NamesOf(list), expected);
    // Names that differ only in ASCII case are less in neither direction, so they count as equal
    // and a stable sort keeps their order. A name that is a prefix of another, case aside, comes
    // first.
    EXPECT_FALSE(StationNameLess("Rock", "rOCK"));
    EXPECT_FALSE(StationNameLess("rOCK", "Rock"));
    EXPECT_TRUE(StationNameLess("Rock", "rOCKs"));
}

// Everything up to and including the first closing parenthesis is dropped, and the blank after it
// stays. Later parentheses are part of the name, and a name without one is shown whole.
TEST(Catalogue, DisplayNameCutsAtTheFirstParenthesis) {
    struct Case {
        const char* name;
        const char* display;
    } cases[] = {
        {"(Pop Rock) Radio One", " Radio One"},
        {"(Rock) Radio X (FM)", " Radio X (FM)"},
        {"Radio without genre", "Radio without genre"},
        {")", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StationDisplayName(c.name), c.display) << c.name;
}

// The environment first, then the installed setting (the Windows
// installer's), then the build's server; the one given must be usable.
TEST(Catalogue, ServerVariableThenInstalledSettingOverrideOnlyWithAnHttpAddress) {
    const std::string builtIn = "http://127.0.0.1:8000";
    const std::optional<std::string> none;
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> installed;
        const char* server;   // chosen server
        const char* warning;  // what the warning names; nullptr: none
    } cases[] = {
        {none, none, "http://127.0.0.1:8000", nullptr},
        {"", none, "http://127.0.0.1:8000", nullptr},
        {"http://127.0.0.1:9", none, "http://127.0.0.1:9", nullptr},
        {"HTTPS://radio.example.org", none, "HTTPS://radio.example.org", nullptr},
        {"https://radio.example.org/lists/", none, "https://radio.example.org/lists", nullptr},
        {"http://[::1]:8080", none, "http://[::1]:8080", nullptr},
        {"ftp://radio.example.org", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        {"file:///etc", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        {"radio.example.org", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        {"http://", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        {"http:///path", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        {"http://a b", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        {"http://host/?x=1", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        {"http://host\r\nX: y", none, "http://127.0.0.1:8000", "VELNOR_CATALOGUE_SERVER"},
        // The installed setting when the variable is unset or empty.
        {none, "https://stations.example.org/", "https://stations.example.org", nullptr},
        {"", "http://10.0.0.2:8080", "http://10.0.0.2:8080", nullptr},
        {none, "", "http://127.0.0.1:8000", nullptr},
        {none, "stations.example.org", "http://127.0.0.1:8000", "CatalogueServer"},
        {none, "http://host #x", "http://127.0.0.1:8000", "CatalogueServer"},
        // A variable that is set decides, also when it is refused.
        {"http://127.0.0.1:9", "https://stations.example.org", "http://127.0.0.1:9", nullptr},
        {"ftp://a", "https://stations.example.org", "http://127.0.0.1:8000",
         "VELNOR_CATALOGUE_SERVER"},
    };
    for (const Case& c : cases) {
        ServerChoice choice = ChooseCatalogueServer(c.variable, c.installed, builtIn);
        std::string shown = c.variable.value_or("(unset)") + " / " + c.installed.value_or("(none)");
        EXPECT_EQ(choice.server, c.server) << shown;
        EXPECT_EQ(!choice.warning.empty(), c.warning != nullptr) << shown << ": " << choice.warning;
        if (c.warning) {
            EXPECT_EQ(choice.warning.find('\n'), std::string::npos);
            EXPECT_NE(choice.warning.find(c.warning), std::string::npos) << choice.warning;
        }
    }
}

TEST(StationListCursor, FollowsTheListRules) {
    StationList list;
    EXPECT_FALSE(ListNext(list));
    EXPECT_EQ(ListCurrent(list), nullptr);
    ListAdd(list).name = "b";  // none current: at the front
    ListAdd(list).name = "c";  // after the current one
    // With the cursor reset no element is current, so the next add goes to the front again: b, c
    // becomes a, b, c.
    ListReset(list);
    ListAdd(list).name = "a";
    EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"a", "b", "c"}));

    // From the reset state three calls move to indexes 0, 1 and 2; the fourth returns false and
    // leaves the cursor at 2 instead of moving past the end.
    ListReset(list);
    int walked = 0;
    while (ListNext(list))
        ++walked;
    EXPECT_EQ(walked, 3);
    EXPECT_EQ(ListIndex(list), 2);  // a full walk rests on the last element
    EXPECT_EQ(ListCurrent(list)->name, "c");

    // An index outside 0 to 2 returns null and also clears the cursor, so the earlier position is
    // lost.
    EXPECT_EQ(ListSelect(list, 3), nullptr);
    EXPECT_EQ(ListCurrent(list), nullptr);
    EXPECT_EQ(ListSelect(list, -1), nullptr);
    ASSERT_NE(ListSelect(list, 1), nullptr);
    ListDelete(list);
    EXPECT_EQ(ListCurrent(list)->name, "a");  // the previous becomes current
    ListDelete(list);
    EXPECT_EQ(ListCurrent(list), nullptr);  // the first went: none
    EXPECT_EQ(ListSize(list), 1);

    // Sorting keeps the cursor on its record.
    ListClear(list);
    for (const char* name : {"c", "a", "b"})
        ListAdd(list).name = name;
    // The cursor is on c at index 0. Sorting moves c to index 2, and the cursor must go with it; a
    // cursor that kept its index would now show a.
    ListSelect(list, 0);
    ListSortByName(list);
    EXPECT_EQ(ListCurrent(list)->name, "c");
    ListClear(list);
    EXPECT_EQ(ListSize(list), 0);
    EXPECT_EQ(ListIndex(list), -1);
}

struct DownloadTest : ::testing::Test {
    void SetUp() override {
        ResetPlayerState();
        ApplyLanguage("US");
        Shell.DisplayText.clear();
    }
    void TearDown() override { ResetPlayerState(); }
};

// One server plays through the outcomes in turn: updated, up to date, failed, and a list of the
// largest size. The list from the first download is the reference for the ones that must leave it
// alone.
TEST_F(DownloadTest, OutcomeSetsListAndDisplayText) {
    LoopbackServer server([](const std::string& request, bool*) {
        std::string path = RequestPath(request);
        if (path == "/radiolist07.rqt")
            return HttpResponse("200 OK", "(Rock) b,u2\r\n(Jazz) a,u1\r\n");
        if (path == "/nolf")
            return HttpResponse("200 OK", "(Rock) z,u3");
        // Error pages whose lines would read as stations.
        if (path == "/missing")
            return HttpResponse("404 Not Found", "(Err) Not,found\r\n");
        if (path == "/broken")
            return HttpResponse("500 Internal Server Error", "(Err) Server,error\r\n");
        // Bare line feeds: each would be a record of its own.
        if (path == "/feeds")
            return HttpResponse("200 OK", std::string(CatalogueMaxStations + 1, '\n'));
        // Exactly the limit, while "/feeds" above sends one line more; together they pin the
        // boundary.
        if (path == "/most")
            return HttpResponse("200 OK", std::string(CatalogueMaxStations, '\n'));
        // Reached by "/empty": a successful answer without any body, which counts as a failed
        // download.
        return HttpResponse("200 OK", "");
    });
    Catalogue.CatalogueUrl = server.Url(CataloguePath);
    EXPECT_TRUE(DownloadCatalogue());
    EXPECT_EQ(Shell.DisplayText, Msg.MsgListUpdated);
    // The server sends b before a, so this order shows that the download also sorts. Whole names
    // are compared, genre included: "(Jazz)" comes before "(Rock)".
    EXPECT_EQ(RecordsOf(Catalogue.AllStationsList),
              (Records{{"(Jazz) a", "u1"}, {"(Rock) b", "u2"}}));

    // Neither a body without LF nor a failed download touches the list.
    Records before = RecordsOf(Catalogue.AllStationsList);
    // The body has text but no completed line, so it is reported as up to date rather than as
    // failed.
    Catalogue.CatalogueUrl = server.Url("/nolf");
    EXPECT_FALSE(DownloadCatalogue());
    EXPECT_EQ(Shell.DisplayText, Msg.MsgListUpToDate);
    EXPECT_EQ(RecordsOf(Catalogue.AllStationsList), before);

    // An empty body, two error statuses, one line too many and a port without a server must all
    // end the same way.
    for (std::string url :
         {server.Url("/empty"), server.Url("/missing"), server.Url("/broken"), server.Url("/feeds"),
          "http://127.0.0.1:" + std::to_string(vvtest::FreePort()) + "/"}) {
        // Cleared in each round so that the message of the round before cannot pass for this
        // one's.
        Shell.DisplayText.clear();
        Catalogue.CatalogueUrl = url;
        EXPECT_FALSE(DownloadCatalogue());
        EXPECT_EQ(Shell.DisplayText, Msg.MsgListDownloadFailed) << url;
        EXPECT_EQ(RecordsOf(Catalogue.AllStationsList), before);
    }

    // As many lines as a catalogue may hold still make a list.
    Catalogue.CatalogueUrl = server.Url("/most");
    // Each bare line feed becomes a record with empty name and url, so the list size equals the
    // number of lines sent.
    EXPECT_TRUE(DownloadCatalogue());
    EXPECT_EQ(Catalogue.AllStationsList.items.size(), CatalogueMaxStations);
}

}  // namespace
