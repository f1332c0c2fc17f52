// The GUI layer's own types on the Windows API, shared by its files and by
// nothing else: gui.cpp (start, end, the event queue and the wait,
// images, fonts, the window procedures), gui_widgets.cpp (the window
// and its controls), gui_drawing.cpp (canvases and their drawing),
// gui_tray.cpp (timers, shortcut, tray and menu), gui_boxes.cpp
// (message boxes), gui_filter_popup.cpp (the drop-down lists' pop-ups)
// and gui_test_drive.cpp (the seams only tests link).
// The rest of the program sees gui.h alone.
//
// Who owns what: every window handle, bitmap, font, brush and icon is held
// in `Gui` and released by GuiShutdown; a control is a child window of the
// main window and goes with it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui.h"

namespace guiwin {

// Private window messages of the layer.
constexpr UINT WmTray = WM_APP + 1;         // the tray icon's mouse actions
constexpr UINT WmRaise = WM_APP + 3;        // a second start asks this one to show itself
constexpr UINT WmCanvasEnter = WM_APP + 4;  // the tests' pointer entering a canvas

std::wstring W(const std::string& utf8);
std::string U(const std::wstring& wide);

// An image: top-down 0xAARRGGBB pixels, not premultiplied.
struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
};

// One recorded drawing call of a canvas.
struct DrawOp {
    enum Kind : uint8_t { Fill, Picture, Text } kind;
    int x, y, w, h;
    uint32_t rgb;
    int item;  // image or font
    std::string text;
    bool operator==(const DrawOp&) const = default;
};

struct Control {
    GuiControlKind kind = GuiControlKind::None;
    HWND hwnd = nullptr;             // a child of the main window, destroyed with it
    int x = 0, y = 0, w = 0, h = 0;  // as created (a drop-down list's window is taller)
    int image = -1;                  // image buttons
    HBITMAP face = nullptr;          // image buttons: the image on the button colour
    uint32_t textRgb = 0, backRgb = 0;
    bool coloured = false;  // labels and text fields with colours of their own
    HBRUSH backBrush = nullptr;
    GuiCursor cursor = GuiCursor::Arrow;
    int paints = 0;

    // Canvases: a 32-bit top-down surface the drawing writes into.
    HDC surfaceDc = nullptr;
    HBITMAP surface = nullptr;
    HGDIOBJ oldSurface = nullptr;
    uint32_t* bits = nullptr;
    std::vector<uint32_t> shown;  // what was last put on the screen
    std::vector<DrawOp> lastOps;  // what the surface shows, when opsValid
    bool opsValid = false;
    bool held = false;    // the left button went down here and is not up yet
    bool inside = false;  // what the handlers were last told
};

struct GuiLayer {
    bool started = false;
    HINSTANCE instance = nullptr;
    DWORD thread = 0;         // the GUI thread
    HWND messages = nullptr;  // message-only window: timers, tray
    HWND window = nullptr;    // the main window
    int windowNumber = 0;
    HBRUSH windowBrush = nullptr;
    HICON programIcon = nullptr;
    HFONT controlFont = nullptr;  // the controls' small dialog font
    std::map<int, Image> images;
    std::map<int, HFONT> fonts;
    std::map<int, int> fontPixels;
    std::map<int, Control> controls;
    std::map<int, HMENU> menus;
    std::map<int, int> menuOf;  // menu item -> its menu
    char shortcutKey = 0;
    int shortcutEvent = 0;
    int findList = 0;  // the drop-down list whose pop-up Ctrl+F and F3 open
    bool onTop = false;

    // Tray
    bool trayAdded = false;
    int trayNumber = 0;
    HICON trayIcon = nullptr;
    std::wstring trayTip;
    UINT taskbarCreated = 0;  // the shell restarted: the icon is added again

    std::deque<GuiEvent> queue;

    // Drawing
    int drawing = -1;  // the canvas between GuiStartDrawing and GuiStopDrawing
    std::vector<DrawOp> ops;
    int font = -1;
    HDC measureDc = nullptr;
    std::map<std::pair<int, std::string>, int> widthCache;

    // Window move
    bool backgroundPressHeld = false;  // the last left press was on the free background

    // Boxes: the answer a test scripted, and what the last box showed
    GuiAnswer nextAnswer = GuiAnswer::None;
    int answerDelay = 0;
    std::string lastBoxText, lastBoxTitle;
    int boxCount = 0;
    bool shownDuringBox = false;

    int pretendTray = -1;  // -1: ask the desktop; 0 or 1: what a test pretends

    bool endSession = false;   // the session's end becomes RemoteEndSession
    bool mediaKeys = false;    // WM_APPCOMMAND becomes remote events
    double mediaVolume = 0.0;  // the player's volume as last published, 0.0..1.0

    // Window timers driven by the tests instead of the clock: each one's
    // period and the time gone by since it last fell due.
    bool manualTimers = false;
    std::map<int, std::pair<int, int>> manualClock;
    std::map<int, bool> timers;  // timers set on the message window
};

extern GuiLayer Gui;

// Adds an event; one identical to the event queued just before it is
// dropped, as the window system's own queue does with repeated timers.
void Push(const GuiEvent& e);
void PushControl(int number, GuiEventType type, int x = 0, int y = 0);
Control* Find(int number);
Control* ControlOfWindow(HWND hwnd);
Control* CanvasOf(int number);

// Handles one message taken from the queue: the shortcut first, then the
// window it is for. keyMods: the modifier keys as the key went down.
void HandleMessage(MSG& msg);
// The shortcut key, when msg is its press in the active main window.
bool TakeShortcut(const MSG& msg, bool control, bool shift, bool alt);
void PumpMessages();

// Window procedures (gui.cpp, gui_drawing.cpp).
LRESULT CALLBACK CanvasProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The menus' and tray's commands, shared by the main and message windows.
bool HandleCommonMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// An image as a 32-bit colour bitmap blended onto rgb.
HBITMAP FlatBitmap(const Image& image, uint32_t rgb);
HICON IconOf(const Image& image);
void DestroyCanvas(Control& c);
void ForgetDrawings();
void AdvanceManualClock(int milliseconds);
void RemoveTrayIcon();
void AddTrayIconAgain();
const wchar_t* WindowClassName();
const wchar_t* CanvasClassName();
// Without a stderr of its own, the program's stderr lines go to the
// debugger's output (diagnostics.cpp); false when left as it is.
bool ForwardDiagnostics();
// The layer's hidden window that a second start or another thread reaches.
HWND MessageWindow();

}  // namespace guiwin
