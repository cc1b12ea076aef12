#include "graphics/PaintServer.h"
#include "graphics/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

TEST(PaintServer, LinearGradientIndexAndSpread)
{
    // A table whose entry i is the grey level i, opaque, to read indexes back.
    auto indexOf = [](const CPaintServer& server, int32_t x, int32_t y) {
        TColor c;
        server.GetColor(c, x, y);
        return int32_t(c.Red());
    };
    CLinearGradient gradient(TPoint(0, 0), TPoint(100, 0));
    const TColorRange ramp[] = {{0, 256, TColor(0)}};
    gradient.SetColorRanges(ramp, 1);
    std::vector<TColorRange> ranges;
    for (int32_t i = 0; i < 256; i++)
        ranges.push_back({i, i + 1, TColor::FromRgba(uint32_t(i), 0, 0)});
    gradient.SetColorRanges(ranges.data(), int32_t(ranges.size()));
    EXPECT_EQ(indexOf(gradient, 0, 0), 0);
    EXPECT_EQ(indexOf(gradient, 50, 7), 128); // 127.5 rounds away from zero
    EXPECT_EQ(indexOf(gradient, 100, -3), 255);
    const struct
    {
        int32_t spread, at150, atMinus60;
    } spreads[] = {{KSpreadPad, 255, 0}, {KSpreadRepeat, 127, 103}, {KSpreadReflect, 128, 152}};
    for (const auto& s : spreads)
    {
        SCOPED_TRACE(s.spread);
        gradient.spread = s.spread;
        EXPECT_EQ(indexOf(gradient, 150, 0), s.at150);
        EXPECT_EQ(indexOf(gradient, -60, 0), s.atMinus60);
    }

    // Start and end in one point: the index is 255 times the distance along x.
    CLinearGradient point(TPoint(10, 10), TPoint(10, 10));
    point.SetColorRanges(ranges.data(), int32_t(ranges.size()));
    EXPECT_EQ(indexOf(point, 10, 99), 0);
    EXPECT_EQ(indexOf(point, 11, 0), 255);

    // A diagonal: the projection onto the direction.
    CLinearGradient diagonal(TPoint(0, 0), TPoint(30, 40));
    diagonal.SetColorRanges(ranges.data(), int32_t(ranges.size()));
    EXPECT_EQ(indexOf(diagonal, 30, 40), 255);
    EXPECT_EQ(indexOf(diagonal, 40, -30), 0);

    // Radial: distance times 255 / radius; a radius of 0 counts as 1.
    CRadialGradient radial(TPoint(5, 5), 10);
    radial.SetColorRanges(ranges.data(), int32_t(ranges.size()));
    EXPECT_EQ(indexOf(radial, 5, 5), 0);
    EXPECT_EQ(indexOf(radial, 11, 13), 255);
    EXPECT_EQ(indexOf(radial, 5, 9), 102);
    radial.SetCentreAndRadius(TPoint(0, 0), 0);
    EXPECT_EQ(indexOf(radial, 1, 0), 255);
    EXPECT_EQ(indexOf(radial, 0, 0), 0);

    CRampGradient rampGradient;
    rampGradient.SetColorRanges(ranges.data(), int32_t(ranges.size()));
    EXPECT_EQ(indexOf(rampGradient, 200, 77), 200);
    EXPECT_EQ(indexOf(rampGradient, 300, 0), 44);
}

