// Test drive of the GUI layer: scripted answers, a timer clock the test
// moves, and synthetic input on the real widgets. Only tests and benchmarks
// link it (vv_gui_test_drive); the programs cannot click their own buttons.
#pragma once

#include <string>
#include <vector>

#include "platform/gui.h"

/* Message boxes */

// The next message box closes with this answer after afterMs (None: ask
// the user).
void GuiSetNextAnswer(GuiAnswer answer, int afterMs = 0);
// Title and text of the last message box shown, and how many were shown.
std::string GuiLastBoxText();
std::string GuiLastBoxTitle();
int GuiBoxCount();
// Whether the window was shown (not hidden) while the last box was open.
bool GuiWindowShownDuringLastBox();

/* The desktop and the clock */

// -1: ask the desktop (default); 0 or 1: pretend.
void GuiPretendTray(int available);
// Window timers added from now on run on a clock the test moves with
// GuiAdvanceTimers instead of the wall clock; a scripted box answer then
// moves it by its delay while the box is open.
void GuiManualTimers(bool manual);
void GuiAdvanceTimers(int milliseconds);

/* Synthetic user input on the real widgets */

void GuiClickControl(int control);
void GuiPickComboItem(int control, int index);
void GuiPointer(int control, GuiEventType type, int x, int y);
// The mouse wheel turned over a canvas at (x, y) by units, as the window
// system counts them: 120 a notch, away from the user when positive; a
// high-resolution wheel sends parts of a notch.
void GuiWheel(int control, int units, int x, int y);
void GuiPressKey(char key, bool control = false, bool shift = false);
// Keys with no character of their own, to whatever has the keyboard (an
// open pop-up first).
enum class GuiKey : uint8_t {
    Return,
    Escape,
    Backspace,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    F3
};
void GuiPressNamedKey(GuiKey key);
// Text typed, character by character (UTF-8), to whatever has the keyboard.
void GuiTypeText(const std::string& text);
void GuiPressBackground(int x, int y);
void GuiTrayActivate(GuiEventType type);
void GuiChooseMenuItem(int item);
// The window system asks the window to close (raises CloseRequest).
void GuiRequestClose();
// Processes pending toolkit events without waiting.
void GuiProcessPending();

/* Drop-down lists' pop-ups */

// Opens the list's pop-up as a click on its box does.
void GuiOpenComboPopup(int control);
bool GuiComboPopupShown(int control);
// The filter line at the pop-up's top ("jazz  (37)"); "" while not shown.
std::string GuiComboPopupLine(int control);
// The texts of the rows the pop-up shows, and the highlighted one (-1: none).
std::vector<std::string> GuiComboPopupRows(int control);
int GuiComboPopupHighlighted(int control);
// A left click on a row of the open pop-up.
void GuiClickComboPopupRow(int control, int row);
// The pop-up's place and size on the screen; false when it is not open.
bool GuiComboPopupGeometry(int control, int* x, int* y, int* w, int* h);
// The list's box on the screen, the work area of its screen, and a
// text's width in the list's font.
bool GuiComboScreenBox(int control, int* x, int* y, int* w, int* h);
void GuiComboWorkArea(int control, int* x, int* y, int* w, int* h);
int GuiComboTextWidth(int control, const std::string& text);

/* What the screen got */

// How often a control was painted on the screen (a canvas's surface is
// shown only when its pixels changed).
int GuiPaintCount(int control);
// How often the layer handed a press to the window system to move the
// window (a press on the free background asked to move, or a press on a
// GuiDragWindowBy canvas that moved), whether or not the system took it.
int GuiWindowMoveRequests();
// The text on the system's clipboard.
std::string GuiClipboardText();
// A control's name and value as a screen reader reads them, through the
// platform's accessibility interface.
std::string GuiAccessibleName(int control);
std::string GuiAccessibleValue(int control);
