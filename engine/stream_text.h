// Text rules of the engine that need no media framework: tag values and
// their merging, ICY titles, station playlists. Kept apart so they are
// tested directly.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bytes of a tag value as valid UTF-8. Valid UTF-8 is kept, except that C1
// controls (U+0080-U+009F), left by a Latin-1 decoding upstream, become the
// Windows-1252 characters those bytes stand for; other bytes are read as
// Windows-1252.
std::string TagTextToUtf8(std::string_view bytes);

// "Artist - Title" split at the first " - "; a title without it is all title.
std::pair<std::string, std::string> SplitStreamTitle(std::string_view streamTitle);

// Longest tag value (and name) handed to the player, in bytes. A station's
// metadata is the server's word: a 100 KiB title must not reach the display.
inline constexpr size_t LongestTagText = 1024;

// Valid UTF-8 cut to at most maxBytes, never inside a character.
std::string CapTagText(std::string_view utf8, size_t maxBytes = LongestTagText);

// The tags of the playing stream as the player reads them: upper-case name
// and UTF-8 value, in the order they first appeared.
using TagSet = std::vector<std::pair<std::string, std::string>>;

// One text tag of a tag list as the media framework gives it: its tag name
// ("title", "artist", "album", ...) and the value's raw bytes.
struct RawTag {
    std::string Name;
    std::string Value;
};

// Takes one tag list of the playing stream into tags. Names become upper
// case ("title" -> "TITLE"); values become UTF-8 (TagTextToUtf8). On an ICY
// stream the title carries "Artist - Title" and gives ARTIST and TITLE. A
// list that names a song (TITLE or ARTIST) drops the artist and title of the
// song before it; other names replace their old value. Names and values are
// capped at LongestTagText.
void MergeTags(TagSet* tags, const std::vector<RawTag>& list, bool icy);

// Only http and https addresses are opened (scheme compared without case).
bool IsHttpUrl(std::string_view url);

// True when the address names a PLS or M3U playlist by its extension
// (".pls", ".m3u"; not ".m3u8", which the framework plays as HLS).
bool HasPlaylistExtension(std::string_view url);

// True when a Content-Type (parameters allowed) names a PLS or M3U playlist.
bool IsPlaylistContentType(std::string_view contentType);

// The http(s) entries of a PLS ("[playlist]", FileN=) or M3U (one address a
// line, '#' comments) body, in their order. An HLS playlist (#EXT-X- lines)
// gives none: it is a stream, not a list of stations.
std::vector<std::string> ParsePlaylist(std::string_view body);
