#include "graphics/ColorRaster.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace Galdrimon
{
namespace
{

// The row compositing of text (four pixels a step where the processor allows) gives what
// the pixel arithmetic gives one pixel at a time, for any destination (also pixels of alpha
// 0 with colour left in them), any coverage, any row length and offset.
TEST(ColorRaster, OpaquePenRowEqualsPixelByPixelCompositing)
{
    std::mt19937 random(7);
    const uint32_t pens[] = {0x102030FF, 0xFFFFFFFF, 0x000000FF, 0x8040C0FF};
    for (int round = 0; round < 2000; round++)
    {
        const uint32_t pen = pens[round % 4];
        const int32_t count = int32_t(random() % 19);
        std::vector<uint32_t> row(size_t(count) + 1);
        std::vector<uint8_t> coverage(size_t(count) + 1);
        for (int32_t i = 0; i <= count; i++)
        {
            const uint32_t kind = random() % 4;
            row[size_t(i)] = kind == 0 ? 0 : kind == 1 ? uint32_t(random()) & 0xFFFFFF00 : uint32_t(random());
            const uint32_t c = random() % 5;
            coverage[size_t(i)] = uint8_t(c == 0 ? 0 : c == 1 ? 255 : random() % 256);
        }
        // From the second element on, so that the rows need not be aligned.
        std::vector<uint32_t> expected = row;
        for (int32_t i = 1; i <= count; i++)
            if (const uint32_t c = coverage[size_t(i)])
                expected[size_t(i)] = c == 255 ? pen : CompositePixel(row[size_t(i)], ScalePixel(pen, c));
        CompositeOpaquePenRow(row.data() + 1, coverage.data() + 1, count, pen);
        SCOPED_TRACE(round);
        ASSERT_EQ(row, expected);
    }
}

// A layer of labels composited over a picture: the row is passed over where the source is
// transparent, even with colour left in a pixel of alpha 0, and otherwise composited pixel by
// pixel, for runs of every length at every offset.
TEST(ColorRaster, RowSkippingTransparentEqualsPixelByPixelCompositing)
{
    std::mt19937 random(11);
    for (int round = 0; round < 2000; round++)
    {
        const int32_t count = int32_t(random() % 23);
        std::vector<uint32_t> row(size_t(count) + 1);
        std::vector<uint32_t> source(size_t(count) + 1);
        // Long transparent runs, as around labels, with single pixels between them.
        const uint32_t transparentShare = 1 + random() % 8;
        for (int32_t i = 0; i <= count; i++)
        {
            row[size_t(i)] = random() % 3 == 0 ? 0 : uint32_t(random());
            const uint32_t kind = random() % (transparentShare + 3);
            source[size_t(i)] = kind == 0   ? uint32_t(random()) | 0xFF
                                : kind == 1 ? uint32_t(random())
                                : kind == 2 ? uint32_t(random()) & 0xFFFFFF00
                                            : 0;
        }
        std::vector<uint32_t> expected = row;
        for (int32_t i = 1; i <= count; i++)
        {
            const uint32_t word = source[size_t(i)];
            if ((word & 0xFF) == 255)
                expected[size_t(i)] = word;
            else if (word & 0xFF)
                expected[size_t(i)] = CompositePixel(row[size_t(i)], word);
        }
        CompositeRowSkippingTransparent(row.data() + 1, reinterpret_cast<const uint8_t*>(source.data() + 1), count);
        SCOPED_TRACE(round);
        ASSERT_EQ(row, expected);
    }
}

} // namespace
} // namespace Galdrimon
