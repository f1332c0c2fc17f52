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

// Opens Audio.VovaviUrl and starts it. The engine opens in the background
// when it can: the display then says "connecting" and the steps after the
// open (ticker, tags, play request, then those of success or failure) run
// in the pass of the event loop that finds the open ended (PollStream).
// An engine that cannot opens blocking, and the steps follow at once.
// forButton: the PLAY button's path, with its own success steps ("STOP",
// the station's line over a short display text); it counts as playing
// while the open is pending.
void PlayVovavi(bool forButton);
// A station just chosen in a list (its url in Audio.VovaviUrl): abandons
// an open still pending, stops what plays, shows "STOP" and opens it;
// after a failed open the channel is stopped once more.
void PlayChosenStation();
// Once per pass of the event loop, before the display is drawn: asks the
// engine how a pending open goes and ends it when the engine has; while a
// stream plays, shows "reconnecting" while the engine opens it again and
// takes the line down once audio flows. Never waits. true when a station
// chosen in a list has just opened (the selection's last step follows).
bool PollStream();
// Stops the engine's channel; the play state and the button stay.
void StopChannel();
// Abandons an open still pending, stops the channel, shows the play
// caption, IsPlaying false.
void StopPlayback();
// Draws the volume bar with the knob at x (pixels from the bar's left edge).
void DrawVolumeBar(int knobX);
// The knob position for a volume: Volume x 400, halves to even, not clamped.
int KnobForVolume(float volume);
// The volume as screen readers read the bar: a whole percentage.
int VolumePercent(float volume);

// Any event of the PLAY/STOP button.
void HandlePlayButton(const GuiEvent& event);
// Pointer and wheel events of the volume bar: each notch of the wheel is
// a press 20 pixels right (away from the user) or left of the knob.
void HandleVolumeBar(const GuiEvent& event);
// A volume (event.value, 0.0..1.0) set from outside the window: moves the
// knob and sets the volume as a press on the bar there would.
void HandleRemoteVolume(const GuiEvent& event);
