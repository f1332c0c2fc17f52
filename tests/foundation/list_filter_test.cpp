#include "platform/list_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ListFilter, FoldsAccentsCaseAndSharpSButKeepsLettersOfTheirOwn) {
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Éé èÈ e\xCC\x81", "ee ee e"},  // precomposed, and e + combining acute
        {"Café OLÉ", "cafe ole"},        //
        {"Straße STRASSE \xE1\xBA\x9E", "strasse strasse ss"},  // ß, capital ẞ
        {"ØøŁłÆæŒœ", "øøłłææœœ"},                  // no decomposition: letters of their own
        {"Iı İi", "iı ii"},                        // dotless ı stays; İ is I + dot above
        {"Ångström", "angstrom"},                  //
        {"Tiếng Việt", "tieng viet"},              // two marks on one letter
        {"ΆΣΊΣ ς", "ασισ σ"},                      // Greek tonos, final sigma
        {"(Jazz) 123 - FM!", "(jazz) 123 - fm!"},  // digits and punctuation stay
        {"\xE9t\xC3", "\xE9t\xC3"},                // bytes that are no UTF-8 stay as they are
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoldForMatch(c.text), c.folded) << c.text;
}

TEST(ListFilter, WordsSplitAtBlanksAndTabs) {
    EXPECT_EQ(FilterWords("  Jazz \tFM  "), (std::vector<std::string>{"jazz", "fm"}));
    EXPECT_EQ(FilterWords("rock,pop"), (std::vector<std::string>{"rock,pop"}));
    EXPECT_TRUE(FilterWords(" \t ").empty());
    EXPECT_TRUE(FilterWords("\xCC\x81").empty());  // a mark alone folds to nothing
    EXPECT_TRUE(ContainsEveryWord("(jazz) radio swiss jazz", {"swiss", "jazz"}));
    EXPECT_FALSE(ContainsEveryWord("(jazz) radio swiss jazz", {"swiss", "pop"}));
}

// A list as both GUI layers hold it: the header, then the stations.
ListItems Stations() {
    ListItems items;
    for (const char* text : {
             "All stations",                // 0: the header
             "(Jazz) Radio Swiss Jazz",     // 1
             "(Pop) Café Olé",              // 2
             "(Rock) Rock Antenne",         // 3
             "(Jazz) Jazz FM",              // 4
             "(Schlager) Straßenfunk",      // 5
             "(Other) Ørsted Radio",        // 6
             "(Other) All Stations Radio",  // 7
         })
        ItemsAdd(items, text);
    return items;
}

TEST(ListFilter, ItemsKeepTheirTexts) {
    ListItems items = Stations();
    EXPECT_EQ(ItemsCount(items), 8);
    EXPECT_EQ(ItemsAt(items, 0), "All stations");
    EXPECT_EQ(ItemsAt(items, 7), "(Other) All Stations Radio");
    EXPECT_EQ(ItemsAt(items, 8), "");
    EXPECT_EQ(ItemsAt(items, -1), "");
    ItemsAdd(items, "");
    EXPECT_EQ(ItemsAt(items, 8), "");  // an empty item is an item
    EXPECT_EQ(ItemsCount(items), 9);
    ItemsClear(items);
    EXPECT_EQ(ItemsCount(items), 0);
}

TEST(ListFilter, MatchesEveryWordAnywhereInListOrderWithoutTheHeader) {
    const ListItems items = Stations();
    struct Case {
        const char* typed;
        std::vector<int> shown;
    } cases[] = {
        {"jazz", {1, 4}},
        {"JAZZ fm", {4}},
        {"fm\tjazz", {4}},  // any order of the words
        {"olé café", {2}},
        {"CAFE", {2}},
        {"strasse", {5}},
        {"rock", {3}},                   // the genre part counts
        {"orsted", {}},                  // ø is no o
        {"ørsted", {6}},                 //
        {"stations", {7}},               // the header never matches
        {"radio xyz", {}},               // no match
        {"   ", {1, 2, 3, 4, 5, 6, 7}},  // blanks alone: every station, still no header
    };
    for (const Case& c : cases) {
        ListFilter filter;
        FilterSetText(filter, c.typed, items);
        EXPECT_EQ(filter.shown, c.shown) << c.typed;
        EXPECT_EQ(filter.highlighted, c.shown.empty() ? -1 : 0) << c.typed;
        EXPECT_EQ(FilterRowCount(filter, items), int(c.shown.size()));
    }
}

