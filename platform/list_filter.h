// Type-to-filter in a drop-down list's pop-up, and the pop-up's size and
// place: the rules both GUI layers share, so that the lists behave alike
// on both platforms. What is typed is split into words at blanks and tabs;
// an item matches when its text contains every word anywhere. Items and
// words are compared in a folded form: canonical decomposition with the
// marks on letters removed, then simple case folding, and ß as "ss" (so
// é, É, è and e match; ø, ł, æ, œ and the dotless ı stay letters of their
// own). Each item is folded once, at the first filter after the list was
// filled, not at every keystroke.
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

/* A list's items, UTF-8, back to back: a few bytes an item above its text */

struct ListItems {
    std::string text;            // every item's text, one after another
    std::vector<uint32_t> ends;  // where item i ends in text
};

void ItemsClear(ListItems& items);
void ItemsAdd(ListItems& items, std::string_view text);
int ItemsCount(const ListItems& items);
// Item index's text; empty when out of range.
std::string_view ItemsAt(const ListItems& items, int index);

/* The filter of one open pop-up */

struct ListFilter {
    std::string typed;       // as typed; empty: no filter, every item shown
    std::vector<int> shown;  // with a filter: the matches' indices in the full list, in its order
    int highlighted = -1;    // the highlighted row of the pop-up, -1: none
    std::string folded;      // every item's folded form, back to back
    std::vector<uint32_t> foldedEnds;  // where item i's folded form ends in folded
    bool foldedValid = false;          // folded holds the list's present items
};

// The list was emptied or refilled: its items are folded again at the next
// filter, and the filter is cleared.
void FilterForgetItems(ListFilter& filter);
// The pop-up opens: no filter, the selected item (-1: none) highlighted.
void FilterOpen(ListFilter& filter, const ListItems& items, int selected);
// Clears the typed filter; the highlighted item stays highlighted.
void FilterClear(ListFilter& filter, const ListItems& items);
// Sets the typed text and works out the matches; the first match is
// highlighted (none without a match). An empty text clears the filter.
void FilterSetText(ListFilter& filter, std::string_view typed, const ListItems& items);
bool FilterActive(const ListFilter& filter);
// Rows the pop-up shows: the matches with a filter, else every item.
int FilterRowCount(const ListFilter& filter, const ListItems& items);
// The full list's index of a row of the pop-up; -1 when out of range.
int FilterItemOfRow(const ListFilter& filter, const ListItems& items, int row);
// The row showing the full list's item index; -1 when it is not shown.
int FilterRowOfItem(const ListFilter& filter, const ListItems& items, int index);
// The pop-up's filter line: the typed text, two blanks and the number of
// matches in parentheses ("jazz  (37)"); empty without a filter.
std::string FilterLine(const ListFilter& filter);

/* Keys in an open pop-up: all of them are the pop-up's */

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
    Nothing,  // taken, nothing changed (Return without a match)
    Changed,  // the filter or the highlighted row changed: show it again
    Close,    // Escape without a filter: close without choosing
    Choose,   // Return on a row: choose filter.highlighted's item
};

// One key while the pop-up is open. Backspace takes the last character
// of the filter; Escape clears a filter, and closes when there is none;
// the arrows, pages (of pageRows rows), Home and End move the highlighted
// row within the rows shown; Return chooses the highlighted row.
FilterOutcome FilterPressKey(ListFilter& filter, FilterKey key, std::string_view text, int pageRows,
                             const ListItems& items);
// The first of visible rows to show so that row stays in view, from top.
int FilterScrollTop(int top, int row, int visible, int rows);

/* The pop-up's size and place */

struct ScreenBox {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a list's pop-up of this height opens: below its box (above it
// only where it does not fit below and fits above, or has more room
// there; cut to the room it has), at least as wide as the box and as wide
// as contentWidth, never wider than the work area, moved left (or right)
// so that it stays inside the work area.
ScreenBox PlaceListPopup(const ScreenBox& box, int contentWidth, int height,
                         const ScreenBox& workArea);
// The items whose width, summed from advance(c) over their code points,
// comes near the widest such sum: the widest item is among them, so only
// they need measuring as the toolkit lays text out.
std::vector<int> WidestItemCandidates(const ListItems& items,
                                      const std::function<int(uint32_t)>& advance);
