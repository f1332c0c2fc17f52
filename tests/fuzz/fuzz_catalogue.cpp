// Catalogue parser and sort: one record per LF before any NUL, fields always
// valid UTF-8, and the sort leaves the list in order.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    StationList list;
    int lines = ParseCatalogue(body, list);
    std::string_view text = body.substr(0, body.find('\0'));
    if (lines != std::count(text.begin(), text.end(), '\n'))
        abort();
    if (ListSize(list) != lines)
        abort();
    for (const StationEntry& entry : list.items) {
        if (!IsValidUtf8(entry.name) || !IsValidUtf8(entry.url))
            abort();
        if (entry.name.find(',') != std::string::npos)
            abort();
        std::string shown = StationDisplayName(entry.name);
        if (shown.size() > entry.name.size())
            abort();
    }
    ListSortByName(list);
    auto less = [](const StationEntry& a, const StationEntry& b) {
        return StationNameLess(a.name, b.name);
    };
    if (!std::is_sorted(list.items.begin(), list.items.end(), less))
        abort();
    return 0;
}
