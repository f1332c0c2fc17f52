#include "platform/list_filter.h"

#include <algorithm>
#include <cstring>

namespace {

#include "platform/fold_table.inc"

// The folded form of code point c, or nullptr when c stays as it is.
const uint32_t* FoldEntryOf(uint32_t c) {
    const uint32_t(*end)[2] = FoldEntries + FoldEntryCount;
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
    if (n == 0 || i + n > text.size())
        return 0;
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
        if (static_cast<unsigned char>(b) < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
            ++i;
            continue;
        }
        uint32_t c = 0;
        size_t n = DecodeAt(text, i, &c);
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

void FoldItems(ListFilter& f, int count, const ListItemText& item) {
    f.folded.clear();
    f.foldedEnds.clear();
    f.foldedEnds.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        AppendFolded(f.folded, item(i));
        f.foldedEnds.push_back(uint32_t(f.folded.size()));
    }
    f.folded.shrink_to_fit();
    f.foldedValid = true;
}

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

bool ContainsEveryWord(std::string_view folded, const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (folded.find(word) == std::string_view::npos)
            return false;
    return true;
}

void FilterForgetItems(ListFilter& filter) {
    filter = ListFilter{};
}

void FilterClear(ListFilter& filter) {
    filter.typed.clear();
    filter.shown.clear();
    filter.shown.shrink_to_fit();
    filter.highlighted = -1;
}

void FilterSetText(ListFilter& filter, std::string_view typed, int count,
                   const ListItemText& item) {
    if (typed.empty()) {
        FilterClear(filter);
        return;
    }
    if (!filter.foldedValid || int(filter.foldedEnds.size()) != count)
        FoldItems(filter, count, item);
    const std::vector<std::string> words = FilterWords(typed);
    // Typing on narrows the matches: each word of the longer text contains
    // the word of the shorter one in its place, so only the earlier matches
    // need looking at.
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
    filter.typed = std::string(typed);
    filter.shown = std::move(shown);
    filter.highlighted = filter.shown.empty() ? -1 : 0;
}

bool FilterActive(const ListFilter& filter) {
    return !filter.typed.empty();
}

int FilterRowCount(const ListFilter& filter, int count) {
    return FilterActive(filter) ? int(filter.shown.size()) : std::max(count, 0);
}

int FilterItemOfRow(const ListFilter& filter, int count, int row) {
    if (row < 0 || row >= FilterRowCount(filter, count))
        return -1;
    return FilterActive(filter) ? filter.shown[size_t(row)] : row;
}

int FilterRowOfItem(const ListFilter& filter, int count, int index) {
    if (!FilterActive(filter))
        return index >= 0 && index < count ? index : -1;
    auto at = std::lower_bound(filter.shown.begin(), filter.shown.end(), index);
    return at != filter.shown.end() && *at == index ? int(at - filter.shown.begin()) : -1;
}

std::string FilterLine(const ListFilter& filter) {
    if (!FilterActive(filter))
        return {};
    return filter.typed + "  (" + std::to_string(filter.shown.size()) + ")";
}

FilterOutcome FilterPressKey(ListFilter& filter, FilterKey key, std::string_view text, int pageRows,
                             int count, const ListItemText& item) {
    if (key == FilterKey::Text) {
        if (text.empty())
            return FilterOutcome::Ignored;
        FilterSetText(filter, filter.typed + std::string(text), count, item);
        return FilterOutcome::Changed;
    }
    if (!FilterActive(filter))
        return key == FilterKey::Escape ? FilterOutcome::Close : FilterOutcome::Ignored;
    const int rows = int(filter.shown.size());
    const int page = std::max(pageRows - 1, 1);
    int row = filter.highlighted;
    switch (key) {
        case FilterKey::Backspace: {
            // Back by one character, not one byte.
            size_t end = filter.typed.size();
            do
                --end;
            while (end > 0 && (static_cast<unsigned char>(filter.typed[end]) & 0xC0) == 0x80);
            FilterSetText(filter, std::string_view(filter.typed).substr(0, end), count, item);
            return FilterOutcome::Changed;
        }
        case FilterKey::Escape:
            FilterClear(filter);
            return FilterOutcome::Changed;
        case FilterKey::Return:
            return row >= 0 && row < rows ? FilterOutcome::Choose : FilterOutcome::Nothing;
        case FilterKey::Up:
            row = row - 1;
            break;
        case FilterKey::Down:
            row = row + 1;
            break;
        case FilterKey::PageUp:
            row = row - page;
            break;
        case FilterKey::PageDown:
            row = row + page;
            break;
        case FilterKey::Home:
            row = 0;
            break;
        case FilterKey::End:
            row = rows - 1;
            break;
        default:
            return FilterOutcome::Ignored;
    }
    if (rows == 0)
        return FilterOutcome::Nothing;
    filter.highlighted = std::clamp(row, 0, rows - 1);
    return FilterOutcome::Changed;
}
