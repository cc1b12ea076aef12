#include <gtest/gtest.h>

#include "ContourText.h"
#include "base/Result.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PaintServer.h"

namespace Galdrimon
{
namespace
{

using Test::MakeContour;

// The closed contour of a pixel rectangle in 1/64 pixel.
CContour Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return MakeContour(std::to_string(x0 * 64) + "," + std::to_string(y0 * 64) + " " + std::to_string(x1 * 64) + "," +
                           std::to_string(y0 * 64) + " " + std::to_string(x1 * 64) + "," + std::to_string(y1 * 64) +
                           " " + std::to_string(x0 * 64) + "," + std::to_string(y1 * 64),
                       true);
}

TEST(LabelBuffer, ClearedBufferTestsFreeExceptAtLevelZero)
{
    C32BitColorBitmapGraphicsContext buffer(CDrawingResources::CreateShared(), 20, 20);
    CBitmap mask(KBitmapTypeMono8Bit, 2, 2);
    mask.Pixels()[0] = 1;
    const CBitmapTexture texture(&mask);
    EXPECT_EQ(buffer.TestRect(TRect(2, 2, 6, 6), false, 1), 0);
    EXPECT_EQ(buffer.TestRect(TRect(2, 2, 6, 6), false, 0), 1);
    EXPECT_EQ(buffer.TestPath(Box(2, 2, 6, 6), 1), 0);
    EXPECT_EQ(buffer.TestPath(Box(2, 2, 6, 6), 0), 1);
    EXPECT_EQ(buffer.TestBitmap(mask, TPoint(3, 3), false), 0);
    EXPECT_EQ(buffer.TestTexture(texture, TPointFP(3, 3), TTransform(), false), 0);
    // An empty rectangle inside the buffer.
    EXPECT_EQ(buffer.TestRect(TRect(4, 4, 4, 8), false, 0), 0);
}

TEST(LabelBuffer, MarksAndLevels)
{
    C32BitColorBitmapGraphicsContext buffer(CDrawingResources::CreateShared(), 20, 20);
    buffer.MarkRect(TRect(2, 2, 6, 6), 5);
    const struct
    {
        uint8_t z;
        int32_t hit;
    } cases[] = {{4, 1}, {5, 1}, {6, 0}, {200, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.z));
        EXPECT_EQ(buffer.TestRect(TRect(2, 2, 6, 6), false, c.z), c.hit);
        EXPECT_EQ(buffer.TestPath(Box(2, 2, 6, 6), c.z), c.hit);
    }
    // A lower mark leaves the levels at 5; a marked area blocks bitmaps at any level.
    buffer.MarkRect(TRect(2, 2, 6, 6), 3);
    EXPECT_EQ(buffer.TestRect(TRect(2, 2, 6, 6), false, 5), 1);
    CBitmap mask(KBitmapTypeMono1Bit, 1, 1);
    mask.Pixels()[0] = 0x80;
    EXPECT_EQ(buffer.TestBitmap(mask, TPoint(3, 3), false), 1);
    EXPECT_EQ(buffer.TestBitmap(mask, TPoint(7, 7), false), 0);

    // Marking a path raises levels wherever the path touches, even with coverage 1; a path
    // touching a pixel by a sliver hits it.
    buffer.MarkPath(MakeContour("640,640 641,640 641,704 640,704", true), 9);
    EXPECT_EQ(buffer.TestRect(TRect(10, 10, 11, 11), false, 9), 1);
    EXPECT_EQ(buffer.TestPath(MakeContour("700,640 705,640 705,700 700,700", true), 9), 1);
    EXPECT_EQ(buffer.TestPath(MakeContour("704,640 768,640 768,704 704,704", true), 9), 0);

    // Drawn pixels are occupied at every level and are not marked over.
    buffer.FillRect(TRect(15, 15, 16, 16));
    EXPECT_EQ(buffer.TestRect(TRect(15, 15, 16, 16), false, 255), 1);
    buffer.MarkRect(TRect(15, 15, 16, 16), 7);
    EXPECT_EQ(buffer.Bitmap()->Row(15)[60 + 3], 0);
}

TEST(LabelBuffer, EdgesAndBitmapTypes)
{
    C32BitColorBitmapGraphicsContext buffer(CDrawingResources::CreateShared(), 20, 20);
    // One pixel outside: a collision unclipped, tested inside with clip.
    EXPECT_EQ(buffer.TestRect(TRect(-1, 0, 5, 5), false, 1), 1);
    EXPECT_EQ(buffer.TestRect(TRect(-1, 0, 5, 5), true, 1), 0);
    EXPECT_EQ(buffer.TestRect(TRect(16, 16, 21, 20), false, 1), 1);
    CBitmap mask(KBitmapTypeMono8Bit, 2, 2);
    EXPECT_EQ(buffer.TestBitmap(mask, TPoint(19, 0), false), 1);
    EXPECT_EQ(buffer.TestBitmap(mask, TPoint(19, 0), true), 0);
    // A 24-bit bitmap always overlaps once placed inside.
    EXPECT_EQ(buffer.TestBitmap(CBitmap(KBitmapTypeColor24Bit, 2, 2), TPoint(3, 3), false), 1);
    EXPECT_EQ(buffer.TestBitmap(CBitmap(KBitmapTypeColor24Bit, 2, 2), TPoint(30, 30), true), 0);
    try
    {
        buffer.TestBitmap(CBitmap(KBitmapTypeColor16Bit, 2, 2), TPoint(3, 3), false);
        ADD_FAILURE() << "no error";
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorUnimplemented);
    }
    // A texture whose mapped corner leaves the buffer collides unclipped.
    const CBitmapTexture texture(&mask);
    EXPECT_EQ(buffer.TestTexture(texture, TPointFP(19, 0), TTransform(), false), 1);
    EXPECT_EQ(buffer.TestTexture(texture, TPointFP(18, 0), TTransform(), false), 0);
}

} // namespace
} // namespace Galdrimon
