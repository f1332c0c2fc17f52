// The GUI layer's window timers, keyboard shortcut, tray icon and pop-up
// menu on the Windows API.

#include <algorithm>

#include "platform/gui.h"
#include "platform/windows/gui_internal.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace guiwin {

namespace {

NOTIFYICONDATAW TrayData(HWND window, UINT id) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = window;
    d.uID = id;
    return d;
}

bool AddTray() {
    NOTIFYICONDATAW d = TrayData(Gui.messages, UINT(Core.trayNumber));
    d.uFlags = NIF_MESSAGE | NIF_TIP | (Gui.trayIcon ? NIF_ICON : 0);
    d.uCallbackMessage = WmTray;
    d.hIcon = Gui.trayIcon;
    // The tray shows at most 63 characters (the field holds 128).
    std::wstring tip = Gui.trayTip.substr(0, 63);
    std::copy(tip.begin(), tip.end(), d.szTip);
    return Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
}

// Takes the icon out of the notification area, then lets its image go.
void RemoveTrayIcon() {
    Gui.tray = TrayEntry{};
    Gui.trayIcon.Reset();
}

}  // namespace

TrayEntry::~TrayEntry() {
    if (window) {
        NOTIFYICONDATAW d = TrayData(window, id);
        Shell_NotifyIconW(NIM_DELETE, &d);
    }
}

TrayEntry& TrayEntry::operator=(TrayEntry&& other) noexcept {
    if (this != &other) {
        TrayEntry gone(std::move(*this));
        window = std::exchange(other.window, nullptr);
        id = other.id;
    }
    return *this;
}

void AddTrayIconAgain() {
    if (Gui.tray)
        AddTray();
}

}  // namespace guiwin

using namespace guiwin;

void GuiAddTimer(int timer, int milliseconds) {
    if (!Gui.started)
        return;
    if (TimerOnTestClock(timer, milliseconds))
        return;
    // The same number again replaces the timer.
    SetTimer(Gui.messages, UINT_PTR(timer), UINT(std::max(milliseconds, 1)), nullptr);
    Gui.timers.try_emplace(timer, Gui.messages, UINT_PTR(timer));
}

bool GuiTrayAvailable() {
    if (Seams.pretendTray >= 0)
        return Seams.pretendTray != 0;
    // Windows always has a notification area; wine shows a tray window of
    // its own where the desktop has none.
    return Gui.started;
}

bool GuiAddTrayIcon(int tray, int image, const std::string& tooltip) {
    if (!Gui.started)
        return false;
    RemoveTrayIcon();  // one icon at a time
    Core.trayNumber = tray;
    auto it = Gui.images.find(image);
    if (it != Gui.images.end())
        Gui.trayIcon.Reset(IconOf(it->second));
    Gui.trayTip = W(tooltip);
    if (AddTray())
        Gui.tray = TrayEntry(Gui.messages, UINT(tray));
    return bool(Gui.tray);
}

bool GuiCreatePopupMenu(int menu) {
    if (!Gui.started)
        return false;
    Gui.menus.erase(menu);  // the menu of that number before, if any, goes first
    HMENU m = CreatePopupMenu();
    if (!m)
        return false;
    Gui.menus[menu].Reset(m);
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
    HWND owner = Gui.window ? Gui.window.Get() : Gui.messages.Get();
    SetForegroundWindow(owner);
    TrackPopupMenu(it->second, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x - 1, at.y - 1, 0,
                   owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
}
