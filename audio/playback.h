// Playback control: opening and stopping the chosen stream, the PLAY/STOP
// button and the volume bar.
#pragma once

#include "platform/gui.h"

/* The engine's system: created at start-up, released at shutdown */

// Creates the system; InitEngineSystem initialises it for two channels.
void CreateEngineSystem();
void InitEngineSystem();
// Stops the channel, releases the system and forgets every engine handle.
void ReleaseEngineSystem();

/* Playing and stopping */

// Opens Audio.VovaviUrl and starts it; true on success. forButton: the
// PLAY button's path, which also sets the caption "STOP" on success.
bool PlayVovavi(bool forButton);
// A station just chosen in a list (its url in Audio.VovaviUrl): stops what
// plays, shows "STOP" and opens it; after a failed open the channel is
// stopped once more. true when it plays.
bool PlayChosenStation();
// Stops the engine's channel; the play state and the button stay.
void StopChannel();
// Stops the channel, shows the play caption, IsPlaying false.
void StopPlayback();
// Draws the volume bar with the knob at x (pixels from the bar's left edge).
void DrawVolumeBar(int knobX);
// The knob position for a volume: Volume x 400, halves to even, not clamped.
int KnobForVolume(float volume);

// Any event of the PLAY/STOP button.
void HandlePlayButton(const GuiEvent& event);
// Pointer events of the volume bar.
void HandleVolumeBar(const GuiEvent& event);
// A volume (event.value, 0.0..1.0) set from outside the window: moves the
// knob and sets the volume as a press on the bar there would.
void HandleRemoteVolume(const GuiEvent& event);
