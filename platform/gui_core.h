// The GUI layer's toolkit-neutral half, written once for both back ends
// (linux/ on Qt, windows/ on the Windows API) and built into vv_gui with
// either: the event queue, the control registry, the drawing recorder and
// its cache, the tests' timer clock and what the tests script or read back.
// No toolkit type is seen here. A back end keeps its own state beside
// `Core`, hangs its own part on each control (`NativeControl`), and
// implements the few calls listed last ("What each back end provides").
// The rest of the program sees gui.h alone.
//
// Who owns what: `Core` holds every control's record, which owns the back
// end's part of it; GuiShutdown lets all of it go at once (EndCore) before
// the back end's own state, and `Seams` stays as it is across the restart.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui.h"

namespace guicore {

// One recorded drawing call of a canvas.
struct DrawOp {
    enum Kind : uint8_t { Fill, Image, Text } kind;
    int x, y, w, h;
    uint32_t rgb;
    int item;  // image or font
    std::string text;
    bool operator==(const DrawOp&) const = default;
};

// The back end's own part of a control: its widget or window and what the
// toolkit needs besides. Defined by each back end, freed by its
// FreeNativeControl.
struct NativeControl;
struct FreeNativeControl {
    void operator()(NativeControl* native) const;
};

// A control as every back end has it.
struct Control {
    GuiControlKind kind = GuiControlKind::None;
    int x = 0, y = 0, w = 0, h = 0;  // as created
    int image = -1;                  // image buttons: the image shown, -1 when none
    GuiCursor cursor = GuiCursor::Arrow;
    int paints = 0;  // how often it was painted on the screen

    // Canvases
    bool drawable = false;        // it has a surface to draw on
    std::vector<DrawOp> lastOps;  // what the surface shows, when opsValid
    bool opsValid = false;
    bool held = false;         // the left button went down here and is not up yet
    bool inside = false;       // what the handlers were last told of the pointer
    bool dragsWindow = false;  // GuiDragWindowBy: a press here may move the window
    int wheelUnits = 0;        // wheel units short of a whole notch, kept for the next turn

    // Screen readers
    std::string accessibleName;
    int accessiblePercent = -1;  // a slider's value; -1: none

    std::unique_ptr<NativeControl, FreeNativeControl> native;  // never null once added
};

// The layer's neutral state while it runs: GuiShutdown starts it afresh.
struct GuiCore {
    std::deque<GuiEvent> queue;
    std::map<int, Control> controls;
    int windowNumber = 0;
    int trayNumber = 0;
    struct Shortcut {
        char key;
        bool control;  // with Ctrl
        int event;     // the menu event it raises
    };
    std::vector<Shortcut> shortcuts;
    int findList = 0;  // the list whose pop-up Ctrl+F and F3 open (GuiComboFindKeys)
    bool backgroundPressHeld = false;  // the last left press was on the free background
                                       // (or on a GuiDragWindowBy canvas)

    // Drawing
    int drawing = -1;         // the canvas between GuiStartDrawing and GuiStopDrawing
    std::vector<DrawOp> ops;  // recorded since GuiStartDrawing
    int font = -1;            // selected by GuiSelectFont
    std::map<std::pair<int, std::string>, int> widthCache;

    // Boxes: the answer a test scripted for the next box, and how many were shown
    GuiAnswer nextAnswer = GuiAnswer::None;
    int boxCount = 0;

