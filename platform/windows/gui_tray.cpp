// The GUI layer's window timers, keyboard shortcut, tray icon and pop-up
// menu on the Windows API.

#include <algorithm>

#include "platform/gui.h"
#include "platform/windows/gui_internal.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace guiwin {

void AdvanceManualClock(int milliseconds) {
    // Timers fall due in the order of their times; each one's event is
    // queued as the clock would have queued it.
    while (milliseconds > 0 && !Gui.manualClock.empty()) {
        int step = milliseconds;
        for (auto& [n, t] : Gui.manualClock)
            step = std::min(step, t.first - t.second);
        step = std::max(step, 0);
        milliseconds -= step;
        for (auto& [n, t] : Gui.manualClock)
            t.second += step;
        // Equal times: the order the timers were numbered in.
        for (auto& [n, t] : Gui.manualClock) {
            if (t.second >= t.first) {
                t.second = 0;
                Push({GuiEventKind::Timer, n, GuiEventType::None});
            }
        }
    }
}

namespace {

NOTIFYICONDATAW TrayData() {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = Gui.messages;
    d.uID = UINT(Gui.trayNumber);
    return d;
}

bool AddTray() {
    NOTIFYICONDATAW d = TrayData();
    d.uFlags = NIF_MESSAGE | NIF_TIP | (Gui.trayIcon ? NIF_ICON : 0);
    d.uCallbackMessage = WmTray;
    d.hIcon = Gui.trayIcon;
    // The tray shows at most 63 characters (the field holds 128).
    std::wstring tip = Gui.trayTip.substr(0, 63);
    std::copy(tip.begin(), tip.end(), d.szTip);
    return Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
}

}  // namespace

void RemoveTrayIcon() {
    if (Gui.trayAdded) {
        NOTIFYICONDATAW d = TrayData();
        Shell_NotifyIconW(NIM_DELETE, &d);
    }
    Gui.trayAdded = false;
    if (Gui.trayIcon)
        DestroyIcon(Gui.trayIcon);
    Gui.trayIcon = nullptr;
}

void AddTrayIconAgain() {
    if (Gui.trayAdded)
        AddTray();
}

}  // namespace guiwin

using namespace guiwin;

void GuiAddTimer(int timer, int milliseconds) {
    if (!Gui.started)
        return;
    if (Gui.manualTimers) {
        Gui.manualClock[timer] = {milliseconds, 0};
        return;
    }
    // The same number again replaces the timer.
    SetTimer(Gui.messages, UINT_PTR(timer), UINT(std::max(milliseconds, 1)), nullptr);
    Gui.timers[timer] = true;
}

void GuiAddShortcut(char key, int menuEvent) {
    Gui.shortcutKey = key;
    Gui.shortcutEvent = menuEvent;
}

bool GuiTrayAvailable() {
    if (Gui.pretendTray >= 0)
        return Gui.pretendTray != 0;
    // Windows always has a notification area; wine shows a tray window of
    // its own where the desktop has none.
    return Gui.started;
}

bool GuiAddTrayIcon(int tray, int image, const std::string& tooltip) {
    if (!Gui.started)
        return false;
    RemoveTrayIcon();  // one icon at a time
    Gui.trayNumber = tray;
    auto it = Gui.images.find(image);
    if (it != Gui.images.end())
        Gui.trayIcon = IconOf(it->second);
    Gui.trayTip = W(tooltip);
    Gui.trayAdded = AddTray();
    return Gui.trayAdded;
}

bool GuiCreatePopupMenu(int menu) {
    if (!Gui.started)
        return false;
    auto it = Gui.menus.find(menu);
    if (it != Gui.menus.end())
        DestroyMenu(it->second);
    HMENU m = CreatePopupMenu();
    if (!m) {
        Gui.menus.erase(menu);
        return false;
    }
    Gui.menus[menu] = m;
    return true;
}

void GuiAddMenuItem(int menu, int item, const std::string& text) {
    auto it = Gui.menus.find(menu);
    if (it == Gui.menus.end())
        return;
    // The item's number is its command: choosing it sends WM_COMMAND.
    if (AppendMenuW(it->second, MF_STRING, UINT_PTR(item), W(text).c_str()))
        Gui.menuOf[item] = menu;
}

void GuiShowPopupMenu(int menu) {
    auto it = Gui.menus.find(menu);
    if (it == Gui.menus.end() || GetMenuItemCount(it->second) <= 0)
        return;
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its owner is
    // the foreground window; the choice arrives as WM_COMMAND.
    HWND owner = Gui.window ? Gui.window : Gui.messages;
    SetForegroundWindow(owner);
    TrackPopupMenu(it->second, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x - 1, at.y - 1, 0,
                   owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
}
