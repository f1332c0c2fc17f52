// State of audio playback: the engine handles and the play state.
// One instance, `Audio`, used on the GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/vovavi_engine.h"

struct AudioState {
    /* Engine handles */
    FMOD_SYSTEM* EngineSystem = nullptr;    // created once at start-up
    FMOD_SOUND* VovaviSound = nullptr;      // sound of the last successful open (once it ended)
    FMOD_CHANNEL* VovaviChannel = nullptr;  // channel of the last play request

    /* Play state */
    bool IsPlaying = false;     // a stream is meant to be playing
    bool VovaviFailed = false;  // the last open failed (false again after one succeeds)
    int32_t OpenResult = 0;     // engine result of the last open; 0 = opened
    float Volume = 0.0f;        // 0.0..1.0, from VOL
    std::string VovaviUrl;      // what the next open uses; kept after a failed open
    std::string ListeningName;  // display name of the station at the last successful open

    /* An open under way in the engine, and a stream opened again */
    bool OpenPending = false;            // an open was started and has not ended yet
    FMOD_SOUND* PendingSound = nullptr;  // its sound, until the open ends or is abandoned
    bool PendingFromButton = false;      // started by PLAY, whose own success steps follow
    std::string PendingListeningName;    // display name in the active list at the choice
    bool Reconnecting = false;           // the engine opens the playing stream again

    /* Volume bar */
    int32_t KnobX = 0;           // knob position in pixels from the bar's left edge
    bool KnobPlaced = false;     // KnobX was set by a press (or a volume from outside)
    bool VolumeHover = false;    // the pointer is over the bar
    bool VolumePressed = false;  // from a press on the bar until its release

    /* Now playing */
    std::string NowPlaying;  // "artist - title" from the stream's tags
    std::string SongArtist;  // artist of the last tag refresh of this stream; "" when none
    std::string SongTitle;   // title likewise; both cleared when a stream opens
};

extern AudioState Audio;
