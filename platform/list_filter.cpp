/*
 * Matches a list's items against typed words, moves the highlight as keys come in, and works out
 * the pop-up's scroll position, size and place. Item texts lie back to back in one string with end
 * offsets, and the filter keeps a folded copy in the same layout, built when the first non-empty
 * filter needs it. A key that edits the text goes through FilterSetText, which folds the words and
 * fills shown with matching item indices in ascending order. Rows and item indices differ while a
 * filter is set, so FilterItemOfRow and FilterRowOfItem translate between them. After a refill,
 * FilterForgetItems has to run before the next filter, because the folded copy and shown refer to
 * items by position.
 */
#include "platform/list_filter.h"

#include <algorithm>
#include <cstring>

namespace {

#include "platform/fold_table.inc"

// The folded form of code point c, or nullptr when c stays as it is.
const uint32_t* FoldEntryOf(uint32_t c) {
    const uint32_t(*end)[2] = FoldEntries + FoldEntryCount;
    // The binary search needs FoldEntries sorted ascending by code point, its first column. The
    // second column packs where the folded text lies in FoldText: offset in the upper 24 bits,
    // length in bytes in the low 8, so 0x1203 means 3 bytes from offset 0x12.
    const uint32_t(*at)[2] =
        std::lower_bound(FoldEntries, end, c,
                         [](const uint32_t(&entry)[2], uint32_t code) { return entry[0] < code; });
    return at != end && (*at)[0] == c ? *at : nullptr;
}

// Decodes the well-formed UTF-8 sequence at text[i] into *c; returns its
// length, or 0 for a byte that starts none.
size_t DecodeAt(std::string_view text, size_t i, uint32_t* c) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed, which also keeps the reads of
    // text[i + k] in range.
    if (n == 0 || i + n > text.size())
        return 0;
    // The mask strips the length marker from the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4
    // bytes. For C3 A9 this gives 3, and the loop makes it 3 << 6 | 0x29 = 0xE9. The caller's *c
    // is written only on success.
    uint32_t value = b0 & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (b & 0x3F);
    }
    *c = value;
    return n;
}

void AppendFolded(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const char b = text[i];
        // ASCII needs no table lookup, only lower-casing.
        if (static_cast<unsigned char>(b) < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
            ++i;
            continue;
        }
        uint32_t c = 0;
        size_t n = DecodeAt(text, i, &c);
        // A malformed byte is copied alone and decoding resumes at the next byte, so the loop
        // always advances and damaged text can still match itself.
        if (n == 0) {
            out.push_back(b);
            ++i;
            continue;
        }
        if (const uint32_t* entry = FoldEntryOf(c))
            out.append(FoldText + (entry[1] >> 8), entry[1] & 0xFF);
        else
            out.append(text.data() + i, n);
        i += n;
    }
}

// foldedEnds gets one entry per item, empty ones included, so an index means the same item here as
// in items.
void FoldItems(ListFilter& f, const ListItems& items) {
    const int count = ItemsCount(items);
    f.folded.clear();
    f.folded.reserve(items.text.size());
    f.foldedEnds.clear();
    f.foldedEnds.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        AppendFolded(f.folded, ItemsAt(items, i));
        f.foldedEnds.push_back(uint32_t(f.folded.size()));
    }
    f.folded.shrink_to_fit();
    f.foldedValid = true;
}

// Does no range check: index must be below the number of items folded.
std::string_view FoldedItem(const ListFilter& f, int index) {
    size_t begin = index == 0 ? 0 : f.foldedEnds[size_t(index) - 1];
    return std::string_view(f.folded).substr(begin, f.foldedEnds[size_t(index)] - begin);
}

}  // namespace

std::string FoldForMatch(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendFolded(out, text);
    return out;
}

std::vector<std::string> FilterWords(std::string_view typed) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < typed.size()) {
        size_t end = typed.find_first_of(" \t", i);
        if (end == std::string_view::npos)
            end = typed.size();
        // Blanks in a row give an empty stretch that is skipped: in "a  b" the second blank is
        // found at i = 2 with end = 2, and the scan goes on at 3.
        if (end > i) {
            std::string word = FoldForMatch(typed.substr(i, end - i));
            // A word of marks alone folds to nothing and matches anything.
            if (!word.empty())
                words.push_back(std::move(word));
        }
        i = end + 1;
    }
    return words;
}

// With no words the answer is true, so a filter of blanks alone shows all items but the header.
bool ContainsEveryWord(std::string_view folded, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (folded.find(word) == std::string_view::npos)
            return false;
    return true;
}

