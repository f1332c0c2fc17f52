// Type-to-filter in a drop-down list's pop-up: the rules both GUI layers
// share. What is typed is split into words at blanks and tabs; an item
// matches when its text contains every word anywhere. Items and words are
// compared in a folded form: canonical decomposition with the marks on
// letters removed, then simple case folding, and ß as "ss" (so é, É, è and
// e match; ø, ł, æ, œ and the dotless ı stay letters of their own). Each
// item is folded once, at the first filter after the list was filled, not
// at every keystroke.
//
// A list's item 0 is its header: it is not shown while a filter is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folded form of UTF-8 text (bytes that are no UTF-8 are kept as they are).
std::string FoldForMatch(std::string_view text);
// The folded words of a typed filter, split at blanks and tabs; none for
// a filter of blanks only.
std::vector<std::string> FilterWords(std::string_view typed);
// True when folded (an item's folded form) contains every word.
bool ContainsEveryWord(std::string_view folded, const std::vector<std::string>& words);

// The items of one list as the filter sees them: item(i) is the full
// list's item i, for i below count.
using ListItemText = std::function<std::string(int index)>;

// The filter of one list's pop-up.
struct ListFilter {
    std::string typed;       // as typed; empty: no filter, every item shown
    std::vector<int> shown;  // with a filter: the matches' indices in the full list, in its order
    int highlighted = -1;    // the highlighted row of the pop-up (an index of shown), -1: none
    std::string folded;      // every item's folded form, back to back
    std::vector<uint32_t> foldedEnds;  // where item i's folded form ends in folded
    bool foldedValid = false;          // folded matches the list's items
};

// The list was emptied or refilled: the folded forms are made again at the
// next filter, and the filter is cleared.
void FilterForgetItems(ListFilter& filter);
// Clears the typed filter (the pop-up closed); the folded forms stay.
void FilterClear(ListFilter& filter);
// Sets the typed text and works out the matches; the first match is
// highlighted (none without a match). An empty text clears the filter.
void FilterSetText(ListFilter& filter, std::string_view typed, int count, const ListItemText& item);
bool FilterActive(const ListFilter& filter);
// Rows the pop-up shows: the matches with a filter, else all count items.
int FilterRowCount(const ListFilter& filter, int count);
// The full list's index of a row of the pop-up; -1 when out of range.
int FilterItemOfRow(const ListFilter& filter, int count, int row);
// The row showing the full list's item index; -1 when it is not shown.
int FilterRowOfItem(const ListFilter& filter, int count, int index);
// The pop-up's filter line: the typed text, two blanks and the number of
// matches in parentheses ("jazz  (37)"); empty without a filter.
std::string FilterLine(const ListFilter& filter);

/* Keys in an open pop-up */

enum class FilterKey : uint8_t {
    Text,  // letters, digits, blanks, punctuation: added to the filter
    Backspace,
    Escape,
    Return,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
};

enum class FilterOutcome : uint8_t {
    Ignored,  // not for the filter: the list's own handling applies
    Changed,  // the filter or the highlighted row changed: show it again
    Close,    // Escape with an empty filter: close without choosing
    Choose,   // Return on a match: choose filter.highlighted's item
    Nothing,  // taken, nothing to do (Return without a match)
};

// One key while the pop-up is open. Without a filter only Text is taken
// (the list's own keys move through it then); with one, every key above is
// the filter's: the arrows, pages (pageRows rows), Home and End move the
// highlighted row within the matches.
FilterOutcome FilterPressKey(ListFilter& filter, FilterKey key, std::string_view text, int pageRows,
                             int count, const ListItemText& item);
