#include "platform/Allocator.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#if defined(__GLIBC__) && defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace Galdrimon::Platform
{

namespace
{

#if defined(__GLIBC__) && defined(__linux__)
constexpr const char* KTunables = "GLIBC_TUNABLES";
constexpr const char* KLargePages = "glibc.malloc.hugetlb";

// The sizes of the arguments that name regular files, summed until the limit is reached.
bool ArgumentsReach(int argc, char** argv, uint64_t limit) noexcept
{
    uint64_t total = 0;
    for (int i = 1; i < argc && total < limit; i++)
    {
        struct stat status;
        if (argv[i] && argv[i][0] != '-' && stat(argv[i], &status) == 0 && S_ISREG(status.st_mode))
            total += static_cast<uint64_t>(status.st_size);
    }
    return total >= limit;
}

// Whether the C library was started with its heaps in transparent large pages.
bool LargeHeapPagesSet() noexcept
{
    const char* tunables = std::getenv(KTunables);
    const char* setting = tunables ? std::strstr(tunables, KLargePages) : nullptr;
    return setting && std::strncmp(setting + std::strlen(KLargePages), "=1", 2) == 0;
}
#endif

// The main thread's heap begins wherever the system placed the program's data, so its first
// 2 MiB, taken before main, never fill a whole large page and stay in small pages: each
// 4 KiB of them costs a page fault when first written, which on some virtual machines
// costs as much as writing a whole large page. With large heap pages, the free rest of that
// first piece is taken once, untouched (it costs address space only) and never freed, so
// that the heap's next growth, aligned by the C library to large pages, serves the
// program from then on.
void SkipSmallPageHeapStart() noexcept
{
#if defined(__GLIBC__) && defined(__linux__)
#if __GLIBC_PREREQ(2, 33)
    if (!LargeHeapPagesSet())
        return;
    // keepcost: the size of the free block at the top of the main thread's heap.
    const size_t top = mallinfo2().keepcost;
    if (top < (64 << 10))
        return;
    // The request leaves a few bytes of the top block (the allocator keeps a minimum
    // there); blocks this large come from the top, not from freed memory, unless freed
    // memory has a fit, in which case it is given back at once.
    static void* setAside = nullptr;
    if (setAside)
        return;
    void* block = std::malloc(top - 64);
    if (block && mallinfo2().keepcost < top)
        setAside = block;
    else
        std::free(block);
#endif
#endif
}

} // namespace

void TuneAllocatorForShortRuns([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
#if defined(__GLIBC__) && defined(M_TOP_PAD) && defined(M_MMAP_THRESHOLD)
    // Left alone, the heap of each thread's arena grows by one mprotect() call per page it
    // needs; each call takes the process's memory map lock for writing and so holds up the
    // page faults of all the other threads. With some room added to every growth, a few
    // calls per heap remain. Setting either value also fixes the threshold above which
    // blocks are mapped on their own (otherwise raised as such blocks are freed): at 32 MiB,
    // the largest the heaps take, large vectors and buffers freed during the run are used
    // again instead of being unmapped and their pages faulted in afresh.
    mallopt(M_TOP_PAD, 4 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    // Each arena's heap holds memory of its own, partly touched; with large pages (see
    // RestartWithLargeHeapPages) each keeps at least the room added to every growth (above),
    // and one per thread adds about 5 to 10 MiB to the peak, for no speed on a small or
    // mid-sized input: four arenas serve the threads, two below 16 MiB of input (a 6 MB
    // file peaks about 3 MiB lower, in the same time). On a large input, threads that share
    // arenas wait for each other's allocations: from 64 MiB of input each thread has its
    // own (the 93 MB compile about 6 % faster for about 10 MiB more).
#if defined(__linux__)
    const bool large = argv && ArgumentsReach(argc, argv, uint64_t(64) << 20);
    const bool small = argv && !ArgumentsReach(argc, argv, uint64_t(16) << 20);
#else
    const bool large = false;
    const bool small = false;
#endif
    if (!large)
        mallopt(M_ARENA_MAX, small ? 2 : 4);
#endif
    SkipSmallPageHeapStart();
}

#if defined(__GLIBC__) && defined(__linux__)

namespace
{

// Whether the system hands out transparent large pages at least to memory advised so.
bool LargePagesAvailable() noexcept
{
    const int file = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[128] = {};
    const ssize_t got = read(file, text, sizeof(text) - 1);
    close(file);
    return got > 0 && (std::strstr(text, "[always]") || std::strstr(text, "[madvise]"));
}

} // namespace

bool HeapUsesLargePages() noexcept { return LargeHeapPagesSet(); }

void RestartWithLargeHeapPages(int argc, char** argv, uint64_t minimumInput) noexcept
{
    const char* current = std::getenv(KTunables);
    // Also ends the restarted run's check: the setting is there from then on.
    if (current && std::strstr(current, KLargePages))
        return;
    if (argc < 1 || !ArgumentsReach(argc, argv, minimumInput) || !LargePagesAvailable())
        return;
    try
    {
        std::string tunables = current && *current ? std::string(current) + ":" : std::string();
        tunables += KLargePages;
        tunables += "=1";
        if (setenv(KTunables, tunables.c_str(), 1) != 0)
            return;
    }
    catch (...)
    {
        return;
    }
    execv("/proc/self/exe", argv);
    // Still here: the restart failed; run as we are, without the setting in the environment
    // handed to anything this run starts.
    if (current)
        setenv(KTunables, current, 1);
    else
        unsetenv(KTunables);
}

#else

bool HeapUsesLargePages() noexcept { return false; }

void RestartWithLargeHeapPages(int, char**, uint64_t) noexcept {}

#endif

} // namespace Galdrimon::Platform
