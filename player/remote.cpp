/*
 * Links the desktop's media controls with the player: incoming commands become window actions or
 * play button clicks, and the resulting state is published after each pass of the event loop.
 */
#include "player/remote.h"

#include <cstdio>
#include <string>

#include "audio/audio_state.h"
#include "audio/playback.h"
#include "catalogue/catalogue_state.h"
#include "platform/mpris.h"
#include "player/state.h"
#include "player/window_ids.h"
#include "velnor_config.h"

namespace {

std::string TrimSpaces(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // A non-space exists at this point, so the second search cannot fail.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void HandleRemoteRaise(const GuiEvent&) {
    GuiShowWindow(true);
    // Without this the next left click on the tray icon would show the window again instead of
    // hiding it.
    Shell.WindowHidden = false;
}

void HandleRemotePlayback(const GuiEvent& event) {
    bool playing = Audio.IsPlaying;
    // Play acts only while stopped, pause and stop only while playing. The same click serves both
    // directions, so a repeated command must not reach it.
    bool act = event.number == RemotePlayPause || (event.number == RemotePlay ? !playing : playing);
    if (act && GuiEnabled(PlayButton))
        HandlePlayButton({GuiEventKind::Control, PlayButton, GuiEventType::Click});
}

void StartMediaControls() {
    std::string error;
    if (!MprisStart("velnor_radio", "Velnor Vovavi Radio", DesktopAppId, &error) && !error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
}

void StopMediaControls() {
    MprisStop();
}

void PublishPlayerState() {
    if (!MprisActive())
        return;
    MprisState s;
    s.playing = Audio.IsPlaying;
    s.canPlay = GuiEnabled(PlayButton);
    s.volume = double(Audio.Volume);
    // The station is the album; its song, while one is known, the title.
    // With nothing to play there is no track at all.
    if (!s.playing && !s.canPlay) {
        MprisPublish(s);
        return;
    }
    s.album = TrimSpaces(StationDisplayName(Catalogue.CurrentStationName));
    // Without a known song, or while stopped, the station name doubles as the title.
    s.title = s.playing && !Audio.SongTitle.empty() ? Audio.SongTitle : s.album;
    if (s.playing)
        s.artist = Audio.SongArtist;
    MprisPublish(s);
}
