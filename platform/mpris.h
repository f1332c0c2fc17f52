// The player as an MPRIS2 media player on the session bus, so that media
// keys and the desktop's now-playing panel reach it. Method calls and volume
// changes arrive as remote events of the GUI layer's queue (GuiRemote) and
// take the same way through the event loop as a click; what the desktop
// reads is what the player published last. GUI thread only.
#pragma once

#include <string>

// What the desktop is shown of the player.
struct MprisState {
    bool playing = false;  // PlaybackStatus "Playing", else "Stopped" (pausing stops)
    bool canPlay = false;  // CanPlay and CanPause: what the PLAY/STOP button allows
    double volume = 0.0;   // 0.0..1.0
    std::string title;     // xesam:title; empty with an empty album: no track at all
    std::string artist;    // xesam:artist, one name; empty: left out
    std::string album;     // xesam:album: the station's name
    bool operator==(const MprisState&) const = default;
};

// Connects to the session bus and takes the name
// "org.mpris.MediaPlayer2.<busName>" (or, when another player holds it,
// the same with ".instance<pid>"). false with one line in *error when the
// bus cannot be reached; *error stays empty when no bus is configured at
// all. The GUI layer must be initialised.
bool MprisStart(const std::string& busName, const std::string& identity,
                const std::string& desktopEntry, std::string* error);
// True between a successful MprisStart and MprisStop.
bool MprisActive();
// Takes the player's state; the properties that differ from the last
// published ones are signalled with PropertiesChanged. Cheap when nothing
// changed.
void MprisPublish(const MprisState& state);
// Leaves the bus.
void MprisStop();
