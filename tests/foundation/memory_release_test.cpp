// Giving back unused memory: free heap leaves the resident set, pages of
// mapped files stay where they are (they cost the system nothing), and no
// byte the process holds is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The process's private dirty kB, as the system pays for them.
long PrivateDirtyKb() {
    FILE* rollup = std::fopen("/proc/self/smaps_rollup", "re");
    if (!rollup)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, rollup))
        if (std::sscanf(line, "Private_Dirty: %ld kB", &kb) == 1)
            break;
    std::fclose(rollup);
    return kb;
}

}  // namespace

TEST(ReleaseUnusedMemory, GivesBackFreeHeapAndLeavesFilePagesAlone) {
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
    // Code or constant data as the loader leaves it: read, never written.
    auto* clean = static_cast<char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    close(fd);
    ASSERT_NE(clean, MAP_FAILED);
    long sum = 0;
    for (size_t i = 0; i < size; i += size_t(page))
        sum += clean[i];
    EXPECT_GT(sum, 0);
    const long cleanKb = ResidentKb(clean);
    ASSERT_GT(cleanKb, 0);

    // 16 MiB of small blocks, written, then freed under one block that stays:
    // the heap can't shrink from its top, so only a trim gives the pages back.
    constexpr size_t Block = 8 * 1024, Blocks = 2048;
    std::vector<char*> blocks;
    blocks.reserve(Blocks);
    const long baseline = PrivateDirtyKb();
    for (size_t i = 0; i < Blocks; i++) {
        blocks.push_back(static_cast<char*>(std::malloc(Block)));
        ASSERT_NE(blocks.back(), nullptr);
        for (size_t j = 0; j < Block; j += size_t(page))
            blocks.back()[j] = 1;
    }
    char* kept = static_cast<char*>(std::malloc(64));
    ASSERT_NE(kept, nullptr);
    std::string keptText = "still here";
    std::copy(keptText.begin(), keptText.end() + 1, kept);
    const long filled = PrivateDirtyKb();
    for (char* b : blocks)
        std::free(b);

    ReleaseUnusedMemory();

    // At least half of what the blocks made dirty is the system's again
    // (how much the frees alone gave back varies with the allocator's state).
    const long after = PrivateDirtyKb();
#if !defined(__SANITIZE_ADDRESS__)  // its allocator keeps freed blocks in quarantine
    EXPECT_LT(after - baseline, (filled - baseline) / 2)
        << "private dirty " << baseline << " kB, filled " << filled << " kB, after " << after
        << " kB";
#else
    (void)after;
#endif
    EXPECT_EQ(ResidentKb(clean), cleanKb);
    EXPECT_EQ(std::string(clean, size), bytes);
    EXPECT_STREQ(kept, "still here");
    std::free(kept);
    munmap(clean, size);
}
