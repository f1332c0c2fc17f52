// One player per folder on Windows. The lock is a file in the user's own
// %LOCALAPPDATA%, named after the folder's volume serial number and file ID
// and held open unshared for writing: the system closes it when the process
// ends, however it ends, so no stale lock survives a crash. Named objects
// of the session could be taken first by another user; this folder is the
// user's alone. The file holds the handle of the layer's message window; a
// later start that finds the file held reads it there and asks that window
// to show the player (a window message), after allowing it to come to the
// foreground.
#include "platform/single_instance.h"

#include <shlobj.h>

#include <cstdio>
#include <string>

#include "platform/gui.h"
#include "platform/windows/gui_internal.h"

namespace {

HANDLE Lock = INVALID_HANDLE_VALUE;

// "<serial>-<file id>" of the folder, empty when it cannot be opened.
std::wstring FolderKey(const std::string& folder) {
    HANDLE dir = CreateFileW(guiwin::W(folder).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(dir, &info);
    CloseHandle(dir);
    if (!ok)
        return {};
    wchar_t key[64];
    swprintf(key, 64, L"%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
             info.nFileIndexLow);
    return key;
}

// %LOCALAPPDATA%\VelnorRadio, made when missing; empty when there is none.
std::wstring LockFolder() {
    wchar_t base[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base)))
        return {};
    std::wstring folder = std::wstring(base) + L"\\VelnorRadio";
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return {};
    return folder;
}

FolderClaim AskHolder(const std::wstring& path) {
    // The holder shares reading: the handle it wrote can be read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FolderClaim::Unreachable;
    unsigned long long value = 0;
    DWORD got = 0;
    BOOL ok = ReadFile(file, &value, sizeof value, &got, nullptr);
    CloseHandle(file);
    HWND holder = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    if (!ok || got != sizeof value || !IsWindow(holder))
        return FolderClaim::Unreachable;
    DWORD pid = 0;
    GetWindowThreadProcessId(holder, &pid);
    AllowSetForegroundWindow(pid);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(holder, guiwin::WmRaise, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer) ||
        answer != 1)
        return FolderClaim::Unreachable;
    return FolderClaim::Taken;
}

}  // namespace

FolderClaim ClaimFolder(const std::string& folder) {
    ReleaseFolder();
    std::wstring key = FolderKey(folder);
    std::wstring dir = LockFolder();
    // Without a way to tell the folder or to lock it, nothing is locked.
    if (key.empty() || dir.empty() || !guiwin::MessageWindow())
        return FolderClaim::Held;
    std::wstring path = dir + L"\\player-" + key + L".lock";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            return AskHolder(path);
        return FolderClaim::Held;
    }
    unsigned long long value =
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(guiwin::MessageWindow()));
    DWORD put = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    WriteFile(file, &value, sizeof value, &put, nullptr);
    SetEndOfFile(file);
    FlushFileBuffers(file);
    Lock = file;
    return FolderClaim::Held;
}

void ReleaseFolder() {
    if (Lock != INVALID_HANDLE_VALUE)
        CloseHandle(Lock);
    Lock = INVALID_HANDLE_VALUE;
}
