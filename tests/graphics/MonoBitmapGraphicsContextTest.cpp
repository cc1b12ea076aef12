/*
 * Exercises the 8-bit grey drawing context: colours are reduced to a grey level and blended into
 * the bitmap by alpha and coverage, and the test calls then compare stored levels with a
 * threshold. Most tests draw first and read the bytes back through Bitmap(), so later expectations
 * depend on the earlier fills in the same test. The last test fills a bitmap directly, without a
 * context, where alpha plays no part.
 */
#include "base/Result.h"
#include "geometry/Contour.h"
#include "graphics/MonoBitmapGraphicsContext.h"
#include "graphics/PaintServer.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

// A rectangle of whole pixels as a path in 1/64 pixel.
CContour PixelRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Corners run around the rectangle in order, and the contour is closed so that the last one
    // joins the first.
    CContour c;
    for (const TPoint& p : {TPoint(x0, y0), TPoint(x1, y0), TPoint(x1, y1), TPoint(x0, y1)})
        c.AppendPoint(TOutlinePoint(p.x * 64, p.y * 64));
    c.SetClosed(true);
    return c;
}

TEST(GreyContext, SizeAndClear)
{
    // A width of 0 is raised to 1, so the bitmap has a column to write to.
    C8BitMonoBitmapGraphicsContext context(nullptr, 0, 3);
    ASSERT_EQ(context.Bitmap()->Width(), 1);
    EXPECT_EQ(context.Bitmap()->Height(), 3);
    EXPECT_EQ(context.Bitmap()->Type(), uint32_t(KBitmapTypeMono8Bit));
    EXPECT_EQ(context.Bounds(), TRect(0, 0, 1, 3));
    context.SetColor(TColor(0xFFFFFFFF));
    context.FillRect(TRect(0, 0, 1, 3));
    EXPECT_EQ(context.Bitmap()->Row(2)[0], 255);
    context.Clear();
    EXPECT_EQ(context.Bitmap()->Row(2)[0], 0);
}

TEST(GreyContext, FillsBlendByAlphaAndCoverage)
{
    C8BitMonoBitmapGraphicsContext context(nullptr, 8, 8);
    context.SetColor(TColor(0xFF0000FF)); // opaque red
    EXPECT_EQ(context.FillPath(PixelRect(1, 1, 4, 4)), 0);
    // Red counts for about 0.3 of full grey: 76 of 255.
    EXPECT_EQ(context.Bitmap()->Row(2)[2], 76);
    EXPECT_EQ(context.Bitmap()->Row(0)[0], 0);

    // White at weight 128 into 0 gives 128; black at weight 128 into 255 also gives 128.
    context.SetColor(TColor(0x80FFFFFF));
    context.FillRect(TRect(5, 0, 6, 1));
    EXPECT_EQ(context.Bitmap()->Row(0)[5], 128);
    context.SetColor(TColor(0xFFFFFFFF));
    context.FillRect(TRect(6, 0, 7, 1));
    // With the blend spelled out at the end of this test, black gives 255 + ((-255 * 128 + 255) >>
    // 8) = 255 - 127 = 128; the shift rounds down.
    context.SetColor(TColor(0x80000000));
    context.FillRect(TRect(6, 0, 7, 1));
    EXPECT_EQ(context.Bitmap()->Row(0)[6], 128);

    // The same grey with a new alpha changes the weight at the next call.
    context.SetColor(TColor(0xFF000000));
    context.FillRect(TRect(7, 7, 8, 8));
    context.SetColor(TColor(0xFFFFFFFF));
    context.FillRect(TRect(7, 7, 8, 8));
    // White over white stays 255, so only CachedAlpha reveals that the new alpha was taken up.
    context.SetAlpha(0x40);
    context.FillRect(TRect(7, 7, 8, 8));
    EXPECT_EQ(context.CachedAlpha(), 0x40);
    EXPECT_EQ(context.Bitmap()->Row(7)[7], 255);
    context.SetColor(TColor(0x40000000));
    context.FillRect(TRect(7, 7, 8, 8));
    // The sum is 255 - 63 = 192.
    EXPECT_EQ(context.Bitmap()->Row(7)[7], 255 + ((-255 * 64 + 255) >> 8));
}

