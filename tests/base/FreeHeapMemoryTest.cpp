#include "base/FreeHeapMemory.h"

#include "base/ThreadPool.h"
#include "platform/Allocator.h"

#include "HeapPieces.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__GLIBC__) && __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

using namespace Galdrimon;

// Every worker of the pool fills and frees a few MiB of its heap, which stays at the heap's
// top; all of it goes back, not only what the main thread's heap holds. Each test runs in a
// process of its own, so the allocator settings made here stay here.
TEST(ReturnFreeMemoryOfEveryHeap, GivesBackTheFreeTopsOfThePoolsHeaps)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#elif defined(__GLIBC__) && defined(__linux__) && __GLIBC_PREREQ(2, 33)
    Platform::TuneAllocatorForShortRuns();
    CThreadPool::Shared().SetSize(4);
    constexpr size_t KPieces = 128;
    constexpr size_t KPieceBytes = 16 << 10;
    // Each task holds its thread until all have begun, so that every thread fills its heap.
    std::mutex mutex;
    std::condition_variable begun;
    size_t arrived = 0;
    CThreadPool::Shared().Run(4, [&](size_t) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (++arrived == 4)
                begun.notify_all();
            else
                begun.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 4; });
        }
        Galdrimon::Test::FillAndFreeHeapPieces(KPieces, KPieceBytes);
    });
    const size_t filled = mallinfo2().arena;
    ReturnFreeMemoryOfEveryHeap();
    const size_t returned = mallinfo2().arena;
    CThreadPool::Shared().SetSize(0);
    // The three workers' heaps at least (the waiting thread may share one).
    EXPECT_LE(returned + 3 * KPieces * KPieceBytes * 9 / 10, filled);
#else
    GTEST_SKIP() << "no such allocator settings here";
#endif
}

// Blocks that one thread's heap holds, freed by another thread within the release: that heap
// gives its freed top back at once, which the heaps' trim afterwards would leave (the room
// added to every growth, 4 MiB, is more than these blocks take).
TEST(ReleaseAndReturnFreeMemory, GivesBackTheFreedTopOfAnotherThreadsHeap)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#elif defined(__GLIBC__) && defined(__linux__) && __GLIBC_PREREQ(2, 33)
    Platform::TuneAllocatorForShortRuns();
    constexpr size_t KPieces = 192;
    constexpr size_t KPieceBytes = 16 << 10;
    std::vector<void*> pieces(KPieces);
    std::thread([&] {
        for (void*& piece : pieces)
            piece = std::malloc(KPieceBytes);
    }).join();
    const size_t filled = mallinfo2().arena;
    ReleaseAndReturnFreeMemory(
        [](void* held) {
            for (void* piece : *static_cast<std::vector<void*>*>(held))
                std::free(piece);
        },
        &pieces);
    const size_t returned = mallinfo2().arena;
    EXPECT_LE(returned + KPieces * KPieceBytes * 9 / 10, filled);
#else
    GTEST_SKIP() << "no such allocator settings here";
#endif
}
