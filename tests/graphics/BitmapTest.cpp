#include "graphics/Bitmap.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

TEST(Bitmap, EmptyAndSized)
{
    const CBitmap empty;
    EXPECT_EQ(empty.Type(), KBitmapTypeMono8Bit);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_EQ(empty.RowBytes(), 0);
    EXPECT_EQ(empty.BitsPerPixel(), 8);
    EXPECT_EQ(empty.Pixels(), nullptr);
    EXPECT_EQ(empty.Palette(), nullptr);

    struct
    {
        uint32_t type;
        int32_t width, height, rowBytes, expectedRowBytes;
    } cases[] = {
        {KBitmapTypeMono16Bit, 3, 2, 0, 6},   {KBitmapTypeMono1Bit, 9, 1, 0, 2},
        {KBitmapTypeColor24Bit, 2, 2, 8, 8},  {KBitmapTypeMono8Bit, -4, 3, 0, 0},
        {KBitmapTypeColor32Bit, 5, 0, 0, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        const CBitmap bitmap(c.type, c.width, c.height, c.rowBytes);
        EXPECT_EQ(bitmap.RowBytes(), c.expectedRowBytes);
        EXPECT_EQ(bitmap.Width(), c.width > 0 ? c.width : 0);
        EXPECT_EQ(bitmap.BitsPerPixel(), int32_t(c.type & 0x3F));
        const size_t size = size_t(bitmap.RowBytes()) * size_t(bitmap.Height());
        for (size_t i = 0; i < size; i++)
            EXPECT_EQ(bitmap.Pixels()[i], 0);
    }
}

TEST(Bitmap, MoveLeavesSourceEmpty)
{
    CBitmap source(KBitmapTypeMono16Bit, 4, 3);
    source.Pixels()[source.RowBytes() * 2 + 1] = 7;
    CBitmap copy = source;
    CBitmap moved = std::move(source);
    EXPECT_EQ(moved.Width(), 4);
    EXPECT_EQ(moved.Pixels()[moved.RowBytes() * 2 + 1], 7);
    EXPECT_EQ(copy.Pixels()[copy.RowBytes() * 2 + 1], 7);
    EXPECT_EQ(source.Width(), 0);
    EXPECT_EQ(source.Height(), 0);
    EXPECT_EQ(source.RowBytes(), 0);
    EXPECT_EQ(source.Pixels(), nullptr);
    EXPECT_EQ(source.Type(), KBitmapTypeMono16Bit);
    source = std::move(moved);
    EXPECT_EQ(source.Height(), 3);
    EXPECT_EQ(moved.Pixels(), nullptr);
}

} // namespace
} // namespace Galdrimon
