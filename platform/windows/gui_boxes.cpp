// The GUI layer's modal message boxes on the Windows API. A test may script
// the next answer (gui_test_drive.h); the box is then real and closes by
// itself. While a box is open its own loop runs: window timers that fall
// due reach the layer's queue and wait there until the box is closed.
#include "platform/gui.h"
#include "platform/windows/gui_internal.h"

using namespace guiwin;

namespace {

constexpr UINT_PTR AnswerTimer = 0x7f00;  // beyond the program's timer numbers

int ScriptedCommand = 0;  // IDOK, IDYES or IDNO

BOOL CALLBACK FindBox(HWND hwnd, LPARAM found) {
    wchar_t cls[16] = {};
    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) && lstrcmpW(cls, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Runs inside the box's own loop: presses the scripted button, or looks
// again shortly when the box is not on the screen yet.
void CALLBACK Answer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
    if (!box) {
        SetTimer(nullptr, id, 10, Answer);
        return;
    }
    KillTimer(nullptr, id);
    if (Seams.manualTimers)
        AdvanceManualClock(Seams.answerDelay);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(ScriptedCommand, BN_CLICKED), 0);
}

}  // namespace

GuiAnswer GuiMessageBox(const std::string& title, const std::string& text, GuiButtons buttons) {
    if (!Gui.started)
        return GuiAnswer::None;
    NoteBox(title, text);

    // The window waits behind the box: disabled (the box's owner), and
    // lowered when it stays on top so that the box can be seen.
    bool onTop = GuiStayOnTop();
    HWND owner = Gui.window && IsWindowVisible(Gui.window) ? Gui.window.Get() : nullptr;
    if (Gui.window) {
        EnableWindow(Gui.window, FALSE);
        if (onTop)
            SetWindowPos(Gui.window, HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    UINT_PTR answerTimer = 0;
    GuiAnswer scripted = TakeScriptedAnswer();
    if (scripted != GuiAnswer::None) {
        ScriptedCommand = scripted == GuiAnswer::Yes  ? IDYES
                          : scripted == GuiAnswer::No ? IDNO
                                                      : IDOK;
        // With the tests' clock the box stays open for that much of the
        // timers' own time, and closes at once on the wall clock.
        int delay = Seams.manualTimers ? 0 : Seams.answerDelay;
        answerTimer = SetTimer(nullptr, AnswerTimer, UINT(delay > 0 ? delay : 1), Answer);
    }
    UINT type = (buttons == GuiButtons::YesNo ? MB_YESNO : MB_OK) | MB_SETFOREGROUND |
                (onTop ? MB_TOPMOST : 0) | (owner ? 0 : MB_TASKMODAL);
    int r = MessageBoxW(owner, W(text).c_str(), W(title).c_str(), type);
    if (answerTimer)
        KillTimer(nullptr, answerTimer);
    if (Gui.window) {
        EnableWindow(Gui.window, TRUE);
        if (onTop) {
            SetWindowPos(Gui.window, HWND_TOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    if (buttons == GuiButtons::Ok)
        return GuiAnswer::Ok;
    return r == IDYES ? GuiAnswer::Yes : GuiAnswer::No;
}
