#include "platform/Allocator.h"

#include "platform/HardwareThreads.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#if defined(__GLIBC__) && defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#endif

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Galdrimon::Platform
{

namespace
{

// The room added to every growth of the main thread's heap (see TuneAllocatorForShortRuns).
constexpr int KHeapRoom = 4 << 20;
// Set once the room is added (TuneAllocatorForShortRuns): KeepHeapRoom changes it only then.
std::atomic<bool> HeapRoomAdded{false};

#if defined(__GLIBC__) && defined(__linux__)
// Set once the allocator is tuned for threads with heaps of their own (StartThreadHeap).
std::atomic<bool> SmallThreadHeaps{false};

constexpr size_t KLargePage = size_t(2) << 20;

// The heaps of the threads started (StartThreadHeap), each the start of the span of address
// space that the C library reserves for a thread's heap: 64 MiB on 64-bit systems, aligned
// to its size, which is how the library finds a heap from any of its blocks.
constexpr size_t KThreadHeapSpan = sizeof(void*) == 8 ? size_t(64) << 20 : size_t(1) << 20;
constexpr size_t KThreadHeaps = 256;
std::atomic<uintptr_t> ThreadHeaps[KThreadHeaps];
std::atomic<size_t> ThreadHeapCount{0};

// Keeps the heap of a block the calling thread has just been given, when it is a heap of its
// own rather than the main thread's (whose blocks' size words lack the C library's mark of
// another heap: bit 2) and has not been kept already.
void RememberThreadHeap(void* block) noexcept
{
    if (!block)
        return;
    size_t sizeWord;
    std::memcpy(&sizeWord, static_cast<char*>(block) - sizeof sizeWord, sizeof sizeWord);
    if (!(sizeWord & 4))
        return;
    const uintptr_t heap = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(KThreadHeapSpan - 1);
    const size_t count = std::min<size_t>(ThreadHeapCount.load(), KThreadHeaps);
    for (size_t i = 0; i < count; i++)
        if (ThreadHeaps[i].load() == heap)
            return;
    const size_t slot = ThreadHeapCount.fetch_add(1);
    if (slot < KThreadHeaps)
        ThreadHeaps[slot].store(heap);
}
#endif

#if defined(__GLIBC__) && defined(__linux__)
constexpr const char* KTunables = "GLIBC_TUNABLES";
constexpr const char* KLargePages = "glibc.malloc.hugetlb";

bool ArgumentsReach(int argc, char** argv, uint64_t limit) noexcept
{
    return ArgumentsInputSize(argc, argv, limit) >= limit;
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
    mallopt(M_TOP_PAD, KHeapRoom);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    HeapRoomAdded.store(true);
#endif
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    // Each arena's heap holds memory of its own, partly touched; with large pages (see
    // RestartWithLargeHeapPages) each keeps at least the room added to every growth (above),
    // and one per thread adds about 5 to 10 MiB to the peak, for no speed on a small or
    // mid-sized input: four arenas serve the threads, two below 16 MiB of input (a 6 MB
    // file peaks about 3 MiB lower, in the same time). On a large input, threads that share
    // arenas wait for each other's allocations: from 64 MiB of input most threads have their
    // own (the 93 MB compile about 6 % faster for about 10 MiB more than with four). Beyond
    // six threads, three arenas serve every four: each arena left out saves its heap's first
    // large page and what its thread fills, and the few threads that share one seldom
    // allocate at once (on eight processors, six arenas: the 93 MB compile's peak about 2
    // MiB lower, its time within about 2 %). Below 16 MiB of input in small pages (a run that
    // did not restart itself in large ones) an arena costs only what its thread writes, and
    // threads sharing two arenas wait for each other: every thread has one of its own (the
    // 100 x 100 street grid's -route=c run, whose arcs are cut on the threads, takes about 8 %
    // less processor time, for 2 to 3 MiB more at its peak).
#if defined(__linux__)
    const bool large = argv && ArgumentsReach(argc, argv, uint64_t(64) << 20);
    const bool small = argv && !ArgumentsReach(argc, argv, uint64_t(16) << 20);
    const bool largePages = LargeHeapPagesSet();
#else
    const bool large = false;
    const bool small = false;
    const bool largePages = true;
#endif
    if (!large)
    {
        if (largePages || !small)
            mallopt(M_ARENA_MAX, small ? 2 : 4);
    }
    else if (const uint32_t threads = HardwareThreadCount(); threads > 6)
        mallopt(M_ARENA_MAX, int((std::min<uint32_t>(threads, 1 << 20) * 3 + 3) / 4));
#if defined(__linux__)
    // Threads with a heap each start it small (StartThreadHeap); where they share a few, each
    // heap serves several threads and fills its first large pages anyway (the 27.6 MB input
    // about a tenth slower with them started small, for 3 MiB less).
    SmallThreadHeaps.store(large);
#endif
#endif
    SkipSmallPageHeapStart();
}

void StartThreadHeap() noexcept
{
    // (A sanitizer's allocator takes the C library's place: its blocks are not the library's.)
#if defined(__GLIBC__) && defined(__linux__) && defined(M_TOP_PAD) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
    // A thread's first allocation gives it its heap, sized to the request plus the room added
    // to every growth. With large heap pages, that first size is the part of the heap given
    // large pages: with 4 MiB of room, two large pages, wholly in memory as soon as anything
    // in them is written. Made with the room of one large page instead, the heap's first
    // 2 MiB (about what a worker holds while a large input is read) come in one page and the
    // rest in small pages, until the run's peak is past (ThreadHeapsInLargePages): the 93 MB
    // input's peak about 8 MiB lower. The heap is then grown at once by the whole room, only
    // reserved (its pages count once written), so that the thread's first MiB come without a
    // call to the system each. Threads starting together take turns, so that the room is
    // changed only while one of them makes its heap.
    if (SmallThreadHeaps.load())
    {
        static std::mutex starting;
        std::lock_guard<std::mutex> lock(starting);
        mallopt(M_TOP_PAD, int(KLargePage));
        void* volatile first = std::malloc(64);
        void* volatile room = std::malloc(KHeapRoom - (64 << 10));
        mallopt(M_TOP_PAD, KHeapRoom);
        RememberThreadHeap(room);
        // Freed into the heap's free top, which the room keeps from being given back.
        std::free(room);
        std::free(first);
        return;
    }
#endif
    void* volatile first = std::malloc(64);
    std::free(first);
}

void ThreadHeapsInLargePages() noexcept
{
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only pages not yet in memory change: the small pages the heaps have stay as they are.
    if (!LargeHeapPagesSet())
        return;
    const size_t count = std::min<size_t>(ThreadHeapCount.load(), KThreadHeaps);
    for (size_t i = 0; i < count; i++)
        if (const uintptr_t heap = ThreadHeaps[i].load())
            madvise(reinterpret_cast<void*>(heap), KThreadHeapSpan, MADV_HUGEPAGE);
#endif
}

void ReturnFreeHeapMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void ReturnThreadHeapTop() noexcept
{
#if defined(__GLIBC__) && defined(M_TOP_PAD) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Freeing a block of 64 KiB or more makes the C library trim the top of the heap it came
    // from (a thread's heap: by the room it keeps; the main heap it trims only when its top
    // passes a threshold, and malloc_trim does that anyway).
    void* volatile block = std::malloc(size_t(64) << 10);
    std::free(block);
#endif
}

void KeepHeapRoom([[maybe_unused]] bool keep) noexcept
{
#if defined(__GLIBC__) && defined(M_TOP_PAD)
    if (HeapRoomAdded.load())
        mallopt(M_TOP_PAD, keep ? KHeapRoom : 0);
#endif
}

size_t FreeHeapBytes() noexcept
{
#if defined(__GLIBC__)
    return mallinfo2().fordblks;
#else
    return 0;
#endif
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

uint64_t ArgumentsInputSize(int argc, char** argv, uint64_t limit) noexcept
{
    uint64_t total = 0;
#if defined(__GLIBC__) && defined(__linux__)
    for (int i = 1; i < argc && total < limit; i++)
    {
        if (!argv[i] || argv[i][0] == '-')
            continue;
        std::string name = argv[i];
        struct stat status;
        bool found = stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        // An input may carry its extent after a comma ("file.osm,W,S,E,N").
        if (!found && name.find(',') != std::string::npos)
        {
            name.erase(name.find(','));
            found = stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        }
        // The map a run writes is named like an input: one left by an earlier run is not
        // input, and counting it set a second run's allocator for a larger input than the first.
        constexpr std::string_view KMapExtension = ".qvf1";
        if (!found || name.ends_with(KMapExtension))
            continue;
        const uint64_t size = static_cast<uint64_t>(status.st_size);
        total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    }
#else
    (void)argc;
    (void)argv;
#endif
    return total;
}

} // namespace Galdrimon::Platform
