// The event loop and its routing table, and the small handlers of the
// window, the tray and quitting.
#pragma once

#include "platform/gui.h"

// Runs passes until ExitRequested.
void RunEventLoop();
// One pass: wait at most waitMs, refresh PlayButton and the display, route.
// false when the wait ran out without an event.
bool EventLoopPass(int waitMs);
// Routes one event by the table; an event the table does not name is ignored.
void RouteEvent(const GuiEvent& event);

// PlayButton is disabled only while both lists show their headers and
// nothing plays.
void UpdatePlayButton();

void StartWindowMove(const GuiEvent& event);
void ToggleAlwaysOnTop(const GuiEvent& event);
void HideToTray(const GuiEvent& event);
void PanicStop(const GuiEvent& event);
// From the Info button the window hides while the box is open.
void ShowInfo(bool hideWindow);
void TrayClick(const GuiEvent& event);
// Ctrl+C while a stream plays: the song (or the station) to the clipboard.
void CopyNowPlaying(const GuiEvent& event);
void RequestExit(const GuiEvent& event);