TEST(PaintServer, StopsAndRanges)
{
    const TColor red(0xFF0000FF), blue(0xFFFF0000);
    CLinearGradient gradient(TPoint(0, 0), TPoint(10, 0), red, blue);
    const TColor* table = gradient.GradientColors();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], red);
    EXPECT_EQ(table[255], TColor::FromRgba(1, 0, 255));
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(table[i].Alpha(), 255u) << i;

    // One stop: its colour everywhere.
    const TGradientStop one[] = {{0.5, TColor(0xFF00FF00)}};
    gradient.SetStops(one, 1);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(table[i].value, 0xFF00FF00u) << i;

    // Half-transparent stops are stored premultiplied.
    const TGradientStop half[] = {{0, TColor::FromRgba(255, 0, 0, 128)}, {1, TColor::FromRgba(255, 0, 0, 128)}};
    gradient.SetStops(half, 2);
    EXPECT_EQ(table[100], TColor::FromRgba(128, 0, 0, 128));

    // Offsets are held to 0..1 and to at least the offset before: a stop below the one
    // before starts where that one ends (a hard step), a negative first stop starts at 0
    // and does not flood the table, and one beyond 1 ends at the table's end.
    const TGradientStop backwards[] = {{0.25, red}, {-0.1, blue}};
    gradient.SetStops(backwards, 2);
    EXPECT_EQ(table[0], red);
    EXPECT_EQ(table[63], red);
    EXPECT_EQ(table[64], blue);
    EXPECT_EQ(table[255], blue);
    const TGradientStop negativeFirst[] = {{-0.5, red}, {0.5, blue}};
    gradient.SetStops(negativeFirst, 2);
    EXPECT_EQ(table[0], red);
    EXPECT_EQ(table[64], TColor::FromRgba(128, 0, 128));
    EXPECT_EQ(table[128], blue);
    EXPECT_EQ(table[255], blue);
    const TGradientStop beyond[] = {{0, red}, {2, blue}};
    gradient.SetStops(beyond, 2);
    EXPECT_EQ(table[128], TColor::FromRgba(128, 0, 128));

    // Colour ranges change only their entries and stop at 256.
    const TColorRange ranges[] = {{10, 20, TColor::FromRgba(0, 0, 0, 255)}, {250, 400, TColor::FromRgba(255, 255, 255, 0)}};
    gradient.SetStops(one, 1);
    gradient.SetColorRanges(ranges, 2);
    EXPECT_EQ(table[9].value, 0xFF00FF00u);
    EXPECT_EQ(table[10].value, 0xFF000000u);
    EXPECT_EQ(table[19].value, 0xFF000000u);
    EXPECT_EQ(table[20].value, 0xFF00FF00u);
    EXPECT_EQ(table[255].value, 0x00000000u);

    // Blended copies keep the kind, name and geometry and blend the table.
    gradient.name = CString("g");
    const std::shared_ptr<CPaintServer> blended = gradient.CreateBlended(TColor(0x80000000));
    ASSERT_TRUE(dynamic_cast<CLinearGradient*>(blended.get()));
    EXPECT_EQ(blended->name, CString("g"));
    TColor expected = table[0];
    expected.Blend(TColor(0x80000000));
    EXPECT_EQ(blended->GradientColors()[0], expected);
    EXPECT_NE(blended->GradientColors()[0], table[0]);
    EXPECT_EQ(blended->Bitmap(), nullptr);
}

TEST(PaintServer, PatternsAndTextures)
{
    auto bitmap = std::make_shared<CBitmap>(KBitmapTypeMono8Bit, 3, 2);
    for (int i = 0; i < 6; i++)
        bitmap->Pixels()[i] = uint8_t(10 * (i + 1));
    CPattern pattern(bitmap, 1, 0);
    TColor c;
    pattern.GetColor(c, 0, 0);
    EXPECT_EQ(c.Alpha(), 20u);
    pattern.GetColor(c, 2, 1);
    EXPECT_EQ(c.Alpha(), 40u); // wraps to column 0 of row 1
    pattern.GetColor(c, -1, -1);
    EXPECT_EQ(c.Alpha(), 40u);
    const auto copy = pattern.CreateBlended(TColor(0xFF0000FF));
    EXPECT_EQ(copy->Bitmap(), bitmap);
    copy->GetColor(c, 0, 0);
    EXPECT_EQ(c.Alpha(), 20u);

    const CBitmapTexture texture(bitmap.get());
    EXPECT_EQ(texture.Bounds(), TRect(0, 0, 3, 2));
    EXPECT_FALSE(texture.IsEmpty());
    EXPECT_TRUE(CBitmapTexture(nullptr).IsEmpty());
    EXPECT_EQ(CBitmapTexture(nullptr).Bounds(), TRect());
}

