// The system's own figures: private bytes and the working set. (Under wine
// a file opened through the drive of the Unix root is opened by the wine
// server, so the process's /proc entries can't be read from inside.)
#include "bench/lists/process_memory.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

ProcessMemory MeasureProcessMemory() {
    ProcessMemory m;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        // Wine leaves the private bytes at 0; its committed bytes stand in.
        SIZE_T priv = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
        m.PrivateDirtyKib = int64_t(priv / 1024);
        m.ResidentKib = int64_t(counters.WorkingSetSize / 1024);
    }
    return m;
}
