// A Windows GUI program has no console: what the programs write to stderr
// (a save that failed, a server address refused) would be lost. Started
// without a stderr of its own, the program's stderr becomes a pipe whose
// lines a thread hands to OutputDebugStringW, where a debugger or a
// viewer of debug output shows them. Started with one (from a console,
// under wine from a shell), stderr is left as it is.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/windows/gui_internal.h"

namespace guiwin {

namespace {

bool HasStderr() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void Forward(int readEnd) {
    std::string line;
    char bytes[512];
    for (;;) {
        int n = _read(readEnd, bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (int i = 0; i < n; i++) {
            if (bytes[i] != '\n') {
                line += bytes[i];
                continue;
            }
            OutputDebugStringW((W(line) + L"\n").c_str());
            line.clear();
        }
    }
}

}  // namespace

bool ForwardDiagnostics() {
    if (HasStderr())
        return false;
    int ends[2];
    if (_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) != 0)
        return false;
    // stderr needs a descriptor of its own before it can be pointed at the pipe.
    if (!std::freopen("NUL", "w", stderr) || _dup2(ends[1], _fileno(stderr)) != 0) {
        _close(ends[0]);
        _close(ends[1]);
        return false;
    }
    _close(ends[1]);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::thread(Forward, ends[0]).detach();
    return true;
}

}  // namespace guiwin
