// The memory a process costs the system, as the benchmarks compare it:
// on Linux its private dirty pages (what no other process shares and the
// system cannot drop) and its resident set; on Windows its private bytes
// and working set.
#pragma once

#include <cstdint>

struct ProcessMemory {
    int64_t PrivateDirtyKib = -1;  // private dirty, or private bytes; -1: not known
    int64_t ResidentKib = -1;
};

ProcessMemory MeasureProcessMemory();

// The kB figure on the line of a /proc file that starts with key, or -1.
int64_t ProcFileKib(const char* file, const char* key);
