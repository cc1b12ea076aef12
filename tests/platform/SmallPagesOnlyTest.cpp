#include "platform/SmallPagesOnly.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

namespace
{

// The KiB of large pages in a fresh 4 MiB region on a 2 MiB boundary, advised for large pages
// and written whole (from the process's smaps); -1 when the region cannot be had.
long LargePageKiBOfFreshRegion()
{
    constexpr size_t KLarge = size_t(2) << 20;
    constexpr size_t KSize = 2 * KLarge;
    void* mapped = mmap(nullptr, KSize + KLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return -1;
    char* region = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + KLarge - 1) & ~(KLarge - 1));
    madvise(region, KSize, MADV_HUGEPAGE);
    std::memset(region, 1, KSize);
    long kib = -1;
    if (FILE* smaps = std::fopen("/proc/self/smaps", "r"))
    {
        char line[512];
        bool inRegion = false;
        while (std::fgets(line, sizeof line, smaps))
        {
            unsigned long begin = 0, end = 0;
            if (std::sscanf(line, "%lx-%lx ", &begin, &end) == 2 && std::strchr(line, '-') < std::strchr(line, ' '))
                inRegion = begin <= reinterpret_cast<uintptr_t>(region) && reinterpret_cast<uintptr_t>(region) < end;
            else if (inRegion && std::sscanf(line, "AnonHugePages: %ld kB", &kib) == 1)
                break;
        }
        std::fclose(smaps);
    }
    munmap(mapped, KSize + KLarge);
    return kib;
}

} // namespace

// Memory advised for large pages comes in small pages once asked; tried in a child process,
// the setting being the whole process's for good. Skipped where the system gives no large
// pages to such memory in the first place, or has no such setting.
TEST(TakeSmallPagesOnly, AdvisedMemoryComesInSmallPagesAfterwards)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        int code = 0;
        if (LargePageKiBOfFreshRegion() <= 0)
            code = 2;
        else if (!TakeSmallPagesOnly())
            code = 3;
        else if (LargePageKiBOfFreshRegion() != 0)
            code = 1;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no large pages for advised memory here";
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no setting for small pages only";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
