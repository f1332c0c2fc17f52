// Giving back unused memory: clean pages of read-only file mappings leave
// the resident set, and no byte the process wrote is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "tests/support/servers.h"

namespace {

constexpr size_t Pages = 32;

// Resident kB of the mapping that starts at address, from the kernel's view.
long ResidentKb(const void* address) {
    FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return -1;
    char line[4096];
    bool inside = false;
    long kb = -1;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start, end;
        if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2 && line[0] != 'A' && line[0] != 'F') {
            inside = start == reinterpret_cast<uintptr_t>(address);
            continue;
        }
        if (inside && std::sscanf(line, "Rss: %ld kB", &kb) == 1)
            break;
    }
    std::fclose(smaps);
    return kb;
}

}  // namespace

TEST(ReleaseUnusedMemory, DropsCleanFilePagesAndKeepsEveryWrittenByte) {
    vvtest::TempDir dir;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t size = Pages * size_t(page);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = char('a' + i % 26);
    const std::string path = dir.Path + "/pages";
    vvtest::WriteFile(path, bytes);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // On disk, as a library is: pages not yet written back count as dirty.
    ASSERT_EQ(fsync(fd), 0);

    // Code or constant data as the loader leaves it: read, never written.
    auto* clean = static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    // Relocated data: written once, then made read-only.
    auto* written =
        static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    close(fd);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(written, MAP_FAILED);
    long sum = 0;
    for (size_t i = 0; i < size; i += size_t(page)) {
        sum += clean[i];
        written[i] = '#';
    }
    ASSERT_EQ(mprotect(written, size, PROT_READ), 0);
    EXPECT_GT(sum, 0);
    ASSERT_GT(ResidentKb(clean), 0);

    ReleaseUnusedMemory();

    EXPECT_EQ(ResidentKb(clean), 0);
    EXPECT_EQ(ResidentKb(written), long(size / 1024));
    EXPECT_EQ(std::string(clean, size), bytes);
    for (size_t i = 0; i < size; i++)
        ASSERT_EQ(written[i], i % size_t(page) == 0 ? '#' : bytes[i]) << "byte " << i;
    munmap(clean, size);
    munmap(written, size);
}
