// Saving favourites and settings: names of every shape come back as they
// went in, files of earlier versions read as they always did, and a save
// that fails is told, never dropped in silence.
#include <string.h>
#include <sys/stat.h>

#include "catalogue/lists.h"
#include "platform/files.h"
#include "tests/window/player_fixture.h"

using vvtest::ReadFile;
using vvtest::SettingsMark;
using vvtest::TempDir;

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;  // name, url

struct Favourites : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        ResetPlayerState();
        Shell.SettingsPath = dir.File("user_radio.rqt");
    }
    void TearDown() override { ResetPlayerState(); }
    static Records Read() {
        ReadFavourites();
        Records records;
        for (const StationEntry& e : Catalogue.FavouritesList.items)
            records.emplace_back(e.name, e.url);
        return records;
    }
};

TEST_F(Favourites, EveryNameSurvivesTheSettingsFile) {
    // In sorted order, as ReadFavourites gives them back.
    const Records names = {
        {"", "http://empty/"},
        {"\t(Tab) Leading", "http://t/"},
        {" (Pop) Leading blank", "http://p/"},
        {"\"Quoted\" Radio", "http://q/"},
        {"(Jazz) Plain", "http://j/"},
        {"(Talk) E=MC2", "http://e/?a=1"},
        {"(Talk) Trailing \t ", "http://tt/"},
        {";Comment FM", "http://c/"},
        {"=", "http://eq/"},
        {"[Jazz] Cool", "http://jc/"},
        {"[Jazz] Cooler", "http://jc2/"},
        {"Z \"last\" = \"[x]\"", "http://z/"},
    };
    for (const auto& [name, url] : names)
        Catalogue.FavouritesList.items.push_back({url, name});
    ASSERT_TRUE(WriteFavourites());
    EXPECT_EQ(Read(), names);
    // The list rewritten from what was read gives the same file again.
    std::string first = ReadFile(Shell.SettingsPath);
    ASSERT_TRUE(WriteFavourites());
    EXPECT_EQ(ReadFile(Shell.SettingsPath), first);
    // Names that need nothing special are written as they always were.
    EXPECT_NE(first.find("\r\n(Jazz) Plain = http://j/\r\n"), std::string::npos) << first;
}

TEST_F(Favourites, NamesEqualButForAsciiCaseShareOneEntry) {
    Catalogue.FavouritesList.items = {{"http://1/", "[Rock] One"}, {"http://2/", "[ROCK] one"}};
    ASSERT_TRUE(WriteFavourites());
    EXPECT_EQ(Read(), (Records{{"[ROCK] one", "http://2/"}}));
}

// A file of an earlier version: plain names read as ever, and so do names
// that only look like the quoted form; its lines are rewritten unchanged.
TEST_F(Favourites, FileOfAnEarlierVersionReadsTheSame) {
    WriteWholeFile(Shell.SettingsPath, SettingsMark +
                                           "[USERPREF]\r\nLNG=US\r\n[USERFAV]\r\n"
                                           "(Rock) Alpha = http://a/\r\n"
                                           "(Talk) E = MC2 = http://e/\r\n"
                                           "\"Open quote = http://o/\r\n"
                                           "\"Q\" and more = http://q/\r\n"
                                           "(Jazz) Cool (live) = http://j/ \r\n");
    const Records expected = {
        {"\"Open quote", "http://o/"},       {"\"Q\" and more", "http://q/"},
        {"(Jazz) Cool (live)", "http://j/"}, {"(Rock) Alpha", "http://a/"},
        {"(Talk) E", "MC2 = http://e/"},
    };
    EXPECT_EQ(Read(), expected);
    ASSERT_TRUE(WriteFavourites());
    EXPECT_EQ(Read(), expected);
    std::string rewritten = ReadFile(Shell.SettingsPath);
    EXPECT_NE(rewritten.find("\r\n(Rock) Alpha = http://a/\r\n"), std::string::npos) << rewritten;
    EXPECT_NE(rewritten.find("\r\n(Talk) E = MC2 = http://e/\r\n"), std::string::npos);
}

using SaveFailure = PlayerWindow;

// The lines of what the player wrote to stderr that tell of a lost save.
std::vector<std::string> NotSavedLines(const std::string& stderrText) {
    std::vector<std::string> lines;
    std::istringstream in(stderrText);
    for (std::string line; std::getline(in, line);)
        if (line.find("not saved") != std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST_F(SaveFailure, HeartLanguageAndQuitTellOfALostSave) {
    Start(SettingsText(DefaultPrefs("US")));
    const std::string path = dir.File("user_radio.rqt"), before = ReadFile(path);
    chmod(path.c_str(), 0444);  // read-only, also for root

    GuiPickComboItem(StationCombo, 3);  // (Rock) Alpha
    Passes(2);
    GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
    Passes(3);
    EXPECT_EQ(Shell.DisplayText, "Settings could not be saved");
    EXPECT_EQ(GuiComboCount(FavouritesCombo), 1);  // the list shows what the file holds

    GuiClickControl(LangButtonDE);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "Einstellungen konnten nicht gespeichert werden");

    testing::internal::CaptureStderr();
    Quit();
    EXPECT_EQ(
        NotSavedLines(testing::internal::GetCapturedStderr()),
        std::vector<std::string>{std::string("user_radio.rqt not saved: ") + strerror(EACCES)});
    EXPECT_EQ(ReadFile(path), before);
}

TEST_F(SaveFailure, SavesThatWorkSayNothingAtQuit) {
    Start(SettingsText(DefaultPrefs("US")));
    GuiClickControl(LangButtonFR);
    Passes(2);
    EXPECT_EQ(Shell.DisplayText, "Merci de red\xC3\xA9marrer le logiciel!");
    testing::internal::CaptureStderr();
    Quit();
    EXPECT_TRUE(NotSavedLines(testing::internal::GetCapturedStderr()).empty());
}

// A working folder that is gone: the player runs, but writes nothing
// anywhere for the whole run, and says at quit that nothing was saved.
TEST_F(SaveFailure, DeletedWorkingFolderWritesNothingAnywhere) {
    ASSERT_EQ(mkdir(dir.File("gone").c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir.File("gone").c_str()), 0);
    ASSERT_EQ(rmdir(dir.File("gone").c_str()), 0);
    Start("");
    EXPECT_EQ(Shell.CurrentDir, "");
    EXPECT_TRUE(GuiWindowShown());

    GuiPickComboItem(StationCombo, 3);
    Passes(2);
    GuiPointer(HeartButton, GuiEventType::LeftDown, 5, 5);
    GuiPointer(HeartButton, GuiEventType::LeftUp, 5, 5);
    GuiClickControl(LangButtonUS);
    Passes(3);
    EXPECT_EQ(Shell.DisplayText, "Settings could not be saved");
    testing::internal::CaptureStderr();
    Quit();
    EXPECT_EQ(
        NotSavedLines(testing::internal::GetCapturedStderr()),
        std::vector<std::string>{"user_radio.rqt not saved: the working folder cannot be read"});
    EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
