// The process layer on Windows.
#include "platform/process.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/windows/wide_text.h"

// The libraries the programs import from the system are delay-loaded
// (cmake/windows/delay_load.cmake): the loader resolves imports by name
// before main runs and looks in the program's folder first, so the first
// call loads them instead, once this has limited the search to System32.
void RestrictLibrarySearch() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::string ProgramFolder() {
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return "./";
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);  // cut short: ask again with room
    }
    std::string path = Utf16ToUtf8(name);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::optional<std::string> EnvironmentValue(const char* name) {
    std::wstring wideName = Utf8ToUtf16(name);
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size)
        return std::string();
    value.resize(length);
    return Utf16ToUtf8(value);
}

// CreateProcessW with the full name as the program (the search path is
// never asked) and the same name, quoted, as its whole command line. No
// handle is inherited. A process group of its own keeps a console's Ctrl+C
// to us from reaching it; the program's folder is the current one, which the
// updater and the player rely on.
pid_t StartDetached(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos || !IsValidUtf8(path) ||
        path.find('"') != std::string::npos)
        return -1;
    std::wstring program = Utf8ToUtf16(path);
    for (wchar_t& c : program) {
        if (c == L'/')
            c = L'\\';
    }
    std::wstring line = L"\"" + program + L"\"";
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &started))
        return -1;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return static_cast<pid_t>(started.dwProcessId);
}

namespace {

// When the process began, in 100 ns units since 1601; 0 when it can't be
// told.
unsigned long long CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::string ProcessStamp() {
    static const std::string stamp = std::to_string(GetCurrentProcessId()) + "." +
                                     std::to_string(CreationTime(GetCurrentProcess()));
    return stamp;
}

bool ProcessStampAlive(std::string_view stamp) {
    size_t dot = stamp.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == stamp.size() ||
        stamp.find_first_not_of("0123456789.") != std::string_view::npos ||
        stamp.find('.', dot + 1) != std::string_view::npos || dot > 10 || stamp.size() - dot > 21)
        return true;  // not one of ours: it can't be told
    unsigned long long id = std::stoull(std::string(stamp.substr(0, dot)));
    unsigned long long start = std::stoull(std::string(stamp.substr(dot + 1)));
    if (id > 0xFFFFFFFFull)
        return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr)
        return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process: it ended
    DWORD code = 0;
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    unsigned long long created = CreationTime(process);
    CloseHandle(process);
    // The same id with another start time is another process.
    return running && (created == 0 || created == start);
}

// Free heap pages go back to the system. The working set is not trimmed:
// pages of the program's own files would only be read in again.
void LimitHeapArenas() {}

void ReleaseUnusedMemory() {
    HeapCompact(GetProcessHeap(), 0);
}
