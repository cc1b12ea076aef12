#include "platform/ZeroedMemory.h"

#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

// Only the whole pages within a range are given back: a page the range covers in part keeps
// its bytes, whether the range starts or ends inside it, and a range at page edges gives back
// exactly its pages.
TEST(ZeroedMemory, ReleasedPagesAreTheWholeOnesWithinTheRange)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    constexpr size_t KPages = 4;
    const struct
    {
        size_t offset, size;
        // Bit i: page i reads as zero afterwards.
        unsigned zeroed;
    } cases[] = {
        {100, 2 * page + 50, 0b0010},
        {page, page, 0b0010},
        {page - 1, 2 * page + 2, 0b0110},
        {page + 1, page - 2, 0},
        {page, 0, 0},
        {0, KPages * page, 0b1111},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.size);
        auto* memory = static_cast<unsigned char*>(AllocateZeroedMemory(KPages * page));
        ASSERT_NE(memory, nullptr);
        std::memset(memory, 0x5A, KPages * page);
        ReleaseZeroedPages(memory + c.offset, c.size);
        for (size_t i = 0; i < KPages; i++)
        {
            const unsigned char expected = (c.zeroed >> i) & 1 ? 0 : 0x5A;
            EXPECT_EQ(memory[i * page], expected) << "page " << i;
            EXPECT_EQ(memory[i * page + page - 1], expected) << "page " << i;
        }
        FreeZeroedMemory(memory, KPages * page);
    }
}
