// Loading the engine library on Windows: only by its full name, and the
// system libraries it needs only from the system's folder, never from its
// own folder, the current one or the search path, where someone else may
// have put a DLL of that name (a portable folder unpacked where others can
// write).
#include "platform/library.h"

#include <windows.h>

#include <cstdint>

#include "platform/text.h"
#include "platform/windows/wide_text.h"

namespace {

// "C:\..." or "\\server\...": a name that no search can change.
bool IsFullPath(const std::wstring& path) {
    bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
                 ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string* why) {
    std::wstring wide;
    if (!path.empty() && path.find('\0') == std::string::npos && IsValidUtf8(path))
        wide = Utf8ToUtf16(path);
    for (wchar_t& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    if (!IsFullPath(wide)) {
        if (why)
            *why = "not a full path: " + path;
        return nullptr;
    }
    // A damaged or missing library must not stop the program with a box.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    DWORD error = GetLastError();
    SetThreadErrorMode(oldMode, nullptr);
    if (!library && why)
        *why = SystemErrorText(error);
    return library;
}

void* LibrarySymbol(void* library, const char* name) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(symbol));
}

void CloseLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
