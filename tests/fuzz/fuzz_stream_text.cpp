// The engine's stream text: tag values to UTF-8, ICY titles, tag merging
// and station playlists. The first byte's low bit says whether the stream
// is ICY; the rest is tag lists, one "name=value" a line, a blank line
// ending each list. Every text reaching the player is valid UTF-8 within
// the cap, names carry no lower-case letter and none twice, and a playlist
// gives only http(s) addresses.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stream_text.h"
#include "platform/text.h"

namespace {

void CheckText(std::string_view raw) {
    const std::string text = TagTextToUtf8(raw);
    if (!IsValidUtf8(text) || text.size() < raw.size())
        abort();
    if (TagTextToUtf8(text) != text)
        abort();  // once decoded, decoding again changes nothing
    const auto [artist, title] = SplitStreamTitle(text);
    if (artist.empty() ? (title != text && " - " + title != text) : artist + " - " + title != text)
        abort();
    for (size_t cap : {size_t{0}, size_t{1}, size_t{3}, LongestTagText}) {
        const std::string cut = CapTagText(text, cap);
        if (cut.size() > cap || text.compare(0, cut.size(), cut) != 0 || !IsValidUtf8(cut))
            abort();
        if (text.size() <= cap && cut != text)
            abort();
        if (cut.size() + 4 <= cap && cut != text)
            abort();  // cut more than a character short
    }
}

void CheckTags(const TagSet& tags) {
    std::set<std::string_view> names;
    for (const auto& [name, value] : tags) {
        if (name.size() > LongestTagText || value.size() > LongestTagText)
            abort();
        if (!IsValidUtf8(name) || !IsValidUtf8(value))
            abort();
        if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            abort();
        if (!names.insert(name).second)
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool icy = (data[0] & 1) != 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckText(body);

    // Tag lists of a real stream have a few dozen names at most.
    TagSet tags;
    std::vector<RawTag> list;
    size_t start = 0;
    for (int lines = 0; start <= body.size() && lines < 256; ++lines) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view line = body.substr(start, end - start);
        if (line.empty() || end == body.size()) {
            if (!line.empty()) {
                const size_t eq = line.find('=');
                list.push_back(
                    {std::string(line.substr(0, eq)),
                     eq == std::string_view::npos ? "" : std::string(line.substr(eq + 1))});
            }
            MergeTags(&tags, list, icy);
            CheckTags(tags);
            list.clear();
        } else {
            const size_t eq = line.find('=');
            list.push_back({std::string(line.substr(0, eq)),
                            eq == std::string_view::npos ? "" : std::string(line.substr(eq + 1))});
        }
        start = end + 1;
    }

    for (const std::string& url : ParsePlaylist(body))
        if (!IsHttpUrl(url))
            abort();
    HasPlaylistExtension(body);
    IsPlaylistContentType(body);
    return 0;
}