TEST(GreyContext, BitmapsTexturesAndTests)
{
    C8BitMonoBitmapGraphicsContext context(nullptr, 8, 8);
    context.SetColor(TColor(0xFFFFFFFF));
    CBitmap mono(KBitmapTypeMono1Bit, 3, 1);
    mono.Row(0)[0] = 0xA0; // pixels 0 and 2
    EXPECT_EQ(context.DrawBitmap(mono, TPoint(1, 1)), 0);
    EXPECT_EQ(context.Bitmap()->Row(1)[1], 255);
    EXPECT_EQ(context.Bitmap()->Row(1)[2], 0);
    EXPECT_EQ(context.Bitmap()->Row(1)[3], 255);
    CBitmap grey(KBitmapTypeMono8Bit, 2, 1);
    grey.Row(0)[0] = 128;
    context.DrawBitmap(grey, TPoint(6, 6));
    EXPECT_EQ(context.Bitmap()->Row(6)[6], 128);

    // The point holding 255 reaches the threshold of 200 and the one holding 128 doesn't. A point
    // outside the bitmap is no hit, even at threshold 0.
    EXPECT_EQ(context.TestPoint(TPoint(1, 1), true, 200), 1);
    EXPECT_EQ(context.TestPoint(TPoint(6, 6), true, 200), 0);
    EXPECT_EQ(context.TestPoint(TPoint(-1, 1), true, 0), 0);
    EXPECT_EQ(context.TestRect(TRect(0, 0, 8, 8), 254), 1);
    EXPECT_EQ(context.TestRect(TRect(4, 4, 6, 6), 0), 0);
    // The only drawn pixel in this path is the 128 at (6, 6), so 128 hits and 129 misses: the
    // threshold itself counts.
    EXPECT_EQ(context.TestPath(PixelRect(5, 5, 8, 8), 128), 1);
    EXPECT_EQ(context.TestPath(PixelRect(5, 5, 8, 8), 129), 0);
    EXPECT_EQ(context.TestBitmap(mono, TPoint(1, 1), 100), 1);
    // Moved one pixel left, the set pixels fall on the empty columns 0 and 2. The unset middle one
    // lies over the 255 in column 1 and must not count.
    EXPECT_EQ(context.TestBitmap(mono, TPoint(0, 1), 100), 0);

    // Gives the thrown code, or 0 if nothing was thrown. It is written 0u because both returns
    // must deduce the same type.
    const auto code = [](const std::function<void()>& f) {
        try
        {
            f();
        }
        catch (const TResult& r)
        {
            return r.Code();
        }
        return 0u;
    };
    CBitmap colour(KBitmapTypeColor32Bit, 2, 2);
    CBitmapTexture texture(&grey);
    EXPECT_EQ(code([&] { context.DrawBitmap(colour, TPoint(0, 0)); }), KErrorUnimplemented);
    EXPECT_EQ(code([&] { context.DrawTexture(texture, TPointFP(0, 0), TTransform()); }), KErrorUnimplemented);
    EXPECT_EQ(code([&] { context.TestBitmap(colour, TPoint(0, 0), 0); }), KErrorUnimplemented);
}

// The grey fill without a context ignores the colour's alpha.
TEST(GreyContext, FillPathGreyWritesTheGreyWhateverTheAlpha)
{
    CBitmap bitmap(KBitmapTypeMono8Bit, 6, 6);
    // Through a context, this same colour over 0 gave 128.
    EXPECT_EQ(bitmap.FillPathGrey(PixelRect(1, 1, 5, 5), TColor(0x80FFFFFF)).Code(), 0u);
    EXPECT_EQ(bitmap.Row(3)[3], 255);
    EXPECT_EQ(bitmap.Row(0)[0], 0);
}

} // namespace
} // namespace Galdrimon
