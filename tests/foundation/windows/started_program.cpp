// Started by the tests of the process and file layers, and the player's
// stand-in in the update's tests under wine: writes its command line and its
// current folder (UTF-16) into "started.txt" in that folder. Given
// "wait <ms>", it then runs on for that long, an image in use.
#include <windows.h>

#include <cwchar>
#include <string>

int main() {
    wchar_t folder[MAX_PATH * 2] = {0};
    GetCurrentDirectoryW(MAX_PATH * 2, folder);
    std::wstring line = GetCommandLineW();
    std::wstring text = line + L"\n" + folder;
    HANDLE file = CreateFileW(L"started.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(file);
    size_t wait = line.rfind(L" wait ");
    if (wait != std::wstring::npos)
        Sleep(static_cast<DWORD>(std::wcstoul(line.c_str() + wait + 6, nullptr, 10)));
    return 0;
}
