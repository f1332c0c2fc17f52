// The catalogue: its text format, its download, and station display names.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/station_list.h"

// Catalogue path on the catalogue server.
inline constexpr char CataloguePath[] = "/radiolist07.rqt";

// Parses a catalogue body into list (cleared first): one record per LF-ended
// line, split at the first comma. Returns the number of LF characters.
int ParseCatalogue(std::string_view body, StationList& list);

// Fetches Catalogue.CatalogueUrl, fills and sorts AllStationsList and sets
// DisplayText to the outcome's message. Returns true when the list was
// replaced (the caller then refills the drop-down lists).
bool DownloadCatalogue();

// The station's name without its genre: what follows the first ')'.
std::string StationDisplayName(std::string_view name);
