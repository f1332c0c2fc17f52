// A library of a system library's name, planted beside the programs in the
// update's tests under wine: once loaded, it leaves "<its name>.planted"
// beside itself. It does nothing else; a program that called into it would
// fail, which the test's checks would show as well.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t name[MAX_PATH * 2] = {0};
    if (GetModuleFileNameW(self, name, MAX_PATH * 2) == 0)
        return TRUE;
    std::wstring marker = std::wstring(name) + L".planted";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return TRUE;
}