void ItemsClear(ListItems& items) {
    items.text.clear();
    items.text.shrink_to_fit();
    items.ends.clear();
    items.ends.shrink_to_fit();
}

// Offsets are 32 bits wide, so the texts together must stay below 4 GiB.
void ItemsAdd(ListItems& items, std::string_view text) {
    items.text.append(text);
    items.ends.push_back(uint32_t(items.text.size()));
}

int ItemsCount(const ListItems& items) {
    return int(items.ends.size());
}

// The view points into items.text and holds only until the items change.
std::string_view ItemsAt(const ListItems& items, int index) {
    if (index < 0 || index >= ItemsCount(items))
        return {};
    size_t begin = index == 0 ? 0 : items.ends[size_t(index) - 1];
    return std::string_view(items.text).substr(begin, items.ends[size_t(index)] - begin);
}

void FilterForgetItems(ListFilter& filter) {
    filter = ListFilter{};
}

// The folded copy stays, so opening the same list again costs no new folding.
void FilterOpen(ListFilter& filter, const ListItems& items, int selected) {
    filter.typed.clear();
    filter.shown.clear();
    filter.shown.shrink_to_fit();
    filter.highlighted = selected >= 0 && selected < ItemsCount(items) ? selected : -1;
}

void FilterClear(ListFilter& filter, const ListItems& items) {
    // The row is translated to its item while the filter is still set, as the argument is
    // evaluated before FilterOpen clears typed and shown. After that the row number would mean
    // another item.
    FilterOpen(filter, items, FilterItemOfRow(filter, items, filter.highlighted));
}

void FilterSetText(ListFilter& filter, std::string_view typed, const ListItems& items) {
    if (typed.empty()) {
        FilterClear(filter, items);
        return;
    }
    const int count = ItemsCount(items);
    // A changed item count forces a new fold, but a refill with the same count is not noticed
    // here.
    if (!filter.foldedValid || int(filter.foldedEnds.size()) != count)
        FoldItems(filter, items);
    const std::vector<std::string> words = FilterWords(typed);
    // Typing on narrows the matches: folding keeps each code point apart,
    // so each word of the longer text contains the word of the shorter one
    // in its place, and only the earlier matches need looking at.
    const bool narrowing = !filter.typed.empty() && typed.size() > filter.typed.size() &&
                           typed.substr(0, filter.typed.size()) == filter.typed;
    std::vector<int> shown;
    if (narrowing) {
        for (int index : filter.shown)
            if (ContainsEveryWord(FoldedItem(filter, index), words))
                shown.push_back(index);
    } else {
        // Item 0 is the header, never a match.
        for (int index = 1; index < count; ++index)
            if (ContainsEveryWord(FoldedItem(filter, index), words))
                shown.push_back(index);
    }
    // Builds a new string before replacing the old one, because Backspace passes a view into
    // filter.typed itself. For the same reason typed is not touched earlier on this path.
    filter.typed = std::string(typed);
    filter.shown = std::move(shown);
    filter.highlighted = filter.shown.empty() ? -1 : 0;
}

bool FilterActive(const ListFilter& filter) {
    return !filter.typed.empty();
}

int FilterRowCount(const ListFilter& filter, const ListItems& items) {
    return FilterActive(filter) ? int(filter.shown.size()) : ItemsCount(items);
}

int FilterItemOfRow(const ListFilter& filter, const ListItems& items, int row) {
    if (row < 0 || row >= FilterRowCount(filter, items))
        return -1;
    return FilterActive(filter) ? filter.shown[size_t(row)] : row;
}

int FilterRowOfItem(const ListFilter& filter, const ListItems& items, int index) {
    if (!FilterActive(filter))
        return index >= 0 && index < ItemsCount(items) ? index : -1;
    // Works because shown is ascending. With shown = {3, 7, 12}, item 7 gives row 1, while item 8
    // lands on 12 and gives -1.
    auto at = std::lower_bound(filter.shown.begin(), filter.shown.end(), index);
    return at != filter.shown.end() && *at == index ? int(at - filter.shown.begin()) : -1;
}

std::string FilterLine(const ListFilter& filter) {
    if (!FilterActive(filter))
        return {};
    return filter.typed + "  (" + std::to_string(filter.shown.size()) + ")";
}

