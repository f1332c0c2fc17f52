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
const std::vector<std::string> Items = {
    "All stations",                // 0: the header
    "(Jazz) Radio Swiss Jazz",     // 1
    "(Pop) Café Olé",              // 2
    "(Rock) Rock Antenne",         // 3
    "(Jazz) Jazz FM",              // 4
    "(Schlager) Straßenfunk",      // 5
    "(Other) Ørsted Radio",        // 6
    "(Other) All Stations Radio",  // 7
};

struct Counted {
    int calls = 0;
    ListItemText Text() {
        return [this](int i) {
            ++calls;
            return Items[size_t(i)];
        };
    }
};

TEST(ListFilter, MatchesEveryWordAnywhereInListOrderWithoutTheHeader) {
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
        Counted items;
        FilterSetText(filter, c.typed, int(Items.size()), items.Text());
        EXPECT_EQ(filter.shown, c.shown) << c.typed;
        EXPECT_EQ(filter.highlighted, c.shown.empty() ? -1 : 0) << c.typed;
        EXPECT_EQ(FilterRowCount(filter, int(Items.size())), int(c.shown.size()));
    }
}

TEST(ListFilter, RowsMapBackToTheFullList) {
    ListFilter filter;
    Counted items;
    const int count = int(Items.size());
    // Without a filter every item is a row, the header first.
    EXPECT_EQ(FilterRowCount(filter, count), count);
    EXPECT_EQ(FilterItemOfRow(filter, count, 0), 0);
    EXPECT_EQ(FilterRowOfItem(filter, count, 5), 5);
    EXPECT_EQ(FilterLine(filter), "");

    FilterSetText(filter, "radio", count, items.Text());
    ASSERT_EQ(filter.shown, (std::vector<int>{1, 6, 7}));
    EXPECT_EQ(FilterLine(filter), "radio  (3)");
    EXPECT_EQ(FilterItemOfRow(filter, count, 1), 6);
    EXPECT_EQ(FilterItemOfRow(filter, count, 3), -1);
    EXPECT_EQ(FilterItemOfRow(filter, count, -1), -1);
    EXPECT_EQ(FilterRowOfItem(filter, count, 7), 2);
    EXPECT_EQ(FilterRowOfItem(filter, count, 0), -1);  // the header is not shown
    EXPECT_EQ(FilterRowOfItem(filter, count, 4), -1);

    FilterClear(filter);
    EXPECT_FALSE(FilterActive(filter));
    EXPECT_EQ(FilterRowCount(filter, count), count);
}

TEST(ListFilter, ItemsAreFoldedOncePerFill) {
    ListFilter filter;
    Counted items;
    const int count = int(Items.size());
    for (const char* key : {"r", "a", "d", "i", "o"})
        FilterPressKey(filter, FilterKey::Text, key, 10, count, items.Text());
    FilterPressKey(filter, FilterKey::Backspace, "", 10, count, items.Text());
    FilterClear(filter);
    FilterSetText(filter, "jazz", count, items.Text());
    EXPECT_EQ(items.calls, count);
    EXPECT_EQ(filter.shown, (std::vector<int>{1, 4}));

    // Refilled: folded again.
    FilterForgetItems(filter);
    FilterSetText(filter, "jazz", count, items.Text());
    EXPECT_EQ(items.calls, 2 * count);
}

TEST(ListFilter, KeysEditTheFilterAndMoveWithinTheMatches) {
    ListFilter filter;
    Counted items;
    const int count = int(Items.size());
    auto press = [&](FilterKey key, const char* text = "") {
        return FilterPressKey(filter, key, text, 3, count, items.Text());
    };
    // Without a filter only typed text and Escape are taken.
    EXPECT_EQ(press(FilterKey::Down), FilterOutcome::Ignored);
    EXPECT_EQ(press(FilterKey::Return), FilterOutcome::Ignored);
    EXPECT_EQ(press(FilterKey::Backspace), FilterOutcome::Ignored);
    EXPECT_EQ(press(FilterKey::Escape), FilterOutcome::Close);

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
    EXPECT_EQ(FilterItemOfRow(filter, count, filter.highlighted), 2);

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

    // Escape clears a filter first, then closes.
    press(FilterKey::Text, "j");
    EXPECT_EQ(press(FilterKey::Escape), FilterOutcome::Changed);
    EXPECT_FALSE(FilterActive(filter));
    EXPECT_EQ(press(FilterKey::Escape), FilterOutcome::Close);
}

}  // namespace
