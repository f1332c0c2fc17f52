// Text rules of the engine: tag values and their merging, ICY titles,
// station playlists.
#include "engine/stream_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

// Windows-1252 in 0x80-0x9F; 0 where the code page leaves the byte undefined.
constexpr uint16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The lead byte carries the length and the top bits, each later byte six more bits: 0x20AC becomes
// E2 82 AC. Nothing here rejects surrogates or values past U+10FFFF; the callers pass only results
// of Cp1252, which stay far below.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

uint32_t Cp1252(unsigned char byte) {
    // Outside 0x80-0x9F the byte equals its code point, as in Latin-1. An undefined byte also
    // falls through: 0x81 gives U+0081.
    if (byte >= 0x80 && byte < 0xA0 && Cp1252High[byte - 0x80] != 0)
        return Cp1252High[byte - 0x80];
    return byte;
}

// Length of the well-formed UTF-8 sequence at i, or 0 (overlongs, surrogates
// and values past U+10FFFF are not well-formed).
size_t SequenceLength(std::string_view s, size_t i, uint32_t* cp) {
    // Needs i < s.size(), since the first byte is read unchecked. The cast keeps bytes from 0x80
    // up from turning negative where char is signed.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t n;
    uint32_t v;
    // Smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80-0xBF) or 0xF8 and above can't start a sequence.
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence cut short.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

bool IsWellFormed(std::string_view s) {
    uint32_t cp;
    for (size_t i = 0; i < s.size();) {
        const size_t n = SequenceLength(s, i, &cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result is a view into the same memory as s and lives no longer than it; text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Path of the address without query and fragment, lower case.
std::string UrlPath(std::string_view url) {
    // With neither character present, end is npos and substr keeps the whole address. Scheme and
    // host stay in the result, which is enough for comparing endings.
    const size_t end = url.find_first_of("?#");
    return Lower(url.substr(0, end));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string TagTextToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The choice is made for the whole value: a single malformed byte makes every byte be read as
    // Windows-1252, well-formed sequences included.
    if (IsWellFormed(bytes)) {
        uint32_t cp;
        for (size_t i = 0; i < bytes.size();) {
            const size_t n = SequenceLength(bytes, i, &cp);
            // C2 92 decodes to U+0092, which becomes the quote U+2019. The cast loses nothing, as
            // cp is below 0xA0 here.
            if (cp >= 0x80 && cp < 0xA0)
                AppendUtf8(out, Cp1252(static_cast<unsigned char>(cp)));
            else
                out.append(bytes.substr(i, n));
            i += n;
        }
        return out;
    }
    for (char c : bytes)
        AppendUtf8(out, Cp1252(static_cast<unsigned char>(c)));
    return out;
}

std::pair<std::string, std::string> SplitStreamTitle(std::string_view streamTitle) {
    // Only the first separator counts: "A - B - C" gives "A" and "B - C".
    const size_t at = streamTitle.find(" - ");
    if (at == std::string_view::npos)
        return {std::string(), std::string(streamTitle)};
    return {std::string(streamTitle.substr(0, at)), std::string(streamTitle.substr(at + 3))};
}

std::string CapTagText(std::string_view utf8, size_t maxBytes) {
    if (utf8.size() <= maxBytes)
        return std::string(utf8);
    // utf8[end] is the first byte left out, and in range because the text is longer than maxBytes.
    // With "ab" plus E2 82 AC and a limit of 4, end goes from 4 back to 2 and "ab" remains.
    size_t end = maxBytes;
    // Back to the first byte of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return std::string(utf8.substr(0, end));
}

void MergeTags(TagSet* tags, const std::vector<RawTag>& list, bool icy) {
    TagSet found;
    for (const RawTag& raw : list) {
        std::string value = TagTextToUtf8(raw.Value);
        // The name is compared as it arrives, before the upper-casing below, so only a lower-case
        // "title" is split.
        if (raw.Name == "title" && icy) {
            auto [artist, title] = SplitStreamTitle(value);
            // A title without a separator adds no ARTIST, yet the former song's ARTIST still goes,
            // because TITLE is in found.
            if (!artist.empty())
                found.emplace_back("ARTIST", CapTagText(artist));
            found.emplace_back("TITLE", CapTagText(title));
            continue;
        }
        std::string name = CapTagText(TagTextToUtf8(raw.Name));
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        found.emplace_back(std::move(name), CapTagText(value));
    }
    const auto namesSong = [](const auto& t) { return t.first == "TITLE" || t.first == "ARTIST"; };
    // Done before merging: otherwise a list with only a new title would leave the previous song's
    // artist beside it.
    if (std::any_of(found.begin(), found.end(), namesSong))
        tags->erase(std::remove_if(tags->begin(), tags->end(), namesSong), tags->end());
    for (auto& tag : found) {
        // A known name keeps its place and takes the new value. As tags grows during the loop, a
        // name repeated within one list ends with its last value.
        auto same = std::find_if(tags->begin(), tags->end(),
                                 [&](const auto& t) { return t.first == tag.first; });
        if (same != tags->end())
            same->second = std::move(tag.second);
        else
            tags->push_back(std::move(tag));
    }
}

bool IsHttpUrl(std::string_view url) {
    const std::string lower = Lower(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

bool HasPlaylistExtension(std::string_view url) {
    const std::string path = UrlPath(url);
    return EndsWith(path, ".pls") || EndsWith(path, ".m3u");
}

bool IsPlaylistContentType(std::string_view contentType) {
    // Without a ';' find gives npos and the whole text is taken. "Audio/MPEGURL; charset=utf-8"
    // becomes "audio/mpegurl".
    std::string type = Lower(Trim(contentType.substr(0, contentType.find(';'))));
    return type == "audio/x-scpls" || type == "application/pls+xml" || type == "audio/scpls" ||
           type == "audio/x-mpegurl" || type == "audio/mpegurl" ||
           type == "application/x-mpegurl" || type == "application/vnd.apple.mpegurl" ||
           type == "audio/m3u" || type == "audio/x-m3u";
}

std::vector<std::string> ParsePlaylist(std::string_view body) {
    // A UTF-8 byte order mark would keep the first line from matching "[playlist]".
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    std::vector<std::string_view> lines;
    // The lines are views into body. Trim removes the '\r' of CRLF endings, and <= makes even an
    // empty body give one empty line.
    for (size_t start = 0; start <= body.size();) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        lines.push_back(Trim(body.substr(start, end - start)));
        start = end + 1;
    }

    std::vector<std::string> urls;
    const bool isPls = !lines.empty() && Lower(lines.front()) == "[playlist]";
    if (isPls) {
        // FileN=url, ordered by N (entries may come in any order).
        std::map<long, std::string> entries;
        for (std::string_view line : lines) {
            const size_t eq = line.find('=');
            if (eq == std::string_view::npos)
                continue;
            const std::string key = Lower(Trim(line.substr(0, eq)));
            // A bare "file" must be refused here: strtol would find no digits, leave end on the
            // terminator and pass the check below as 0.
            if (key.rfind("file", 0) != 0 || key.size() == 4)
                continue;
            char* end = nullptr;
            const long n = std::strtol(key.c_str() + 4, &end, 10);
            // Refuses keys with anything after the number, such as "file1x".
            if (*end != '\0')
                continue;
            const std::string_view value = Trim(line.substr(eq + 1));
            // The first http(s) address for a number wins; an entry with another scheme doesn't
            // take up its number.
            if (IsHttpUrl(value) && !entries.count(n))
                entries[n] = std::string(value);
        }
        // The map sorts by number, not by text, so File10 comes after File2.
        for (auto& [n, url] : entries)
            urls.push_back(url);
        return urls;
    }
    for (std::string_view line : lines) {
        // Tested before comments are skipped, as these lines begin with '#' too. Addresses already
        // collected are dropped.
        if (line.rfind("#EXT-X-", 0) == 0)
            return {};  // HLS: a stream, not a list
        if (line.empty() || line.front() == '#')
            continue;
        if (IsHttpUrl(line))
            urls.emplace_back(line);
    }
    return urls;
}
