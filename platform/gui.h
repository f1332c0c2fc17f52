// The GUI layer: one borderless window with numbered controls, canvases,
// images, fonts, timers, a tray icon and message boxes, reached through
// plain functions and small numbers. Only platform/ sees the toolkit. Tests
// drive it through gui_test_drive.h, which the programs do not link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/* Events */

enum class GuiEventKind : uint8_t {
    None,       // the wait ran out
    Control,    // a control: click, selection change, canvas pointer event
    Menu,       // a menu item or the keyboard shortcut
    Tray,       // a mouse action on the tray icon
    Timer,      // a window timer fell due
    LeftPress,  // left button went down somewhere on the window (after the control saw it)
    Remote,     // the desktop's media controls, a second start or the session's end (a GuiRemote)
    CloseRequest,  // the window system asks the window to close (Alt+F4, task bar)
};

// What a remote event asks for: calls of the desktop's media controls, the
// request of a second start of the player to show the running one, and the
// end of the session (a signal, see GuiEndSessionOnSignals).
enum GuiRemote : int {
    RemoteRaise = 1,
    RemoteQuit,
    RemotePlay,
    RemotePause,
    RemotePlayPause,
    RemoteStop,
    RemoteVolume,      // value: the volume asked for
    RemoteEndSession,  // logout, shutdown, the terminal closed or Ctrl+C
};

enum class GuiEventType : uint8_t {
    None,
    Click,             // push button
    SelectionChanged,  // drop-down list, changed by the user
    PointerEnter,      // canvas
    PointerLeave,
    PointerMove,
    LeftDown,
    LeftUp,
    Wheel,     // canvas: the mouse wheel turned over it; value: notches, away from the user > 0
    TrayLeft,  // tray icon: left button pressed
    TrayRight,
    TrayDouble,
};

struct GuiEvent {
    GuiEventKind kind = GuiEventKind::None;
    int number = 0;  // control, menu item, tray icon or timer number
    GuiEventType type = GuiEventType::None;
    int x = 0;  // pointer position inside the control (canvas events)
    int y = 0;
    double value = 0.0;  // RemoteVolume: 0.0..1.0 as the desktop sent it; Wheel: notches
};

inline bool operator==(const GuiEvent& a, const GuiEvent& b) {
    return a.kind == b.kind && a.number == b.number && a.type == b.type && a.x == b.x &&
           a.y == b.y && a.value == b.value;
}

/* Start and end */

// Creates the toolkit's application object; false when no display can be
// opened. Call once, before anything else of this layer.
bool GuiInit();
// Removes the tray icon, destroys the window and frees every image and font.
void GuiShutdown();

// Waits at most timeoutMs for the next event; returns kind None when the
// time ran out. The toolkit's own processing runs inside this wait.
GuiEvent WaitEvent(int timeoutMs);
// Queues an event that comes from outside the window (remote events). It
// is never merged with the one before it: each is a request of its own.
// GUI thread only (checked: another thread's call ends the program); other
// threads hand their events to the GUI thread first.
void GuiPostEvent(const GuiEvent& event);
// SIGTERM (logout, shutdown), SIGHUP (the terminal closed) and SIGINT
// (Ctrl+C) become RemoteEndSession events from now until GuiShutdown, so
// the program can end the way its own quit does. A signal the program was
// started with ignored stays ignored.
bool GuiEndSessionOnSignals();

/* Images and fonts, by number */

bool GuiDecodeImage(int image, const unsigned char* data, size_t size);
// Copies the box (x, y, w, h) of sheet into a new image numbered image.
bool GuiCutImage(int image, int sheet, int x, int y, int w, int h);
void GuiFreeImage(int image);
bool GuiImageExists(int image);
// face and size in points; pixels = points x vertical DPI / 72.
bool GuiLoadFont(int font, const std::string& face, int points);
void GuiFreeFont(int font);
int GuiFontPixelSize(int font);  // 0 when not loaded

/* The window */

int GuiScreenWidth();
int GuiScreenHeight();
// Creates the window hidden, at (x, y), without title bar or frame.
bool GuiOpenWindow(int window, int x, int y, int w, int h, const std::string& title);
// The program's icon for its windows and boxes, decoded from memory.
bool GuiSetProgramIcon(const unsigned char* data, size_t size);
void GuiSetWindowColour(uint32_t rgb);
// Showing also activates the window.
void GuiShowWindow(bool show);
// Visible and not minimised.
bool GuiWindowShown();
bool GuiWindowActive();
// Minimises the window (used in place of hiding when there is no tray).
void GuiMinimiseWindow();
void GuiSetStayOnTop(bool onTop);
bool GuiStayOnTop();
int GuiWindowX();
int GuiWindowY();
int GuiWindowWidth();
int GuiWindowHeight();
// Lets the window system move the window with the pointer; acts only when
// the last left press was on the window's free background and is still held.
void GuiStartWindowMove();
// From now on a left press on this canvas counts for GuiStartWindowMove as
// one on the free background: moved with the button held, it moves the
// window; released where it went down, it leaves the window where it is.
// The canvas gets the press; its release is the window system's.
void GuiDragWindowBy(int canvas);