TEST(ListFilter, RowsMapBackToTheFullList) {
    const ListItems items = Stations();
    ListFilter filter;
    FilterOpen(filter, items, 3);
    // Without a filter every item is a row, the header first.
    EXPECT_EQ(FilterRowCount(filter, items), 8);
    EXPECT_EQ(filter.highlighted, 3);
    EXPECT_EQ(FilterItemOfRow(filter, items, 0), 0);
    EXPECT_EQ(FilterRowOfItem(filter, items, 5), 5);
    EXPECT_EQ(FilterLine(filter), "");

    FilterSetText(filter, "radio", items);
    ASSERT_EQ(filter.shown, (std::vector<int>{1, 6, 7}));
    EXPECT_EQ(FilterLine(filter), "radio  (3)");
    EXPECT_EQ(FilterItemOfRow(filter, items, 1), 6);
    EXPECT_EQ(FilterItemOfRow(filter, items, 3), -1);
    EXPECT_EQ(FilterItemOfRow(filter, items, -1), -1);
    EXPECT_EQ(FilterRowOfItem(filter, items, 7), 2);
    EXPECT_EQ(FilterRowOfItem(filter, items, 0), -1);  // the header is not shown
    EXPECT_EQ(FilterRowOfItem(filter, items, 4), -1);

    // Cleared, the pop-up shows every item again, the one highlighted last still.
    filter.highlighted = 1;
    FilterClear(filter, items);
    EXPECT_FALSE(FilterActive(filter));
    EXPECT_EQ(FilterRowCount(filter, items), 8);
    EXPECT_EQ(filter.highlighted, 6);
}

TEST(ListFilter, ItemsAreFoldedOncePerFill) {
    ListItems items = Stations();
    ListFilter filter;
    FilterOpen(filter, items, 0);
    FilterPressKey(filter, FilterKey::Text, "r", 10, items);
    ASSERT_EQ(filter.shown.size(), 5u);
    // Spoil the folded forms: the keys that follow match against them, as
    // long as nothing folds the items again.
    filter.folded.assign(filter.folded.size(), '#');
    FilterPressKey(filter, FilterKey::Text, "a", 10, items);
    EXPECT_TRUE(filter.shown.empty());
    FilterPressKey(filter, FilterKey::Backspace, "", 10, items);
    FilterPressKey(filter, FilterKey::Backspace, "", 10, items);
    FilterSetText(filter, "jazz", items);
    EXPECT_TRUE(filter.shown.empty());

    // Refilled: the new items are folded.
    ItemsAdd(items, "(Jazz) Nouveau Jazz");
    FilterForgetItems(filter);
    FilterSetText(filter, "jazz", items);
    EXPECT_EQ(filter.shown, (std::vector<int>{1, 4, 8}));
}