    // The tests' timer clock: each window timer's period and the time gone
    // by since it last fell due (when Seams.manualTimers).
    std::map<int, std::pair<int, int>> manualClock;
};

// What tests set up or read back around a run of the layer: it stays as it
// is across GuiShutdown.
struct GuiTestSeams {
    int answerDelay = 0;  // ms before the scripted answer is given
    std::string lastBoxText, lastBoxTitle;
    bool shownDuringBox = false;
    int pretendTray = -1;       // -1: ask the desktop; 0 or 1: what a test pretends
    bool manualTimers = false;  // window timers driven by the tests instead of the clock
    int moveRequests = 0;       // presses handed to the window system to move the window
};

extern GuiCore Core;
extern GuiTestSeams Seams;

/* The event queue */

// Adds an event; one identical to the event queued just before it is
// dropped, as the window system's own queue does with repeated timers.
void Push(const GuiEvent& e);
void PushControl(int number, GuiEventType type, int x = 0, int y = 0);
// Queues an event from outside the window (GuiPostEvent), never merged.
// onGuiThread false ends the program: see gui_core.cpp.
void PostFromGuiThread(const GuiEvent& event, bool onGuiThread);
// A remote event (GuiPostEvent) of what, with its value.
void PostRemote(GuiRemote what, double value = 0.0);
// The wheel turned over the canvas by units (120 a notch, away from the
// user > 0): whole notches are queued, what is short of one is kept for
// the next turn. Turns that come before the loop takes the last one add up
// in it, so that none is lost to the merging of identical events.
void PushWheel(int number, Control& canvas, int units, int x, int y);
// The oldest queued event, taken off the queue; kind None when there is none.
GuiEvent TakeEvent();

/* Controls */

Control* Find(int number);
Control* CanvasOf(int number);
// Records the control numbered so afresh (what had the number goes, with
// its native part) and hands it native.
Control& AddControl(int number, GuiControlKind kind, int x, int y, int w, int h,
                    NativeControl* native);
// Tells the handlers that the pointer entered or left a canvas, once per change.
void TellPointer(int number, Control& canvas, bool inside, int x = 0, int y = 0);
// The window system took the held press to move the window: it is used
// up, and no canvas holds it any more (its release goes to the system).
void PressTakenForMove();

/* Shortcuts */

// The menu event of the key with or without Ctrl; 0 when there is none.
int ShortcutEvent(char key, bool control);

/* Drawing */

// An image or font changed: every canvas paints its next recording, every
// text is measured again.
void ForgetDrawings();

/* Timers and boxes */

// With the tests' clock on, takes the window timer onto it (true); false
// leaves it to the back end's real timer.
bool TimerOnTestClock(int timer, int milliseconds);
// Moves the tests' timer clock on, queueing what falls due.
void AdvanceManualClock(int milliseconds);
// A message box is shown: what the tests read back about it.
void NoteBox(const std::string& title, const std::string& text);
// The answer a test scripted for this box (None: the user answers); it
// serves one box.
GuiAnswer TakeScriptedAnswer();

/* Start and end */

// Ends a drawing still open and lets every control and the rest of `Core`
// go; the back end then ends its own state, and clears Core.queue of what
// its teardown said.
void EndCore();

/* What each back end provides */

// Paints ops onto the canvas's surface and puts it on the screen when its
// pixels changed (GuiStopDrawing).
void PaintCanvas(Control& canvas, const std::vector<DrawOp>& ops);
// The width of text in the font numbered so (the controls' font when there
// is none); -1 when nothing can be measured yet.
int MeasureText(int font, const std::string& text);
// The control's accessible name or value changed: the platform's
// accessibility layer gets it and is told.
void AccessibleChanged(Control& c, bool valueChanged);

// The drop-down lists' pop-ups (gui_filter_popup.cpp), as the layer and its
// tests read them: whether the pop-up of the list numbered control is open
// (any list's: 0); while it is, its filter line ("" while none is shown),
// its rows' texts, its highlighted row (-1: none) and its place on the
// screen (false when it is not open); and a left click on one of its rows.
bool FilterPopupOpen(int control = 0);
std::string FilterPopupLine(int control);
std::vector<std::string> FilterPopupRows(int control);
int FilterPopupHighlighted(int control);
bool FilterPopupGeometry(int control, int* x, int* y, int* w, int* h);
void FilterPopupClickRow(int control, int row);

}  // namespace guicore
