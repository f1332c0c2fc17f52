// The GUI layer's own types on the Windows API, shared by its files and by
// nothing else: gui.cpp (start, end, the wait, images, fonts, the window
// procedures), gui_widgets.cpp (the window and its controls),
// gui_drawing.cpp (canvases and their painting), gui_tray.cpp (timers,
// tray and menu), gui_boxes.cpp (message boxes), gui_filter_popup.cpp
// (the drop-down lists' pop-ups) and gui_test_drive.cpp (the seams only
// tests link). What is not the Windows API's (the event queue, the
// control registry, the drawing recorder, the tests' clock) is the
// core's, gui_core.h. The rest of the program sees gui.h alone.
//
// Who owns what: every window, bitmap, font, brush, icon, menu, timer and
// device context is held by a small owner (owned_handle.h and below), in
// `Gui` or in a control's NativeControl; a control's own window is a child
// of the main window and goes with it. Nothing is freed by hand:
// GuiShutdown lets the core and then the whole of `Gui` go at once, and its
// members end in the reverse of their declaration order, so each owner is
// declared before what depends on it (the message window before the timers
// and the tray icon set on it, the program icon and the fonts before the
// window that shows them).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui.h"
#include "platform/gui_core.h"
#include "platform/list_filter.h"
#include "platform/windows/owned_handle.h"

namespace guiwin {

using namespace guicore;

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

// A window timer, set on a window: killed when this goes.
struct TimerOwner {
    HWND window = nullptr;
    UINT_PTR id = 0;

    TimerOwner(HWND owner, UINT_PTR number) : window(owner), id(number) {}
    ~TimerOwner() {
        if (window)
            KillTimer(window, id);
    }
    TimerOwner(const TimerOwner&) = delete;
    TimerOwner& operator=(const TimerOwner&) = delete;
};

// The icon in the notification area, as added there: taken out when this
// goes (gui_tray.cpp).
struct TrayEntry {
    HWND window = nullptr;  // the window its messages go to; none: not added
    UINT id = 0;

    TrayEntry() = default;
    TrayEntry(HWND owner, UINT number) : window(owner), id(number) {}
    ~TrayEntry();
    TrayEntry(const TrayEntry&) = delete;
    TrayEntry& operator=(const TrayEntry&) = delete;
    TrayEntry(TrayEntry&& other) noexcept
        : window(std::exchange(other.window, nullptr)), id(other.id) {}
    TrayEntry& operator=(TrayEntry&& other) noexcept;
    explicit operator bool() const { return window != nullptr; }
};

// The GUI thread's COM apartment (single-threaded, as a window's thread
// has it): screen readers reach the canvases' accessible objects through
// it. Ended when this goes, if this started it.
struct ComApartment {
    bool started = false;

    ComApartment() = default;
    ~ComApartment() {
        if (started)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ComApartment(ComApartment&& other) noexcept : started(std::exchange(other.started, false)) {}
    ComApartment& operator=(ComApartment&& other) noexcept {
        if (this != &other) {
            if (started)
                CoUninitialize();
            started = std::exchange(other.started, false);
        }
        return *this;
    }
};

// A canvas's 32-bit top-down surface, which the drawing writes into: a
// bitmap selected into a memory device context of its own. The context
// gets back what it held before it goes, then the bitmap goes.
struct CanvasSurface {
    BitmapOwner bitmap;
    MemoryDcOwner dc;
    HGDIOBJ old = nullptr;  // what dc held before the bitmap
    uint32_t* bits = nullptr;

    CanvasSurface() = default;
    ~CanvasSurface() {
        if (dc && old)
            SelectObject(dc, old);
    }
    CanvasSurface(const CanvasSurface&) = delete;
    CanvasSurface& operator=(const CanvasSurface&) = delete;
};

// A drop-down list's pop-up of ours, which opens in place of the list box
// the list would drop, and the list's items kept as UTF-8 for the filter
// and the pop-up (gui_filter_popup.cpp).
struct ListPopup {
    HWND box = nullptr;         // the list's window (the control's hwnd)
    WNDPROC boxProc = nullptr;  // the list's own window procedure
    WindowOwner popup;          // made at the first open, owned by the main window
    ListItems items;            // every item, also those not yet in the list
    int announced = 0;          // items the list holds already
    bool suspended = false;
    ListFilter filter;
    int widest = -1;  // the widest item in the list's font, -1: not measured
    int top = 0;      // first row in view
    int visible = 1;  // rows in view
    int rowHeight = 16;
    wchar_t highSurrogate = 0;

