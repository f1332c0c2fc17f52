// Owns a window of the player's class until it is killed, as a running
// player does; says "ready" on stdout once the window exists.
#include <windows.h>

#include <cstdio>

#ifndef WINDOW_CLASS
#define WINDOW_CLASS L"VelnorVovaviWindow"
#endif

int wmain() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassW(&windowClass))
        return 1;
    if (!CreateWindowExW(0, WINDOW_CLASS, L"stand-in", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                         windowClass.hInstance, nullptr))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
