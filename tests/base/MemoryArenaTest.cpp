#include "base/MemoryArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

using namespace Galdrimon;

namespace
{
bool Aligned8(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 7) == 0;
}
} // namespace

TEST(MemoryArena, SmallRequestsAdvanceByMultiplesOfEight)
{
    CMemoryArena arena;
    EXPECT_EQ(arena.Allocate(0), nullptr);
    EXPECT_EQ(arena.BlockCount(), 0u);

    char* a = static_cast<char*>(arena.Allocate(1));
    char* b = static_cast<char*>(arena.Allocate(8));
    char* c = static_cast<char*>(arena.Allocate(13));
    char* d = static_cast<char*>(arena.Allocate(0));
    char* e = static_cast<char*>(arena.Allocate(3));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 8);
    EXPECT_EQ(d - c, 16);
    EXPECT_EQ(e, d);
    EXPECT_EQ(arena.BlockCount(), 1u);
    EXPECT_EQ(arena.Remaining(), CMemoryArena::KBlockSize - 40);
    for (const void* p : {a, b, c, d, e})
        EXPECT_TRUE(Aligned8(p));
}

TEST(MemoryArena, OddSizesStayAligned)
{
    CMemoryArena arena;
    for (size_t n = 1; n < 2000; n += 7)
    {
        void* p = arena.Allocate(n);
        ASSERT_TRUE(Aligned8(p)) << n;
        std::memset(p, 0xAB, n);
    }
}

TEST(MemoryArena, LargeRequestGetsItsOwnBlock)
{
    CMemoryArena arena;
    const size_t big = CMemoryArena::KBlockSize + 1;
    char* p = static_cast<char*>(arena.Allocate(big));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned8(p));
    std::memset(p, 1, big);
    EXPECT_EQ(arena.BlockCount(), 1u);
    // The block holds exactly 16 MiB + 8 bytes, all taken.
    EXPECT_EQ(arena.Remaining(), 0u);

    arena.Allocate(8);
    EXPECT_EQ(arena.BlockCount(), 2u);
    EXPECT_EQ(arena.Remaining(), CMemoryArena::KBlockSize - 8);
}

TEST(MemoryArena, RequestThatDoesNotFitAbandonsTheTail)
{
    CMemoryArena arena;
    arena.Allocate(CMemoryArena::KBlockSize - 16);
    EXPECT_EQ(arena.Remaining(), 16u);
    char* p = static_cast<char*>(arena.Allocate(24));
    EXPECT_EQ(arena.BlockCount(), 2u);
    EXPECT_EQ(arena.Remaining(), CMemoryArena::KBlockSize - 24);
    std::memset(p, 2, 24);
}

TEST(MemoryArena, ClearEmptiesAndNextAllocationStartsANewBlock)
{
    CMemoryArena arena;
    for (int i = 0; i < 3; i++)
        arena.Allocate(CMemoryArena::KBlockSize);
    EXPECT_EQ(arena.BlockCount(), 3u);
    arena.Clear();
    EXPECT_EQ(arena.BlockCount(), 0u);
    EXPECT_EQ(arena.Allocate(0), nullptr);
    EXPECT_NE(arena.Allocate(8), nullptr);
    EXPECT_EQ(arena.BlockCount(), 1u);
}

TEST(MemoryArena, ImpossibleRequestThrowsAndLeavesTheArenaUnchanged)
{
    CMemoryArena arena;
    void* first = arena.Allocate(8);
    const size_t remaining = arena.Remaining();
    std::vector<size_t> sizes = {SIZE_MAX, SIZE_MAX - 3};
#if !defined(__SANITIZE_ADDRESS__)
    // Refused by the system allocator (a sanitizer's allocator would end the test instead).
    sizes.push_back(SIZE_MAX / 2);
#endif
    for (size_t n : sizes)
    {
        SCOPED_TRACE(n);
        EXPECT_THROW(arena.Allocate(n), std::bad_alloc);
        EXPECT_EQ(arena.BlockCount(), 1u);
        EXPECT_EQ(arena.Remaining(), remaining);
    }
    EXPECT_EQ(static_cast<char*>(arena.Allocate(8)), static_cast<char*>(first) + 8);
}

TEST(MemoryArena, MoveTransfersTheBlocks)
{
    CMemoryArena a;
    int* value = a.New<int>(42);
    CMemoryArena b(std::move(a));
    EXPECT_EQ(a.BlockCount(), 0u);
    EXPECT_EQ(b.BlockCount(), 1u);
    EXPECT_EQ(*value, 42);
}

