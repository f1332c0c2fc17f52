#include "update/version.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace {

// The version at the start of text as its numeric parts, or nothing when the
// text does not start with a digit (after blanks and tabs): an error page or
// an empty file names no version. Whatever follows the digits and dots, such
// as a line end, is not part of it.
std::optional<std::vector<int64_t>> VersionParts(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
        return std::nullopt;
    size_t end = pos;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
        ++end;
    std::vector<int64_t> parts;
    std::string_view version = text.substr(pos, end - pos);
    while (true) {
        size_t dot = version.find('.');
        parts.push_back(TextToInt64(version.substr(0, dot)));
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    return parts;
}

}  // namespace

bool VersionIsNewer(std::string_view own, std::string_view serverText) {
    std::optional<std::vector<int64_t>> server = VersionParts(serverText);
    if (!server)
        return false;
    std::vector<int64_t> mine = VersionParts(own).value_or(std::vector<int64_t>{});
    size_t count = std::max(mine.size(), server->size());
    for (size_t i = 0; i < count; ++i) {
        int64_t a = i < mine.size() ? mine[i] : 0;  // missing parts count as 0
        int64_t b = i < server->size() ? (*server)[i] : 0;
        if (a != b)
            return a < b;
    }
    return false;
}
