// The GUI layer's toolkit-neutral half (gui_core.h): the event queue, the
// control registry, the drawing recorder with its cache, the keyboard
// shortcuts' settings (the window's keys, the list Ctrl+F and F3 open), and
// the tests' timer clock and scripted answers.
#include "platform/gui_core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace guicore {

GuiCore Core;
GuiTestSeams Seams;

/* The event queue */

void Push(const GuiEvent& e) {
    if (!Core.queue.empty() && Core.queue.back() == e)
        return;
    Core.queue.push_back(e);
}

void PushControl(int number, GuiEventType type, int x, int y) {
    Push({GuiEventKind::Control, number, type, x, y});
}

// The queue has no lock because only the GUI thread ever touches it: each
// back end turns the session's end, the desktop's media controls and a
// second start into calls on the GUI thread. A call from another thread
// would corrupt the queue at some later moment, so it stops the program
// here instead.
void PostFromGuiThread(const GuiEvent& event, bool onGuiThread) {
    if (!onGuiThread) {
        std::fprintf(stderr, "GuiPostEvent called off the GUI thread\n");
        std::abort();
    }
    Core.queue.push_back(event);
}

void PostRemote(GuiRemote what, double value) {
    GuiEvent e;
    e.kind = GuiEventKind::Remote;
    e.number = what;
    e.value = value;
    GuiPostEvent(e);
}

void PushWheel(int number, Control& canvas, int units, int x, int y) {
    canvas.wheelUnits += units;
    const int notches = canvas.wheelUnits / 120;
    if (notches == 0)
        return;
    canvas.wheelUnits -= notches * 120;
    if (!Core.queue.empty()) {
        GuiEvent& last = Core.queue.back();
        if (last.kind == GuiEventKind::Control && last.number == number &&
            last.type == GuiEventType::Wheel) {
            last.value += notches;
            return;
        }
    }
    GuiEvent e{GuiEventKind::Control, number, GuiEventType::Wheel, x, y};
    e.value = notches;
    Core.queue.push_back(e);
}

GuiEvent TakeEvent() {
    if (Core.queue.empty())
        return {};
    GuiEvent e = Core.queue.front();
    Core.queue.pop_front();
    return e;
}

/* Controls */

Control* Find(int number) {
    auto it = Core.controls.find(number);
    return it == Core.controls.end() ? nullptr : &it->second;
}

Control* CanvasOf(int number) {
    Control* c = Find(number);
    return c && c->kind == GuiControlKind::Canvas ? c : nullptr;
}

Control& AddControl(int number, GuiControlKind kind, int x, int y, int w, int h,
                    NativeControl* native) {
    Control& c = Core.controls[number];
    c = Control{};
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.native.reset(native);
    return c;
}

void TellPointer(int number, Control& canvas, bool inside, int x, int y) {
    if (inside == canvas.inside)
        return;
    canvas.inside = inside;
    PushControl(number, inside ? GuiEventType::PointerEnter : GuiEventType::PointerLeave, x, y);
}

void PressTakenForMove() {
    Core.backgroundPressHeld = false;
    for (auto& [n, c] : Core.controls)
        c.held = false;
}

/* Shortcuts */

int ShortcutEvent(char key, bool control) {
    for (const GuiCore::Shortcut& s : Core.shortcuts)
        if (s.key == key && s.control == control)
            return s.event;
    return 0;
}

/* Drawing */

void ForgetDrawings() {
    for (auto& [n, c] : Core.controls)
        if (c.kind == GuiControlKind::Canvas)
            c.opsValid = false;
    Core.widthCache.clear();
}

/* Timers and boxes */

bool TimerOnTestClock(int timer, int milliseconds) {
    if (!Seams.manualTimers)
        return false;
    Core.manualClock[timer] = {milliseconds, 0};
    return true;
}

void AdvanceManualClock(int milliseconds) {
    // Timers fall due in the order of their times; each one's event is
    // queued as the clock would have queued it.
    while (milliseconds > 0 && !Core.manualClock.empty()) {
        int step = milliseconds;
        for (auto& [n, t] : Core.manualClock)
            step = std::min(step, t.first - t.second);
        step = std::max(step, 0);
        milliseconds -= step;
        for (auto& [n, t] : Core.manualClock)
            t.second += step;
        // Equal times: the order the timers were numbered in.
        for (auto& [n, t] : Core.manualClock) {
            if (t.second >= t.first) {
                t.second = 0;
                Push({GuiEventKind::Timer, n, GuiEventType::None});
            }
        }
    }
}

