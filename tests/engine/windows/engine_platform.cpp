// The Windows side of the engine contract suite (engine_platform.h), run
// under wine.
#include "tests/engine/engine_platform.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdlib>
#include <mutex>

namespace vvtest {

const std::vector<std::string> UnsupportedAddresses = {
    "file:///c:/windows/win.ini", "C:\\windows\\win.ini", "error", "", "rtsp://127.0.0.1/x",
    "\\\\server\\share\\x.mp3",   "ftp://127.0.0.1/x"};

std::shared_ptr<void> StartSoundServer(std::string*) {
    return std::make_shared<int>(0);
}

void SetEnvironment(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

namespace {

// The engine's log: lines to the debugger's output, which OutputDebugString
// raises as an exception that a handler of the process sees first.
std::mutex LogLock;
std::string LogLines;

LONG CALLBACK TakeDebugString(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        std::lock_guard<std::mutex> guard(LogLock);
        LogLines.append(reinterpret_cast<const char*>(record->ExceptionInformation[1]),
                        static_cast<size_t>(record->ExceptionInformation[0]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// In this process: stdout and stderr captured around the open, and the
// debugger's output taken when asked (nothing else ever listens to it).
LoggedOpen OpenWithLog(EngineApi& api, const std::string& url, bool asked) {
    LoggedOpen open;
    FMOD_SYSTEM* system = nullptr;
    if (api.Create(&system) != FMOD_OK || api.Init(system, 2, FMOD_INIT_NORMAL, nullptr) != FMOD_OK)
        return open;
    void* handler = asked ? AddVectoredExceptionHandler(1, TakeDebugString) : nullptr;
    {
        std::lock_guard<std::mutex> guard(LogLock);
        LogLines.clear();
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    FMOD_SOUND* sound = nullptr;
    open.Result = api.Open(system, url.c_str(), FMOD_CREATEVOVAVI, nullptr, &sound);
    api.Release(system);
    open.Out = testing::internal::GetCapturedStdout();
    open.Err = testing::internal::GetCapturedStderr();
    if (handler)
        RemoveVectoredExceptionHandler(handler);
    std::lock_guard<std::mutex> guard(LogLock);
    open.Log = LogLines;
    return open;
}

std::string RefusedConnectionTrace(const std::string& url) {
    return "velnor-engine: connection to " + url + " failed: FMOD_ERR_NET_CONNECT";
}

}  // namespace vvtest
