/*
 * Scans the file line by line, stopping at the first key match followed by a number; a file that
 * won't open also gives -1.
 */
#include "bench/lists/process_memory.h"

#include <cstdio>
#include <cstring>

int64_t ProcFileKib(const char* file, const char* key) {
    FILE* f = std::fopen(file, "r");
    if (!f)
        return -1;
    char line[256];
    int64_t value = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        long long kib = 0;
        // The key needs its colon: "Rss:" leaves " 12 kB" and gives 12, while "Rss" leaves ": 12
        // kB", which doesn't parse.
        if (std::strncmp(line, key, n) == 0 && std::sscanf(line + n, " %lld", &kib) == 1) {
            value = kib;
            break;
        }
    }
    std::fclose(f);
    return value;
}
