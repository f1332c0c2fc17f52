/*
 * Reads the process's own memory figures, in KiB, from Linux's /proc.
 */
#include "bench/lists/process_memory.h"

ProcessMemory MeasureProcessMemory() {
    ProcessMemory m;
    m.PrivateDirtyKib = ProcFileKib("/proc/self/smaps_rollup", "Private_Dirty:");
    m.ResidentKib = ProcFileKib("/proc/self/status", "VmRSS:");
    return m;
}
