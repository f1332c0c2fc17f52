// The drop-down lists' pop-ups on the real GUI layer (Qt headless, or the
// Windows API under wine): typing filters, the keys move in the matches,
// Return or a click chooses as a click in the full list does, Ctrl+F and
// F3 open the all-stations list, "p" in a pop-up is typed, not the panic
// key, Ctrl+C there copies nothing, and the pop-up is as wide as its
// longest item.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/window/player_fixture.h"

namespace {

// Sorted by name: Alpha, Bravo, Café Olé, Jazz FM, Nouveau Jazz, Ørsted, Straßenfunk.
const char* const Stations =
    "(Jazz) Nouveau Jazz,http://127.0.0.1:9/nj.mp3\r\n"
    "(Rock) Alpha,http://127.0.0.1:9/a.mp3\r\n"
    "(Pop) Caf\xC3\xA9 Ol\xC3\xA9,http://127.0.0.1:9/co.mp3\r\n"
    "(Jazz) Bravo,http://127.0.0.1:9/b.mp3\r\n"
    "(Schlager) Stra\xC3\x9F"
    "enfunk,http://127.0.0.1:9/s.mp3\r\n"
    "(Other) \xC3\x98rsted,http://127.0.0.1:9/o.mp3\r\n"
    "(Jazz) Jazz FM,http://127.0.0.1:9/jfm.mp3\r\n";

class ListPopup : public PlayerWindow {
protected:
    // The full list as the pop-up shows it without a filter.
    std::vector<std::string> Items(int list) {
        std::vector<std::string> items;
        for (int i = 0; i < GuiComboCount(list); ++i)
            items.push_back(GuiComboItem(list, i));
        return items;
    }
    int IndexOf(int list, const std::string& text) {
        std::vector<std::string> items = Items(list);
        auto at = std::find(items.begin(), items.end(), text);
        return at == items.end() ? -1 : int(at - items.begin());
    }
};

TEST_F(ListPopup, TypedWordsFilterAndReturnChoosesTheMatchAsAClickDoes) {
    Start(SettingsText(DefaultPrefs("US")), Stations);
    const int alpha = GuiComboIndex(StationCombo);  // LAST is restored
    ASSERT_EQ(GuiComboText(StationCombo), "(Rock) Alpha");
    fake.ClearLog();

    GuiOpenComboPopup(StationCombo);
    Passes(1);
    ASSERT_TRUE(GuiComboPopupShown(StationCombo));
    EXPECT_EQ(GuiComboPopupLine(StationCombo), "");  // no filter, no line
    EXPECT_EQ(GuiComboPopupRows(StationCombo), Items(StationCombo));
    EXPECT_EQ(GuiComboPopupHighlighted(StationCombo), alpha);

    GuiTypeText("JAZZ");
    Passes(1);
    EXPECT_EQ(GuiComboPopupLine(StationCombo), "JAZZ  (3)");
    // Every item with the word, the genre counting, in the list's order.
    EXPECT_EQ(GuiComboPopupRows(StationCombo),
              (std::vector<std::string>{"(Jazz) Bravo", "(Jazz) Jazz FM", "(Jazz) Nouveau Jazz"}));
    EXPECT_EQ(GuiComboPopupHighlighted(StationCombo), 0);
    GuiTypeText(" fm");
    Passes(1);
    EXPECT_EQ(GuiComboPopupRows(StationCombo), (std::vector<std::string>{"(Jazz) Jazz FM"}));
    GuiPressNamedKey(GuiKey::Backspace);
    GuiPressNamedKey(GuiKey::Backspace);
    GuiPressNamedKey(GuiKey::Down);
    GuiPressNamedKey(GuiKey::Down);
    GuiPressNamedKey(GuiKey::Up);
    Passes(1);
    EXPECT_EQ(GuiComboPopupLine(StationCombo), "JAZZ   (3)");
    EXPECT_EQ(GuiComboPopupHighlighted(StationCombo), 1);
    EXPECT_TRUE(fake.Log().empty());  // nothing chosen while moving

    GuiPressNamedKey(GuiKey::Return);
    Passes(2);
    EXPECT_FALSE(GuiComboPopupShown(StationCombo));
    // The item's index in the full list, and the selection's handler ran.
    EXPECT_EQ(GuiComboIndex(StationCombo), IndexOf(StationCombo, "(Jazz) Jazz FM"));
    EXPECT_EQ(Catalogue.ActiveList, StationCombo);
    EXPECT_EQ(Catalogue.CurrentStationName, "(Jazz) Jazz FM");
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_EQ(fake.Log(),
              "Stop;CreateVovavi(http://127.0.0.1:9/jfm.mp3);PlaySound;SetVolume(0.75)");

    // The filter went with the pop-up.
    GuiOpenComboPopup(StationCombo);
    Passes(1);
    EXPECT_EQ(GuiComboPopupLine(StationCombo), "");
    EXPECT_EQ(GuiComboPopupRows(StationCombo).size(), Items(StationCombo).size());
    // Choosing the item that is selected already plays it again, as a click does.
    fake.ClearLog();
    GuiTypeText("jazz fm");
    GuiPressNamedKey(GuiKey::Return);
    Passes(2);
    EXPECT_EQ(fake.Log(),
              "Stop;CreateVovavi(http://127.0.0.1:9/jfm.mp3);PlaySound;SetVolume(0.75)");
}

TEST_F(ListPopup, AccentsAndCaseFoldAndTheHeaderIsNotShown) {
    Start(SettingsText(DefaultPrefs("US")), Stations);
    GuiOpenComboPopup(StationCombo);
    const struct {
        const char* typed;
        std::vector<std::string> rows;
    } cases[] = {
        {"cafe ole", {"(Pop) Caf\xC3\xA9 Ol\xC3\xA9"}},
        {"OL\xC3\x89", {"(Pop) Caf\xC3\xA9 Ol\xC3\xA9"}},
        {"strasse",
         {"(Schlager) Stra\xC3\x9F"
          "enfunk"}},
        {"orsted", {}},  // ø is a letter of its own
        {"\xC3\xB8rsted", {"(Other) \xC3\x98rsted"}},
        {"stations", {}},  // the header "All stations" is no match
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GuiTypeText(c.typed);
        Passes(1);
        EXPECT_EQ(GuiComboPopupRows(StationCombo), c.rows);
        GuiPressNamedKey(GuiKey::Escape);  // clears the filter, the pop-up stays
        Passes(1);
        EXPECT_TRUE(GuiComboPopupShown(StationCombo));
        EXPECT_EQ(GuiComboPopupLine(StationCombo), "");
    }
}

TEST_F(ListPopup, NoMatchEscapeAndClosingChooseNothing) {
    Start(SettingsText(DefaultPrefs("US")), Stations);
    const int before = GuiComboIndex(StationCombo);
    fake.ClearLog();
    GuiOpenComboPopup(StationCombo);
    GuiTypeText("zzz");
    Passes(1);
    EXPECT_EQ(GuiComboPopupLine(StationCombo), "zzz  (0)");
    EXPECT_TRUE(GuiComboPopupRows(StationCombo).empty());
    EXPECT_EQ(GuiComboPopupHighlighted(StationCombo), -1);
    GuiPressNamedKey(GuiKey::Return);  // no match: nothing
    Passes(2);
    EXPECT_TRUE(GuiComboPopupShown(StationCombo));
    GuiPressNamedKey(GuiKey::Escape);  // clears the filter
    Passes(1);
    EXPECT_TRUE(GuiComboPopupShown(StationCombo));
    GuiPressNamedKey(GuiKey::Escape);  // closes
    Passes(2);
    EXPECT_FALSE(GuiComboPopupShown(StationCombo));
    EXPECT_EQ(GuiComboIndex(StationCombo), before);
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_EQ(fake.Log(), "");
}

TEST_F(ListPopup, PTypedIntoAPopupIsTextNotThePanicKey) {
    Start(SettingsText(DefaultPrefs("US")), Stations);
    GuiPickComboItem(StationCombo, 2);
    Passes(2);
    ASSERT_TRUE(Audio.IsPlaying);
    GuiSetClipboardText("before");

    GuiOpenComboPopup(StationCombo);
    GuiPressKey('P');
    GuiTypeText("p");
    // Ctrl+C is no shortcut either while the pop-up is open, nor text.
    GuiPressKey('C', /*control=*/true);
    Passes(2);
    // The key types its letter (in the case the layer's key gives), the
    // text its own.
    std::string line = GuiComboPopupLine(StationCombo);
    std::transform(line.begin(), line.end(), line.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    EXPECT_EQ(line, "pp  (0)");
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_TRUE(GuiWindowShown());
    EXPECT_FALSE(Shell.WindowHidden);
    EXPECT_EQ(GuiClipboardText(), "before");

    // Closed again, Ctrl+C copies and P is the panic key.
    GuiPressNamedKey(GuiKey::Escape);
    GuiPressNamedKey(GuiKey::Escape);
    Passes(1);
    ASSERT_FALSE(GuiComboPopupShown(StationCombo));
    GuiPressKey('C', true);
    Passes(1);
    EXPECT_EQ(GuiClipboardText(), "Jazz FM");  // the station playing, no song known
    GuiPressKey('P');
    Passes(2);
    EXPECT_FALSE(Audio.IsPlaying);
    EXPECT_TRUE(Shell.WindowHidden);
}

TEST_F(ListPopup, CtrlFAndF3OpenTheAllStationsListAndAClickChooses) {
    Start(SettingsText(DefaultPrefs("US"),
                       "(Jazz) Bravo=http://127.0.0.1:9/b.mp3\n"
                       "(Pop) Caf\xC3\xA9 Ol\xC3\xA9=http://127.0.0.1:9/co.mp3"),
          Stations);
    GuiPressKey('F', true);
    Passes(1);
    EXPECT_TRUE(GuiComboPopupShown(StationCombo));
    EXPECT_EQ(GuiComboPopupLine(StationCombo), "");
    GuiPressNamedKey(GuiKey::Escape);
    Passes(1);
    ASSERT_FALSE(GuiComboPopupShown(StationCombo));
    GuiPressNamedKey(GuiKey::F3);
    Passes(1);
    EXPECT_TRUE(GuiComboPopupShown(StationCombo));
    GuiPressNamedKey(GuiKey::Escape);
    Passes(1);

    // The favourites filter alike; a click on a match chooses it.
    GuiOpenComboPopup(FavouritesCombo);
    GuiTypeText("caf");
    Passes(1);
    ASSERT_EQ(GuiComboPopupRows(FavouritesCombo),
              (std::vector<std::string>{"(Pop) Caf\xC3\xA9 Ol\xC3\xA9"}));
    fake.ClearLog();
    GuiClickComboPopupRow(FavouritesCombo, 0);
    Passes(2);
    EXPECT_FALSE(GuiComboPopupShown(FavouritesCombo));
    EXPECT_EQ(GuiComboIndex(FavouritesCombo), 2);
    EXPECT_EQ(Catalogue.ActiveList, FavouritesCombo);
    EXPECT_TRUE(Audio.IsPlaying);
    EXPECT_EQ(fake.Log(), "Stop;CreateVovavi(http://127.0.0.1:9/co.mp3);PlaySound;SetVolume(0.75)");
}

TEST_F(ListPopup, AsWideAsItsLongestItemBelowItsBoxWithinTheWorkArea) {
    const std::string longName = "(World) " + std::string(40, 'W') + " Radio";
    Start(SettingsText(DefaultPrefs("US")),
          std::string(Stations) + longName + ",http://127.0.0.1:9/w.mp3\r\n");
    int bx, by, bw, bh, x, y, w, h, ax, ay, aw, ah;
    ASSERT_TRUE(GuiComboScreenBox(StationCombo, &bx, &by, &bw, &bh));
    GuiComboWorkArea(StationCombo, &ax, &ay, &aw, &ah);

    // The favourites' items are narrower than their box: the box's width.
    GuiOpenComboPopup(FavouritesCombo);
    Passes(1);
    int fx, fy, fw, fh;
    ASSERT_TRUE(GuiComboScreenBox(FavouritesCombo, &fx, &fy, &fw, &fh));
    ASSERT_TRUE(GuiComboPopupGeometry(FavouritesCombo, &x, &y, &w, &h));
    EXPECT_EQ(w, fw);
    EXPECT_EQ(y, fy + fh);
    GuiPressNamedKey(GuiKey::Escape);
    Passes(1);

    GuiOpenComboPopup(StationCombo);
    Passes(1);
    ASSERT_TRUE(GuiComboPopupGeometry(StationCombo, &x, &y, &w, &h));
    int widest = 0;
    for (const std::string& item : Items(StationCombo))
        widest = std::max(widest, GuiComboTextWidth(StationCombo, item));
    ASSERT_GT(widest, bw);
    const int need = std::min(widest + 12, aw);  // the text and a scroll bar at least
    EXPECT_GE(w, need) << "widest item " << widest;
    EXPECT_LE(w, std::min(widest + 80, aw));
    EXPECT_EQ(y, by + bh);  // below its box
    EXPECT_GE(x, ax);
    EXPECT_LE(x + w, ax + aw);
    EXPECT_EQ(x, std::min(bx, ax + aw - w));  // where the box is, moved left at the edge
    GuiPressNamedKey(GuiKey::Escape);
    Passes(1);
}

TEST_F(ListPopup, NeverWiderThanTheWorkArea) {
    const std::string hugeName = "(World) " + std::string(400, 'W');
    Start(SettingsText(DefaultPrefs("US")),
          std::string(Stations) + hugeName + ",http://127.0.0.1:9/w.mp3\r\n");
    int x, y, w, h, ax, ay, aw, ah;
    GuiComboWorkArea(StationCombo, &ax, &ay, &aw, &ah);
    GuiOpenComboPopup(StationCombo);
    Passes(1);
    ASSERT_TRUE(GuiComboPopupGeometry(StationCombo, &x, &y, &w, &h));
    EXPECT_EQ(w, aw);
    EXPECT_EQ(x, ax);
}

}  // namespace