TEST(ListFilter, KeysEditTheFilterAndMoveWithinTheRows) {
    const ListItems items = Stations();
    ListFilter filter;
    FilterOpen(filter, items, 2);
    auto press = [&](FilterKey key, const char* text = "") {
        return FilterPressKey(filter, key, text, 3, items);
    };
    // Without a filter the keys move through every item, the header too.
    EXPECT_EQ(press(FilterKey::Down), FilterOutcome::Changed);
    EXPECT_EQ(filter.highlighted, 3);
    press(FilterKey::Home);
    EXPECT_EQ(filter.highlighted, 0);
    EXPECT_EQ(press(FilterKey::Backspace), FilterOutcome::Nothing);
    EXPECT_EQ(press(FilterKey::Return), FilterOutcome::Choose);

    EXPECT_EQ(press(FilterKey::Text, "a"), FilterOutcome::Changed);  // every station has an a
    EXPECT_EQ(filter.shown.size(), 7u);
    EXPECT_EQ(filter.highlighted, 0);
    EXPECT_EQ(press(FilterKey::Up), FilterOutcome::Changed);
    EXPECT_EQ(filter.highlighted, 0);  // stays on the first
    press(FilterKey::Down);
    EXPECT_EQ(filter.highlighted, 1);
    press(FilterKey::PageDown);  // a page of 3 rows moves by 2
    EXPECT_EQ(filter.highlighted, 3);
    press(FilterKey::End);
    EXPECT_EQ(filter.highlighted, 6);
    press(FilterKey::PageDown);
    EXPECT_EQ(filter.highlighted, 6);
    press(FilterKey::PageUp);
    EXPECT_EQ(filter.highlighted, 4);
    press(FilterKey::Home);
    EXPECT_EQ(filter.highlighted, 0);
    press(FilterKey::Down);
    EXPECT_EQ(press(FilterKey::Return), FilterOutcome::Choose);
    EXPECT_EQ(FilterItemOfRow(filter, items, filter.highlighted), 2);

    // No match: Return does nothing. Backspace takes one character, also
    // one of two bytes, and the matches widen again.
    press(FilterKey::Text, "f");
    press(FilterKey::Text, "é");
    press(FilterKey::Text, "x");
    EXPECT_EQ(filter.typed, "aféx");
    EXPECT_TRUE(filter.shown.empty());
    EXPECT_EQ(filter.highlighted, -1);
    EXPECT_EQ(FilterLine(filter), "aféx  (0)");
    EXPECT_EQ(press(FilterKey::Return), FilterOutcome::Nothing);
    EXPECT_EQ(press(FilterKey::Down), FilterOutcome::Nothing);
    press(FilterKey::Backspace);
    press(FilterKey::Backspace);
    EXPECT_EQ(filter.typed, "af");
    EXPECT_EQ(filter.shown, (std::vector<int>{2}));  // (Pop) Café Olé
    press(FilterKey::Backspace);
    EXPECT_EQ(filter.shown.size(), 7u);
    press(FilterKey::Backspace);
    EXPECT_FALSE(FilterActive(filter));
    EXPECT_EQ(filter.highlighted, 1);  // the first match, in the whole list

    // Escape clears a filter first, then closes.
    press(FilterKey::Text, "j");
    EXPECT_EQ(press(FilterKey::Escape), FilterOutcome::Changed);
    EXPECT_FALSE(FilterActive(filter));
    EXPECT_EQ(press(FilterKey::Escape), FilterOutcome::Close);
}

TEST(ListFilter, ScrollingKeepsTheHighlightedRowInView) {
    struct Case {
        int top, row, visible, rows, expected;
    } cases[] = {
        {0, 5, 10, 100, 0},     // in view
        {0, 12, 10, 100, 3},    // below: it becomes the last row in view
        {20, 4, 10, 100, 4},    // above: the first
        {95, 99, 10, 100, 90},  // never past the end
        {0, -1, 10, 3, 0},      // nothing highlighted, fewer rows than room
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterScrollTop(c.top, c.row, c.visible, c.rows), c.expected)
            << c.top << " " << c.row;
}

TEST(ListFilter, PopupOpensBelowItsBoxAsWideAsItsItemsWithinTheWorkArea) {
    const ScreenBox work{0, 0, 1024, 740};
    struct Case {
        ScreenBox box;
        int content, height;
        ScreenBox expected;
    } cases[] = {
        {{100, 300, 199, 22}, 150, 200, {100, 322, 199, 200}},  // narrow items: the box's width
        {{100, 300, 199, 22}, 420, 200, {100, 322, 420, 200}},  // wider: as the items need
        {{800, 300, 199, 22}, 420, 200, {604, 322, 420, 200}},  // moved left at the edge
        {{100, 300, 199, 22}, 3000, 200, {0, 322, 1024, 200}},  // never wider than the area
        {{100, 700, 199, 22}, 150, 200, {100, 500, 199, 200}},  // no room below: above
        {{100, 400, 199, 22}, 150, 600, {100, 0, 199, 400}},    // room nowhere: the larger side
        {{100, 100, 199, 22}, 150, 800, {100, 122, 199, 618}},  //
    };
    for (const Case& c : cases) {
        ScreenBox p = PlaceListPopup(c.box, c.content, c.height, work);
        EXPECT_EQ((std::vector<int>{p.x, p.y, p.w, p.h}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
            << c.box.x << "," << c.box.y << " " << c.content << "x" << c.height;
    }
}

TEST(ListFilter, WidestItemIsAmongTheCandidates) {
    ListItems items;
    for (const char* text : {"All stations", "iiiiiiiiii", "WWWWWW", "(Pop) Café", "WWWWWV"})
        ItemsAdd(items, text);
    // A wide W, a narrow i, the rest in between.
    auto advance = [](uint32_t c) { return c == 'W' || c == 'V' ? 12 : c == 'i' ? 3 : 7; };
    EXPECT_EQ(WidestItemCandidates(items, advance), (std::vector<int>{0, 2, 4}));
}

}  // namespace
