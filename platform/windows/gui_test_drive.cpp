// Test drive of the GUI layer on the Windows API: synthetic input on the
// real controls (gui_test_drive.h; the seams both back ends share are in
// platform/gui_test_drive.cpp). Input is sent to the real controls as the
// window system's own messages, so it takes the same way as the user's.
#include "platform/gui_test_drive.h"

#include "platform/windows/gui_filter_popup.h"
#include "platform/windows/gui_internal.h"
// After windows.h, which it needs.
#include <oleacc.h>

using namespace guiwin;

/* Synthetic user input */

void GuiClickControl(int control) {
    Control* c = Find(control);
    if (!c || (c->kind != GuiControlKind::Button && c->kind != GuiControlKind::ImageButton))
        return;
    // What a click does to a push button: nothing while it is disabled,
    // else its notification to the window.
    if (IsWindowEnabled(c->native->hwnd) && Gui.window)
        SendMessageW(Gui.window, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                     reinterpret_cast<LPARAM>(c->native->hwnd));
}

void GuiPickComboItem(int control, int index) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::ComboBox || !Gui.window)
        return;
    SetFocus(c->native->hwnd);
    SendMessageW(c->native->hwnd, CB_SETCURSEL, WPARAM(index), 0);
    // The list tells its window as it does when the user picks an item.
    SendMessageW(Gui.window, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(c->native->hwnd));
}

