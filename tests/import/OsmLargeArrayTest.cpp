/*
 * Checks a growable array that takes its memory in whole pages, of 4096 bytes for small sizes and
 * 2 MiB for large ones. Each test builds its own arrays, changes their size and compares Size,
 * Capacity, Bytes and Data, so the tests share no state. Failure is expected as a thrown TResult,
 * and memory can pass from one array to another of a different element type.
 */
#include "import/OsmLargeArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace Galdrimon;

namespace
{
constexpr size_t KMiB = size_t(1) << 20;
}

TEST(OsmLargeArray, GrowthKeepsContentsAndNewElementsAreZero)
{
    COsmLargeArray<uint64_t> array;
    EXPECT_TRUE(array.Empty());
    EXPECT_EQ(array.Data(), nullptr);
    // Past the small and into the large sizes, through several moves.
    const size_t n = 3 * KMiB / sizeof(uint64_t);
    // The stored values are never zero, so an element lost in a move cannot pass for a kept one by
    // reading as zero.
    for (size_t i = 0; i < n; i++)
        array.PushBack(i * 3 + 1);
    ASSERT_EQ(array.Size(), n);
    for (size_t i = 0; i < n; i += 997)
        ASSERT_EQ(array[i], i * 3 + 1) << i;
    EXPECT_EQ(array[n - 1], (n - 1) * 3 + 1);
    const size_t capacity = array.Capacity();
    // 3 MiB is no whole number of 2 MiB pages, so the capacity exceeds n and index n is valid
    // here.
    array.Resize(capacity);
    EXPECT_EQ(array[n], 0u);
    EXPECT_EQ(array[capacity - 1], 0u);
}

TEST(OsmLargeArray, SizesAreWholeSmallOrLargePages)
{
    struct Case
    {
        size_t largeBytes;
        size_t elements;
        size_t bytes;
    };
    // Below 1 MiB the bytes round up to 4096, so 4097 gives 8192; from 1 MiB on they round up to 2
    // MiB. A threshold of 0 gives even one byte a large page.
    const Case cases[] = {
        {COsmLargeArray<uint8_t>::KLargeBytes, 1, 4096},
        {COsmLargeArray<uint8_t>::KLargeBytes, 4097, 8192},
        {COsmLargeArray<uint8_t>::KLargeBytes, KMiB - 1, KMiB},
        {COsmLargeArray<uint8_t>::KLargeBytes, KMiB, 2 * KMiB},
        {COsmLargeArray<uint8_t>::KLargeBytes, 2 * KMiB + 1, 4 * KMiB},
        {0, 1, 2 * KMiB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.largeBytes << " " << c.elements);
        COsmLargeArray<uint8_t> array(c.largeBytes);
        array.Resize(c.elements);
        EXPECT_EQ(array.Bytes(), c.bytes);
        EXPECT_EQ(array.Capacity(), c.bytes);
        array.Data()[c.elements - 1] = 7;
        EXPECT_EQ(array[c.elements - 1], 7);
    }
}

TEST(OsmLargeArray, ClearKeepsMemoryShrinkAndResetReturnIt)
{
    COsmLargeArray<uint32_t> array;
    array.Resize(KMiB);
    array[KMiB - 1] = 5;
    const size_t bytes = array.Bytes();
    array.Clear();
    EXPECT_TRUE(array.Empty());
    EXPECT_EQ(array.Bytes(), bytes);
    // Memory used before keeps what it held.
    array.Resize(KMiB);
    EXPECT_EQ(array[KMiB - 1], 5u);

    array.Resize(10);
    // Ten elements need 40 bytes, so one small page remains.
    array.ShrinkToFit();
    EXPECT_EQ(array.Bytes(), 4096u);
    EXPECT_EQ(array.Size(), 10u);
    array.Resize(0);
    array.ShrinkToFit();
    EXPECT_EQ(array.Bytes(), 0u);
    EXPECT_EQ(array.Data(), nullptr);

    array.PushBack(9);
    EXPECT_EQ(array[0], 9u);
    array.Reset();
    EXPECT_EQ(array.Bytes(), 0u);
    EXPECT_EQ(array.Size(), 0u);
}

TEST(OsmLargeArray, ImpossibleSizeThrowsAndLeavesTheArrayUnchanged)
{
    COsmLargeArray<uint64_t> array;
    array.PushBack(1);
    // Times 8 bytes, SIZE_MAX overflows size_t, while SIZE_MAX / 8 still fits and overflows only
    // when rounded up to whole pages.
    for (size_t n : {SIZE_MAX, SIZE_MAX / 8})
    {
        SCOPED_TRACE(n);
        try
        {
            array.Reserve(n);
            ADD_FAILURE() << "no failure";
        }
        catch (const TResult& result)
        {
            EXPECT_EQ(result.Code(), KErrorNoMemory);
        }
        EXPECT_EQ(array.Size(), 1u);
        EXPECT_EQ(array[0], 1u);
    }
}

TEST(OsmLargeArray, TakeMemoryMovesThePagesBetweenElementTypes)
{
    COsmLargeArray<uint32_t> from;
    from.Resize(3 * KMiB / sizeof(uint32_t));
    from[7] = 0xABCDEF01u;
    const void* data = from.Data();
    const size_t bytes = from.Bytes();
    COsmLargeArray<uint64_t> to;
    to.PushBack(5);
    // The element already in the target is dropped, not appended to.
    to.TakeMemory(from);
    EXPECT_EQ(from.Data(), nullptr);
    EXPECT_EQ(from.Bytes(), 0u);
    EXPECT_TRUE(from.Empty());
    EXPECT_EQ(static_cast<const void*>(to.Data()), data);
    EXPECT_EQ(to.Bytes(), bytes);
    EXPECT_EQ(to.Capacity(), bytes / sizeof(uint64_t));
    EXPECT_TRUE(to.Empty());
    // Within the capacity nothing moves, and what was written stays.
    to.Resize(to.Capacity());
    EXPECT_EQ(static_cast<const void*>(to.Data()), data);
    uint32_t kept = 0;
    // Byte offset 28 lies inside a 64-bit element, so the 32-bit value is copied out bytewise.
    std::memcpy(&kept, reinterpret_cast<const char*>(to.Data()) + 7 * sizeof(uint32_t), sizeof kept);
    EXPECT_EQ(kept, 0xABCDEF01u);
    // Both stay usable: the emptied one takes new memory, the other grows.
    from.PushBack(1);
    EXPECT_EQ(from[0], 1u);
    // The array is full to its capacity, so this element forces a growth of the taken memory.
    to.PushBack(2);
    EXPECT_EQ(to[to.Size() - 1], 2u);
}
