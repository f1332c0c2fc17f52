// Now-playing text: artist and title picked from the stream's tags.
#include "audio/tags.h"

#include <string>
#include <string_view>

#include "audio/audio_state.h"
#include "audio/engine_binding.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/text.h"

namespace {

// The comparison is exact and case-sensitive, so RefreshTags passes names already in upper case.
bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names)
        if (name == candidate)
            return true;
    return false;
}

}  // namespace

void RefreshTags() {
    int count = 0;
    if (!Engine.Sound_GetNumTags || !Engine.Sound_GetTag)
        return;
    // A failed count is treated as no tags, whatever was written to count, and the texts stay as
    // they were.
    if (Engine.Sound_GetNumTags(Audio.VovaviSound, &count, nullptr) != FMOD_OK)
        count = 0;
    if (count <= 0)
        return;

    std::string artist;
    std::string title;
    for (int index = 0; index < count; ++index) {
        FMOD_TAG tag{};
        // An unreadable tag is skipped and the remaining ones are still read.
        if (Engine.Sound_GetTag(Audio.VovaviSound, nullptr, index, &tag) != FMOD_OK)
            continue;
        if (!tag.name || !tag.data)
            continue;
        const std::string name =
            AsciiUpper(DecodeUtf8(tag.name, std::char_traits<char>::length(tag.name)));
        // The first non-empty value wins in stream order: with TPE1 "A" before TPE2 "B" the artist
        // is "A", but an empty TPE1 leaves room for "B".
        if (IsOneOf(name, {"ARTIST", "TPE1", "TPE2", "TP1"})) {
            if (artist.empty())
                artist = DecodeUtf8(static_cast<const char*>(tag.data), tag.datalen);
        } else if (IsOneOf(name, {"TITLE", "TIT1", "TIT2", "TT2"})) {
            if (title.empty())
                title = DecodeUtf8(static_cast<const char*>(tag.data), tag.datalen);
        }
    }

    // The separate parts are stored as read, even when NowPlaying is replaced below. A title "X"
    // alone gives " - X", while two empty parts give exactly " - ", which is swapped for the
    // station's name.
    Audio.SongArtist = artist;
    Audio.SongTitle = title;
    Audio.NowPlaying = artist + " - " + title;
    if (Audio.NowPlaying.find("Commercial Break") != std::string::npos)
        Audio.NowPlaying = Msg.MsgAd;
    else if (Audio.NowPlaying == " - ")
        Audio.NowPlaying = Msg.MsgListening + StationDisplayName(Catalogue.CurrentStationName);
}
