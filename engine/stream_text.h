// Text rules of the engine that need no media framework: tag values,
// ICY titles, station playlists. Kept apart so they are tested directly.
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