TEST(PaintServer, Hachures)
{
    const TColor colour = TColor::FromRgba(200, 100, 0);
    CHachure hachure(colour, 2, 10, 0);
    const TColor* table = hachure.Table();
    for (int j = 0; j < 256; j++)
    {
        SCOPED_TRACE(j);
        if (j <= 25)
        {
            EXPECT_EQ(table[j], colour);
        }
        else if (j <= 51)
        {
            EXPECT_GT(table[j].Alpha(), 0u);
            EXPECT_LT(table[j].Alpha(), 255u);
        }
        else if (j <= 230)
        {
            EXPECT_EQ(table[j].value, 0u);
        }
        else
        {
            EXPECT_LT(table[j].Alpha(), 255u);
        }
    }
    EXPECT_GT(table[255].Alpha(), 0u);
    // Entry 40: window [1.5625, 2.5625) covered by 0.4375 of the line: 112 of 255.
    EXPECT_EQ(table[40].Alpha(), (255u * 112 + 255) >> 8);
    ASSERT_NE(hachure.Hachure(), nullptr);
    EXPECT_EQ(hachure.Hachure()->spacing, 10);

    // Lines repeat every 256 / 25.5 pixels: x = 0 and 1 are inside the first line.
    TColor c;
    hachure.GetColor(c, 0, 5);
    EXPECT_EQ(c, colour);
    hachure.GetColor(c, 5, 5);
    EXPECT_EQ(c.value, 0u);

    // The tile: 60 by 16 pixels of 32-bit colour, alpha, blue, green, red in memory.
    const std::shared_ptr<const CBitmap> tile = hachure.Bitmap();
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->Type(), KBitmapTypeColor32Bit);
    EXPECT_EQ(tile->Width(), 60);
    EXPECT_EQ(tile->Height(), 16);
    EXPECT_EQ(hachure.Bitmap(), tile);
    EXPECT_EQ(std::vector<uint8_t>(tile->Row(3), tile->Row(3) + 4), (std::vector<uint8_t>{255, 0, 100, 200}));
    EXPECT_EQ(tile->PixelColor(5, 0).value, 0u);
    EXPECT_EQ(tile->PixelColor(0, 7), colour);
    hachure.GetColor(c, 10, 7);
    EXPECT_EQ(tile->PixelColor(10, 7), c);
    for (int32_t x = 0; x < 60; x++)
        EXPECT_EQ(tile->PixelColor(uint32_t(x), 0), tile->PixelColor(uint32_t(x), 9)) << x;

    // The tile keeps the angle's quadrant: lines along the other diagonal give a tile
    // mirrored left to right.
    CHachure rising(colour, 3, 12, M_PI / 4), falling(colour, 3, 12, -M_PI / 4);
    const auto a = rising.Bitmap(), b = falling.Bitmap();
    ASSERT_EQ(a->Width(), b->Width());
    ASSERT_EQ(a->Height(), b->Height());
    int differences = 0;
    for (int32_t y = 0; y < a->Height(); y++)
        for (int32_t x = 0; x < a->Width(); x++)
        {
            TColor pa, pb;
            rising.GetColor(pa, x, y);
            falling.GetColor(pb, x, y);
            differences += a->PixelColor(uint32_t(x), uint32_t(y)) != b->PixelColor(uint32_t(x), uint32_t(y));
            // Where the server paints a line, so does its tile (up to the tile's own
            // spacing, which is rounded to whole pixels).
            if (pa == colour)
            {
                EXPECT_GT(a->PixelColor(uint32_t(x), uint32_t(y)).Alpha(), 0u) << x << "," << y;
            }
            if (pb == colour)
            {
                EXPECT_GT(b->PixelColor(uint32_t(x), uint32_t(y)).Alpha(), 0u) << x << "," << y;
            }
        }
    EXPECT_GT(differences, 0);

    const auto blended = hachure.CreateBlended(TColor(0xFFFFFFFF));
    ASSERT_NE(blended->Hachure(), nullptr);
    EXPECT_EQ(blended->Hachure()->color.value, 0xFFFFFFFFu);
    blended->GetColor(c, 0, 0);
    EXPECT_EQ(c.value, 0xFFFFFFFFu);
    EXPECT_NE(blended->Bitmap(), tile);
}

} // namespace
} // namespace Galdrimon
