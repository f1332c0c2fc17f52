// The catalogue: its text format, its download, and station display names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/station_list.h"

// Catalogue path on the catalogue server.
inline constexpr char CataloguePath[] = "/radiolist07.rqt";
// A longer catalogue is a failed download: far above any real one, and low
// enough that its records fit in memory.
inline constexpr size_t CatalogueMaxBytes = size_t{32} << 20;
// So is one with more lines: every line is a record of its own, and 32 MiB
// of bare line feeds would otherwise make tens of millions of them (minutes
// of start-up, gigabytes of memory). Real catalogues hold tens of thousands.
inline constexpr size_t CatalogueMaxStations = 200000;

// Parses a catalogue body into list (cleared first): one record per LF-ended
// line, split at the first comma. Returns the number of LF characters.
int ParseCatalogue(std::string_view body, StationList& list);

// Fetches Catalogue.CatalogueUrl, fills and sorts AllStationsList and sets
// DisplayText to the outcome's message. Returns true when the list was
// replaced (the caller then refills the drop-down lists). A final HTTP status
// outside 2xx, a body over CatalogueMaxBytes or CatalogueMaxStations lines
// and running out of memory are failed downloads: the old list stays.
bool DownloadCatalogue();
