#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/http.h"
#include "platform/text.h"
#include "player/state.h"

int ParseCatalogue(std::string_view body, StationList& list) {
    ListClear(list);
    // A byte-order mark from an editor would otherwise open the first name.
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    // Decoding ends at a NUL byte.
    if (const void* nul = std::memchr(body.data(), '\0', body.size())) {
        body = body.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - body.data()));
    }
    size_t lines = static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
    list.items.reserve(lines);
    // LF, comma and CR never occur inside a multi-byte sequence, so decoding
    // each field alone gives what decoding the whole body would, without a
    // second copy of a large body.
    size_t start = 0;
    for (size_t i = 0; i < lines; ++i) {
        size_t end = body.find('\n', start);
        std::string_view line = body.substr(start, end - start);
        start = end + 1;
        // Only a CR is dropped from the end, so LF-only lines keep their url.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        StationEntry& entry = list.items.emplace_back();
        size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            entry.url = DecodeUtf8(line);
        } else {
            entry.name = DecodeUtf8(line.substr(0, comma));
            entry.url = DecodeUtf8(line.substr(comma + 1));
        }
    }
    list.current = list.items.empty() ? -1 : static_cast<int>(list.items.size()) - 1;
    return static_cast<int>(std::min<size_t>(lines, 0x7FFFFFFF));
}

// The window build calls FillStationLists right after this, so the drop-down
// lists are not refilled here: a true result tells the caller to do it.
bool DownloadCatalogue() {
    try {
        // An error page of the server is no catalogue.
        HttpOptions options;
        options.MaxBytes = CatalogueMaxBytes;
        options.OnlySuccess = true;
        std::string reason;
        std::optional<std::string> body = HttpGet(Catalogue.CatalogueUrl, options, &reason);
        if (!body)
            std::fprintf(stderr, "station list not downloaded from %s: %s\n",
                         Catalogue.CatalogueUrl.c_str(), reason.c_str());
        if (!body || static_cast<size_t>(std::count(body->begin(), body->end(), '\n')) >
                         CatalogueMaxStations) {
            Shell.DisplayText = Msg.MsgListDownloadFailed;
            return false;
        }
        StationList parsed;
        int lines = ParseCatalogue(*body, parsed);
        body.reset();
        if (lines == 0) {
            Shell.DisplayText = Msg.MsgListUpToDate;
            return false;
        }
        ListSortByName(parsed);
        Catalogue.AllStationsList = std::move(parsed);
        Shell.DisplayText = Msg.MsgListUpdated;
        return true;
    } catch (const std::bad_alloc&) {
        // What was parsed so far is gone again, so this text has room.
        Shell.DisplayText = Msg.MsgListDownloadFailed;
        return false;
    }
}