    ListPopup() = default;
    ListPopup(const ListPopup&) = delete;
    ListPopup& operator=(const ListPopup&) = delete;
    // The list's window goes with the main window, after this record: its
    // own procedure is put back first, so that it sees its destruction and
    // frees what it holds.
    ~ListPopup() {
        if (box && boxProc && IsWindow(box))
            SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(boxProc));
    }
};

}  // namespace guiwin

// The Windows part of a control.
struct guicore::NativeControl {
    HWND hwnd = nullptr;  // a child of the main window, destroyed with it
    BitmapOwner face;     // image buttons: the image on the button colour
    uint32_t textRgb = 0, backRgb = 0;
    bool coloured = false;  // labels and text fields with colours of their own
    BrushOwner backBrush;
    guiwin::CanvasSurface surface;  // canvases
    std::vector<uint32_t> shown;    // canvases: what was last put on the screen
    guiwin::ListPopup list;         // drop-down lists
};

namespace guiwin {

struct GuiLayer {
    // Owners, in the order that makes each outlive what it holds
    ComApartment com;  // ended last
    bool started = false;
    HINSTANCE instance = nullptr;
    DWORD thread = 0;      // the GUI thread
    WindowOwner messages;  // message-only window: timers, tray
    IconOwner programIcon;
    MemoryDcOwner measureDc;  // measures texts
    FontOwner controlFont;    // the controls' small dialog font
    std::map<int, Image> images;
    std::map<int, FontOwner> fonts;
    std::map<int, int> fontPixels;
    BrushOwner windowBrush;
    WindowOwner window;  // the main window, with every control's window
    std::map<int, MenuOwner> menus;
    std::map<int, int> menuOf;         // menu item -> its menu
    std::map<int, TimerOwner> timers;  // timers set on the message window
    bool onTop = false;
    int openList = 0;             // the drop-down list whose pop-up is open, 0: none
    bool listPopupClass = false;  // the pop-ups' window class is registered

    // Tray
    IconOwner trayIcon;
    std::wstring trayTip;
    TrayEntry tray;           // the icon as added
    UINT taskbarCreated = 0;  // the shell restarted: the icon is added again

    bool endSession = false;   // the session's end becomes RemoteEndSession
    bool mediaKeys = false;    // WM_APPCOMMAND becomes remote events
    double mediaVolume = 0.0;  // the player's volume as last published, 0.0..1.0
};

extern GuiLayer Gui;

// The control whose window hwnd is, and its number (-1 when none).
Control* ControlOfWindow(HWND hwnd);
int NumberOfWindow(HWND hwnd);

// Handles one message taken from the queue: the shortcut first, then the
// window it is for. keyMods: the modifier keys as the key went down.
void HandleMessage(MSG& msg);
// A shortcut key, when msg is its press in the active main window.
bool TakeShortcut(const MSG& msg, bool control, bool shift, bool alt);
// The wheel's turn in msg, when under (the window below the pointer) is
// one of the canvases: the wheel turns what is under the pointer, not what
// has the keyboard focus (a drop-down list would change its choice).
bool TakeWheel(const MSG& msg, HWND under);
void PumpMessages();

// Window procedures (gui.cpp, gui_drawing.cpp).
LRESULT CALLBACK CanvasProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The menus' and tray's commands, shared by the main and message windows.
bool HandleCommonMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// WM_GETOBJECT of a canvas that has a name or a value: its accessible
// object for a screen reader (gui_access.cpp); 0 leaves it to the system.
LRESULT CanvasAccessibleObject(HWND hwnd, int number, WPARAM wp, LPARAM lp);
// An image as a 32-bit colour bitmap blended onto rgb.
HBITMAP FlatBitmap(const Image& image, uint32_t rgb);
HICON IconOf(const Image& image);
void AddTrayIconAgain();
const wchar_t* WindowClassName();
const wchar_t* CanvasClassName();
// Without a stderr of its own, the program's stderr lines go to the
// debugger's output (diagnostics.cpp); false when left as it is.
bool ForwardDiagnostics();
// The layer's hidden window that a second start or another thread reaches.
HWND MessageWindow();

}  // namespace guiwin