TEST(MemoryArena, ClearedBlocksServeLaterArenas)
{
    CMemoryArena::ReleaseSpareBlocks();
    char* first = nullptr;
    {
        CMemoryArena arena;
        first = static_cast<char*>(arena.Allocate(16));
        ASSERT_NE(first, nullptr);
        std::memset(first, 0x5A, 16);
    }
    // The block the first arena freed is the next arena's: its contents are not cleared.
    CMemoryArena second;
    char* again = static_cast<char*>(second.Allocate(16));
    EXPECT_EQ(again, first);
    EXPECT_EQ(second.Remaining(), CMemoryArena::KBlockSize - 16);
    second.Clear();
    EXPECT_EQ(second.BlockCount(), 0u);
    EXPECT_GE(CMemoryArena::ReleaseSpareBlocks(), 1u);
    EXPECT_EQ(CMemoryArena::ReleaseSpareBlocks(), 0u);
}

TEST(MemoryArena, ReleasedBlocksGoToTheSystemAndOtherArenasSparesStay)
{
    CMemoryArena::ReleaseSpareBlocks();
    // Two ordinary blocks in the arena to release, then one kept back by another arena.
    CMemoryArena released(CMemoryArena::TLargePagesFromStart{});
    released.Allocate(16);
    released.Allocate(CMemoryArena::KBlockSize);
    ASSERT_EQ(released.BlockCount(), 2u);
    {
        CMemoryArena other;
        other.Allocate(16);
    }
    released.Release();
    EXPECT_EQ(released.BlockCount(), 0u);
    EXPECT_EQ(released.Remaining(), 0u);
    // Only the other arena's block was kept; the released arena is usable again.
    EXPECT_EQ(CMemoryArena::ReleaseSpareBlocks(), 1u);
    EXPECT_NE(released.Allocate(16), nullptr);
    released.Release();
    EXPECT_EQ(CMemoryArena::ReleaseSpareBlocks(), 0u);
}

TEST(MemoryArena, UnusedPagesGivenBackReadAsZeroAndTheRestIsKept)
{
    CMemoryArena::ReleaseSpareBlocks();
    constexpr size_t KWritten = size_t(3) << 20;
    {
        CMemoryArena arena;
        std::memset(arena.Allocate(KWritten), 0x5A, KWritten);
    }
    // The next arena takes that block back as it was, writes a little more and gives back
    // the pages past its free position: the page holding that position keeps the old bytes,
    // the later ones, also past the first large page, read as zero, and the arena goes on.
    CMemoryArena arena;
    auto* start = static_cast<unsigned char*>(arena.Allocate(100000));
    std::memset(start, 0x11, 100000);
    arena.ReleaseUnusedPages();
    EXPECT_EQ(start[0], 0x11);
    EXPECT_EQ(start[99999], 0x11);
    EXPECT_EQ(start[100000], 0x5A);
    const unsigned char* const checked[] = {start + (size_t(1) << 20), start + (size_t(5) << 19), start + KWritten - 16};
    for (const unsigned char* p : checked)
        EXPECT_EQ(*p, 0) << (p - start);
    auto* more = static_cast<unsigned char*>(arena.Allocate(KWritten));
    EXPECT_EQ(more, start + 100000);
    std::memset(more, 0x22, KWritten);
    EXPECT_EQ(more[KWritten - 1], 0x22);
    EXPECT_EQ(start[99999], 0x11);
    arena.Clear();
    CMemoryArena::ReleaseSpareBlocks();

    // Nothing to give back in an empty arena or one of heap blocks.
    CMemoryArena empty;
    empty.ReleaseUnusedPages();
    CMemoryArena heap(1000);
    auto* kept = static_cast<unsigned char*>(heap.Allocate(992));
    std::memset(kept, 0x33, 992);
    heap.ReleaseUnusedPages();
    EXPECT_EQ(heap.Remaining(), 8u);
    EXPECT_EQ(kept[991], 0x33);
}

TEST(MemoryArena, HeapBlocksOfTheChosenSize)
{
    // Requests in order, with the blocks held and the bytes left after each, for blocks of
    // 1000 usable bytes (a size that is a multiple of 8).
    struct
    {
        size_t request;
        size_t blocks;
        size_t remaining;
    } const steps[] = {
        {1, 1, 992},        // the first block
        {984, 1, 8},        // fills it but for 8 bytes
        {16, 2, 984},       // does not fit: a new block, the tail abandoned
        {5000, 3, 0},       // larger than a block: one of its own size
        {8, 4, 992},        // then ordinary blocks again
    };
    CMemoryArena arena(1000);
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.request);
        char* p = static_cast<char*>(arena.Allocate(step.request));
        ASSERT_TRUE(Aligned8(p));
        std::memset(p, 3, step.request);
        EXPECT_EQ(arena.BlockCount(), step.blocks);
        EXPECT_EQ(arena.Remaining(), step.remaining);
    }
    // A size that is no multiple of 8 is rounded up; moving keeps it.
    CMemoryArena rounded(1001);
    CMemoryArena odd(std::move(rounded));
    odd.Allocate(8);
    EXPECT_EQ(odd.Remaining(), 1000u);
    arena.Clear();
    EXPECT_EQ(arena.BlockCount(), 0u);
    arena.Allocate(8);
    EXPECT_EQ(arena.Remaining(), 992u);
}
