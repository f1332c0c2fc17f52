// The desktop's media controls (MPRIS2) and a second start of the player:
// their requests reach the event loop as remote events and take the same
// handlers as the window's buttons; after every pass the player tells the
// desktop what it plays.
#pragma once

#include "platform/gui.h"

// Shows the window and brings it to the front, as a tray click on the
// hidden window does.
void HandleRemoteRaise(const GuiEvent& event);
// Play acts only while nothing plays, Pause and Stop only while something
// plays, PlayPause always: each as a click on PLAY/STOP, and only when
// that button may be pressed.
void HandleRemotePlayback(const GuiEvent& event);

// Joins the session bus as a media player; without a bus the player runs
// as before (one line on stderr only when a configured bus fails).
void StartMediaControls();
void StopMediaControls();
// Hands the play state, the song and the volume to the desktop.
void PublishPlayerState();