void GuiPointer(int control, GuiEventType type, int x, int y) {
    Control* c = CanvasOf(control);
    if (!c)
        return;
    LPARAM at = MAKELPARAM(x, y);
    switch (type) {
        case GuiEventType::PointerEnter:
            SendMessageW(c->native->hwnd, WmCanvasEnter, 0, at);
            break;
        case GuiEventType::PointerLeave:
            SendMessageW(c->native->hwnd, WM_MOUSELEAVE, 0, 0);
            break;
        case GuiEventType::PointerMove:
            // A move with the button held, as after a press on the canvas.
            SendMessageW(c->native->hwnd, WM_MOUSEMOVE, c->held ? MK_LBUTTON : 0, at);
            break;
        case GuiEventType::LeftDown:
            SendMessageW(c->native->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
            break;
        case GuiEventType::LeftUp:
            SendMessageW(c->native->hwnd, WM_LBUTTONUP, 0, at);
            break;
        default:
            break;
    }
}

void GuiWheel(int control, int units, int x, int y) {
    Control* c = CanvasOf(control);
    if (!c)
        return;
    POINT at{x, y};
    ClientToScreen(c->native->hwnd, &at);
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = WM_MOUSEWHEEL;
    msg.wParam = MAKEWPARAM(0, WORD(short(units)));
    msg.lParam = MAKELPARAM(WORD(short(at.x)), WORD(short(at.y)));
    // The canvas is the window under the pointer, whatever else the
    // virtual screen shows there.
    TakeWheel(msg, c->native->hwnd);
}

void GuiPressKey(char key, bool control, bool shift) {
    if (!Gui.started)
        return;
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    if (!target)
        target = Gui.window;
    if (!target)
        return;
    MSG msg{};
    msg.hwnd = target;
    msg.message = WM_KEYDOWN;
    msg.wParam = WPARAM(static_cast<unsigned char>(key));
    msg.lParam = 1;
    // As the message loop hands it on: an open pop-up first, then the shortcut.
    const bool popup = FilterPopupOpen();
    if (FilterPopupTakes(msg, control, shift, false) || TakeShortcut(msg, control, shift, false)) {
        // The character the key types, which TranslateMessage queued.
        if (popup)
            PumpMessages();
        return;
    }
    SendMessageW(target, WM_KEYDOWN, msg.wParam, msg.lParam);
    SendMessageW(target, WM_KEYUP, msg.wParam, LPARAM(1) | (LPARAM(3) << 30));
}

namespace {

HWND KeyTarget() {
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    return target ? target : Gui.window;
}

}  // namespace

void GuiPressNamedKey(GuiKey key) {
    static const WPARAM keys[] = {VK_RETURN, VK_ESCAPE, VK_BACK, VK_UP,  VK_DOWN,
                                  VK_PRIOR,  VK_NEXT,   VK_HOME, VK_END, VK_F3};
    HWND target = KeyTarget();
    if (!Gui.started || !target)
        return;
    MSG msg{};
    msg.hwnd = target;
    msg.message = WM_KEYDOWN;
    msg.wParam = keys[int(key)];
    msg.lParam = 1;
    if (FilterPopupTakes(msg, false, false, false))
        return;
    SendMessageW(target, WM_KEYDOWN, msg.wParam, msg.lParam);
    SendMessageW(target, WM_KEYUP, msg.wParam, LPARAM(1) | (LPARAM(3) << 30));
}

void GuiTypeText(const std::string& text) {
    HWND target = KeyTarget();
    if (!Gui.started || !target)
        return;
    for (wchar_t c : W(text)) {
        MSG msg{};
        msg.hwnd = target;
        msg.message = WM_CHAR;
        msg.wParam = WPARAM(c);
        msg.lParam = 1;
        if (!FilterPopupTakes(msg, false, false, false))
            SendMessageW(target, WM_CHAR, msg.wParam, msg.lParam);
    }
}

void GuiOpenComboPopup(int control) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return;
    SetFocus(c->native->hwnd);
    // As a click on its box: the press opens it.
    SendMessageW(c->native->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(c->native->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

bool GuiComboScreenBox(int control, int* x, int* y, int* w, int* h) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return false;
    RECT r{};
    GetWindowRect(c->native->hwnd, &r);
    *x = r.left;
    *y = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return true;
}

void GuiComboWorkArea(int control, int* x, int* y, int* w, int* h) {
    RECT r{};
    FilterComboWorkArea(control, &r);
    *x = r.left;
    *y = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
}

int GuiComboTextWidth(int control, const std::string& text) {
    return FilterComboTextWidth(control, text);
}

void GuiPressBackground(int x, int y) {
    if (!Gui.window)
        return;
    SendMessageW(Gui.window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(Gui.window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void GuiTrayActivate(GuiEventType type) {
    if (!Gui.tray)
        return;
    UINT action = type == GuiEventType::TrayLeft    ? WM_LBUTTONDOWN
                  : type == GuiEventType::TrayRight ? WM_RBUTTONDOWN
                                                    : WM_LBUTTONDBLCLK;
    SendMessageW(MessageWindow(), WmTray, WPARAM(Core.trayNumber), LPARAM(action));
}

void GuiChooseMenuItem(int item) {
    if (!Gui.menuOf.count(item))
        return;
    // A chosen item reaches the menu's owner as a command.
    SendMessageW(Gui.window ? Gui.window.Get() : MessageWindow(), WM_COMMAND, MAKEWPARAM(item, 0),
                 0);
}

void GuiRequestClose() {
    if (Gui.window)
        SendMessageW(Gui.window, WM_CLOSE, 0, 0);
}

void GuiProcessPending() {
    if (Gui.started)
        PumpMessages();
}

/* What other programs get */

std::string GuiClipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = U(wide);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

namespace {

// The control's accessible object as a screen reader gets it, asked one
// question about itself.
std::string AccessibleText(int control, bool value) {
    Control* c = Find(control);
    if (!c || !c->native->hwnd)
        return {};
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(c->native->hwnd, DWORD(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        !object)
        return {};
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    HRESULT hr = value ? object->get_accValue(self, &text) : object->get_accName(self, &text);
    std::string out = SUCCEEDED(hr) && text ? U(std::wstring(text, SysStringLen(text))) : "";
    SysFreeString(text);
    object->Release();
    return out;
}

}  // namespace

std::string GuiAccessibleName(int control) {
    return AccessibleText(control, false);
}

std::string GuiAccessibleValue(int control) {
    return AccessibleText(control, true);
}