void NoteBox(const std::string& title, const std::string& text) {
    Seams.lastBoxText = text;
    Seams.lastBoxTitle = title;
    Core.boxCount++;
    Seams.shownDuringBox = GuiWindowShown();
}

GuiAnswer TakeScriptedAnswer() {
    return std::exchange(Core.nextAnswer, GuiAnswer::None);
}

/* Start and end */

void EndCore() {
    if (Core.drawing >= 0)
        GuiStopDrawing();
    // Every control goes with its native part, while the back end's window
    // is still there; what they say meanwhile reaches the fresh queue.
    GuiCore ending = std::move(Core);
    Core = GuiCore{};
}

}  // namespace guicore

using namespace guicore;

/* Controls */

GuiControlKind GuiControlType(int control) {
    Control* c = Find(control);
    return c ? c->kind : GuiControlKind::None;
}

int GuiControlImage(int control) {
    Control* c = Find(control);
    return c ? c->image : -1;
}

GuiCursor GuiCursorOf(int control) {
    Control* c = Find(control);
    return c ? c->cursor : GuiCursor::Arrow;
}

/* Drawing: recorded between GuiStartDrawing and GuiStopDrawing, then painted
   in one go. A recording that opens by filling the whole canvas and equals
   the previous one would paint the same pixels again, so it is skipped: the
   display panel is redrawn 33 times a second, mostly with the same line. */

bool GuiStartDrawing(int canvas) {
    if (Core.drawing >= 0)
        GuiStopDrawing();
    Control* c = CanvasOf(canvas);
    if (!c || !c->drawable)
        return false;
    Core.drawing = canvas;
    Core.ops.clear();
    return true;
}

void GuiStopDrawing() {
    Control* c = Core.drawing >= 0 ? CanvasOf(Core.drawing) : nullptr;
    Core.drawing = -1;
    if (!c || !c->drawable)
        return;
    const DrawOp* first = Core.ops.empty() ? nullptr : &Core.ops.front();
    bool opaqueStart = first && first->kind == DrawOp::Fill && first->x <= 0 && first->y <= 0 &&
                       first->x + first->w >= c->w && first->y + first->h >= c->h;
    if (opaqueStart && c->opsValid && c->lastOps == Core.ops)
        return;
    PaintCanvas(*c, Core.ops);
    c->lastOps = Core.ops;
    c->opsValid = opaqueStart;
}

void GuiFillBox(int x, int y, int w, int h, uint32_t rgb) {
    if (Core.drawing >= 0)
        Core.ops.push_back({DrawOp::Fill, x, y, w, h, rgb, 0, {}});
}

void GuiDrawImage(int image, int x, int y, int w, int h) {
    if (Core.drawing >= 0)
        Core.ops.push_back({DrawOp::Image, x, y, w, h, 0, image, {}});
}

void GuiSelectFont(int font) {
    Core.font = font;
}

int GuiTextWidth(const std::string& text) {
    if (text.empty())
        return 0;
    auto key = std::make_pair(Core.font, text);
    auto it = Core.widthCache.find(key);
    if (it != Core.widthCache.end())
        return it->second;
    int width = MeasureText(Core.font, text);
    if (width < 0)
        return 0;
    if (Core.widthCache.size() > 64)
        Core.widthCache.clear();
    Core.widthCache.emplace(key, width);
    return width;
}

void GuiDrawText(int x, int y, const std::string& text, uint32_t rgb) {
    if (Core.drawing >= 0 && !text.empty())
        Core.ops.push_back({DrawOp::Text, x, y, 0, 0, rgb, Core.font, text});
}

/* Shortcuts */

void GuiAddShortcut(char key, int menuEvent, bool withControl) {
    for (GuiCore::Shortcut& s : Core.shortcuts) {
        if (s.key == key && s.control == withControl) {
            s.event = menuEvent;
            return;
        }
    }
    Core.shortcuts.push_back({key, withControl, menuEvent});
}

/* Window moves and screen readers: what both back ends keep alike */

void GuiDragWindowBy(int canvas) {
    if (Control* c = CanvasOf(canvas))
        c->dragsWindow = true;
}

void GuiSetAccessibleName(int control, const std::string& name) {
    Control* c = Find(control);
    if (!c || c->accessibleName == name)
        return;
    c->accessibleName = name;
    AccessibleChanged(*c, false);
}

void GuiSetAccessibleValue(int control, int percent) {
    Control* c = CanvasOf(control);
    percent = std::clamp(percent, 0, 100);
    if (!c || c->accessiblePercent == percent)
        return;
    c->accessiblePercent = percent;
    AccessibleChanged(*c, true);
}

void GuiComboFindKeys(int control) {
    Core.findList = control;
}
