// The station record and the ordered station list with its cursor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct StationEntry {
    std::string url;   // stream address handed to the engine
    std::string name;  // label shown in the lists: "(Genre) Station"
};

// An ordered list with a cursor (the current element). Other code relies on
// the cursor rules: after a full walk the cursor rests on the last element.
struct StationList {
    std::vector<StationEntry> items;
    int current = -1;  // index of the current element, -1 = none
};

void ListReset(StationList& list);                       // no current element
bool ListNext(StationList& list);                        // moves on; false at the end
StationEntry* ListSelect(StationList& list, int index);  // current = index, or none
int ListIndex(const StationList& list);                  // index of the current element
StationEntry* ListCurrent(StationList& list);            // current element or nullptr
StationEntry& ListAdd(StationList& list);                // new element after current
void ListDelete(StationList& list);  // removes current; previous becomes current
void ListClear(StationList& list);
int ListSize(const StationList& list);
void ListSortByName(StationList& list);  // stable, ASCII-folding

// True when a sorts before b by name: A-Z fold to a-z, then UTF-16 code unit order.
bool StationNameLess(const std::string& a, const std::string& b);

// The station's name without its genre: what follows the first ')'.
std::string StationDisplayName(std::string_view name);