FilterOutcome FilterPressKey(ListFilter& filter, FilterKey key, std::string_view text, int pageRows,
                             const ListItems& items) {
    const int rows = FilterRowCount(filter, items);
    // A page step keeps one row of the previous page in view, and moves at least one row even when
    // pageRows is 1 or less.
    const int page = std::max(pageRows - 1, 1);
    int row = filter.highlighted;
    switch (key) {
        case FilterKey::Text:
            if (text.empty())
                return FilterOutcome::Nothing;
            FilterSetText(filter, filter.typed + std::string(text), items);
            return FilterOutcome::Changed;
        case FilterKey::Backspace: {
            if (!FilterActive(filter))
                return FilterOutcome::Nothing;
            // Back by one character, not one byte.
            size_t end = filter.typed.size();
            // Steps back over continuation bytes to the lead byte. "café" is 5 bytes: end goes to
            // 4 (A9, a continuation) and then 3 (C3), leaving "caf".
            do
                --end;
            while (end > 0 && (static_cast<unsigned char>(filter.typed[end]) & 0xC0) == 0x80);
            FilterSetText(filter, std::string_view(filter.typed).substr(0, end), items);
            return FilterOutcome::Changed;
        }
        case FilterKey::Escape:
            if (!FilterActive(filter))
                return FilterOutcome::Close;
            FilterClear(filter, items);
            return FilterOutcome::Changed;
        case FilterKey::Return:
            return row >= 0 && row < rows ? FilterOutcome::Choose : FilterOutcome::Nothing;
        case FilterKey::Up:
            // With nothing highlighted, Up starts at the first row. Steps past either end are left
            // to the clamp below.
            row = row < 0 ? 0 : row - 1;
            break;
        case FilterKey::Down:
            row = row + 1;
            break;
        case FilterKey::PageUp:
            row = row - page;
            break;
        case FilterKey::PageDown:
            // From no highlight it lands on the last row of a page's step: with pageRows 10, page
            // is 9 and the row becomes 8.
            row = row < 0 ? page - 1 : row + page;
            break;
        case FilterKey::Home:
            row = 0;
            break;
        case FilterKey::End:
            row = rows - 1;
            break;
    }
    // Must come before the clamp, whose upper bound would be -1 and below the lower one, which
    // std::clamp does not allow.
    if (rows == 0)
        return FilterOutcome::Nothing;
    filter.highlighted = std::clamp(row, 0, rows - 1);
    return FilterOutcome::Changed;
}

// Scrolls no further than needed: with top 0 and 10 visible rows, row 12 gives top 3. A row of -1
// moves nothing, and the final clamp avoids blank space after the last row.
int FilterScrollTop(int top, int row, int visible, int rows) {
    visible = std::max(visible, 1);
    if (row >= 0 && row < top)
        top = row;
    else if (row >= top + visible)
        top = row - visible + 1;
    return std::clamp(top, 0, std::max(rows - visible, 0));
}

ScreenBox PlaceListPopup(const ScreenBox& box, int contentWidth, int height,
                         const ScreenBox& workArea) {
    ScreenBox p;
    p.w = std::min(std::max(box.w, contentWidth), workArea.w);
    p.h = std::min(height, workArea.h);
    p.x = box.x;
    if (p.x + p.w > workArea.x + workArea.w)
        p.x = workArea.x + workArea.w - p.w;
    // The left edge is settled last. As the width was already cut to the work area's, this doesn't
    // push the right edge out again.
    p.x = std::max(p.x, workArea.x);
    const int below = std::max(workArea.y + workArea.h - (box.y + box.h), 0);
    const int above = std::max(box.y - workArea.y, 0);
    // Above only when it fits there and not below, or has more room there.
    if (height > below && (height <= above || above > below)) {
        p.h = std::min(p.h, above);
        p.y = box.y - p.h;
    } else {
        p.h = std::min(p.h, below);
        p.y = box.y + box.h;
    }
    return p;
}

std::vector<int> WidestItemCandidates(const ListItems& items,
                                      const std::function<int(uint32_t)>& advance) {
    const int count = ItemsCount(items);
    std::vector<int> sums(size_t(count), 0);
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        std::string_view text = ItemsAt(items, i);
        int sum = 0;
        for (size_t k = 0; k < text.size();) {
            uint32_t c = static_cast<unsigned char>(text[k]);
            size_t n = c < 0x80 ? 1 : DecodeAt(text, k, &c);
            // A malformed byte is measured as the code point of its own value, since DecodeAt left
            // c alone.
            if (n == 0)
                n = 1;
            sum += advance(c);
            k += n;
        }
        sums[size_t(i)] = sum;
        widest = std::max(widest, sum);
    }
    // Kerning and shaping move a laid-out width by a few per cent of the
    // sum; a tenth leaves room for them.
    std::vector<int> candidates;
    for (int i = 0; i < count; ++i)
        if (sums[size_t(i)] * 10 >= widest * 9)
            candidates.push_back(i);
    return candidates;
}
