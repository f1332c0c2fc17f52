// Started by the process and file layers' tests: writes its command line
// and its current folder (UTF-16) into "started.txt" in that folder. With
// the argument "wait", it then runs on for a second and a half, an image
// in use.
#include <windows.h>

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
    if (line.size() >= 5 && line.compare(line.size() - 5, 5, L" wait") == 0)
        Sleep(1500);
    return 0;
}
