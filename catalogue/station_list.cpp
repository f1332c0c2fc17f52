#include "catalogue/station_list.h"

#include <algorithm>
#include <cstring>

void ListReset(StationList& list) {
    list.current = -1;
}

bool ListNext(StationList& list) {
    int next = list.current + 1;
    if (next >= static_cast<int>(list.items.size()))
        return false;  // stays on the last
    list.current = next;
    return true;
}

StationEntry* ListSelect(StationList& list, int index) {
    if (index < 0 || index >= static_cast<int>(list.items.size())) {
        list.current = -1;
        return nullptr;
    }
    list.current = index;
    return &list.items[static_cast<size_t>(index)];
}

int ListIndex(const StationList& list) {
    return list.current;
}

StationEntry* ListCurrent(StationList& list) {
    if (list.current < 0 || list.current >= static_cast<int>(list.items.size()))
        return nullptr;
    return &list.items[static_cast<size_t>(list.current)];
}

StationEntry& ListAdd(StationList& list) {
    int at = list.current < 0 ? 0 : list.current + 1;
    list.items.insert(list.items.begin() + at, StationEntry{});
    list.current = at;
    return list.items[static_cast<size_t>(at)];
}

void ListDelete(StationList& list) {
    if (list.current < 0 || list.current >= static_cast<int>(list.items.size()))
        return;
    list.items.erase(list.items.begin() + list.current);
    list.current -= 1;  // the element before; none when the first went
}

void ListClear(StationList& list) {
    list.items.clear();
    list.items.shrink_to_fit();
    list.current = -1;
}

int ListSize(const StationList& list) {
    return static_cast<int>(list.items.size());
}

namespace {

// Byte map under which plain byte order is the wanted name order: A-Z fold
// to a-z, and the lead bytes EE and EF (U+E000-U+FFFF) move above F0-F4
// (supplementary characters), because UTF-16 puts surrogates D800-DFFF
// before U+E000. F5 and F6 never occur in UTF-8, so nothing collides, and
// every other byte keeps its place: UTF-8 byte order is code point order.
struct NameOrder {
    unsigned char rank[256];
    constexpr NameOrder() : rank() {
        for (int b = 0; b < 256; ++b)
            rank[b] = static_cast<unsigned char>(b);
        for (int b = 'A'; b <= 'Z'; ++b)
            rank[b] = static_cast<unsigned char>(b - 'A' + 'a');
        rank[0xEE] = 0xF5;
        rank[0xEF] = 0xF6;
    }
};
constexpr NameOrder Order;

unsigned char Rank(char c) {
    return Order.rank[static_cast<unsigned char>(c)];
}

// A name mapped once through the byte map, kept in one shared buffer so the
// sort compares contiguous bytes with memcmp.
struct SortKey {
    size_t offset;
    size_t length;
    size_t index;  // position before the sort
};

}  // namespace

bool StationNameLess(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = Rank(a[i]), y = Rank(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();  // a prefix, the empty name too, sorts first
}

void ListSortByName(StationList& list) {
    size_t total = 0;
    for (const StationEntry& entry : list.items)
        total += entry.name.size();
    std::string ranked;
    ranked.reserve(total);
    std::vector<SortKey> keys;
    keys.reserve(list.items.size());
    for (size_t i = 0; i < list.items.size(); ++i) {
        const std::string& name = list.items[i].name;
        keys.push_back({ranked.size(), name.size(), i});
        for (char c : name)
            ranked.push_back(static_cast<char>(Rank(c)));
    }
    const char* base = ranked.data();
    std::stable_sort(keys.begin(), keys.end(), [base](const SortKey& x, const SortKey& y) {
        int order = std::memcmp(base + x.offset, base + y.offset, std::min(x.length, y.length));
        return order != 0 ? order < 0 : x.length < y.length;
    });
    ranked = std::string();

    // The cursor follows its record.
    int current = -1;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (static_cast<int>(keys[k].index) == list.current)
            current = static_cast<int>(k);
    }
    // Records move into place cycle by cycle, without a second array.
    std::vector<StationEntry>& items = list.items;
    for (size_t first = 0; first < keys.size(); ++first) {
        if (keys[first].index == first)
            continue;
        StationEntry held = std::move(items[first]);
        size_t to = first;
        while (true) {
            size_t from = keys[to].index;
            keys[to].index = to;  // done
            if (from == first) {
                items[to] = std::move(held);
                break;
            }
            items[to] = std::move(items[from]);
            to = from;
        }
    }
    list.current = current;
}

std::string StationDisplayName(std::string_view name) {
    size_t paren = name.find(')');
    if (paren == std::string_view::npos)
        return std::string(name);
    return std::string(name.substr(paren + 1));
}