/* Controls */

enum class GuiControlKind : uint8_t {
    None,
    Button,
    ImageButton,
    Label,
    ComboBox,
    Canvas,
    TextField
};

void GuiAddButton(int control, int x, int y, int w, int h, const std::string& text, bool flat);
void GuiAddImageButton(int control, int x, int y, int w, int h, int image);
void GuiAddLabel(int control, int x, int y, int w, int h, const std::string& text);
void GuiSetLabelColours(int control, uint32_t textRgb, uint32_t backgroundRgb);
void GuiAddComboBox(int control, int x, int y, int w, int h);
// A canvas is a 24-bit surface of its own size, white until drawn.
void GuiAddCanvas(int control, int x, int y, int w, int h);

GuiControlKind GuiControlType(int control);
bool GuiControlGeometry(int control, int* x, int* y, int* w, int* h);
void GuiSetText(int control, const std::string& text);
std::string GuiText(int control);
void GuiSetEnabled(int control, bool enabled);
bool GuiEnabled(int control);
int GuiControlImage(int control);  // image of an image button, -1 when none

// Drop-down lists. Index -1 = nothing selected; its text is empty.
void GuiComboClear(int control);
void GuiComboAdd(int control, const std::string& text);
void GuiComboSelect(int control, int index);
int GuiComboIndex(int control);
std::string GuiComboText(int control);
int GuiComboCount(int control);
std::string GuiComboItem(int control, int index);
void GuiComboSuspendRedraw(int control, bool suspend);
// While the window is active and no pop-up is open, Ctrl+F and F3 open
// this list's pop-up, ready to type.
//
// A list's pop-up is as wide as its widest item (within the screen's work
// area) and filters as it is typed into: the typed words, shown at its
// top, keep the items that contain every one of them (accents and case
// aside), the header item is left out, and Return or a click chooses the
// highlighted match as a click on it in the full list would. Keys typed
// into a pop-up are its own, never the window's shortcuts (Ctrl+C too).
void GuiComboFindKeys(int control);

enum class GuiCursor : uint8_t { Arrow, Hand };
void GuiSetCursor(int control, GuiCursor cursor);
GuiCursor GuiCursorOf(int control);

/* Single-line text field */

// A sunken single-line field with its text centred. The user may type in it;
// GuiSetText replaces whatever is there and GuiText reads it.
void GuiAddTextField(int control, int x, int y, int w, int h, const std::string& text);
void GuiSetTextFieldColours(int control, uint32_t textRgb, uint32_t backgroundRgb);

/* Drawing on a canvas: StartDrawing, any number of calls, StopDrawing */

bool GuiStartDrawing(int canvas);
void GuiStopDrawing();
void GuiFillBox(int x, int y, int w, int h, uint32_t rgb);
// Draws image scaled to w x h at (x, y).
void GuiDrawImage(int image, int x, int y, int w, int h);
void GuiSelectFont(int font);
int GuiTextWidth(const std::string& text);  // in the selected font; 0 for ""
// Draws the text with its top-left corner at (x, y), no background box.
void GuiDrawText(int x, int y, const std::string& text, uint32_t rgb);
// A pixel of a canvas's surface as 0xRRGGBB; 0 when out of range.
uint32_t GuiCanvasPixel(int canvas, int x, int y);

/* Timers, shortcut, tray, menu */

void GuiAddTimer(int timer, int milliseconds);
// The key (an upper-case letter, with Ctrl when withControl, no other
// modifier) raises the menu event while the window is active and none of
// its drop-down lists is open. Each key and Ctrl pair has one event.
void GuiAddShortcut(char key, int menuEvent, bool withControl = false);

/* Clipboard */

// Puts the text on the system's clipboard, in place of what it held.
void GuiSetClipboardText(const std::string& text);

/* Screen readers */

// The name a screen reader gives the control (an image button, a canvas).
// A canvas so named reads as a button, as a slider once it has a value.
void GuiSetAccessibleName(int control, const std::string& name);
// The value of a slider-like canvas, in percent (0..100), read as "N%".
void GuiSetAccessibleValue(int control, int percent);

bool GuiTrayAvailable();
bool GuiAddTrayIcon(int tray, int image, const std::string& tooltip);
bool GuiCreatePopupMenu(int menu);
void GuiAddMenuItem(int menu, int item, const std::string& text);
// Opens the menu with its top-left corner one pixel left of and above the
// pointer; choosing an item raises its menu event.
void GuiShowPopupMenu(int menu);

/* Modal message boxes */

enum class GuiAnswer : uint8_t { None, Ok, Yes, No };
enum class GuiButtons : uint8_t { Ok, YesNo };

// Blocks until the user answers. While it is open the window is disabled
// and, if it stays on top, lowered; timers that fall due are queued.
GuiAnswer GuiMessageBox(const std::string& title, const std::string& text, GuiButtons buttons);
