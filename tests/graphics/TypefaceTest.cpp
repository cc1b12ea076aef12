/*
 * Checks font specifications and the FreeType faces and glyphs that use them, in good part against
 * FreeType called directly. An accessor loads a font source into a resource, the resource holds
 * the faces, and a face hands out a glyph for a character. A glyph's Draw renders it and reports
 * its box, and with a null context it does so without painting. Outline glyphs keep renderings for
 * reuse, and RenderCount rises only when a new one is made, so the tests of this depend on the
 * exact order of their Draw calls.
 */
#include "ThrownCode.h"

#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::ThrownCode;

const char* const KFixtures = GALDRIMON_TEST_DATA "/fonts/";

// A file that can't be loaded makes this throw, as the bad-input test shows, so the tests use the
// result without checking it.
std::unique_ptr<CTypefaceResource> Load(CFreeTypeAccessor& accessor, const std::string& file)
{
    return accessor.LoadTypefaces(TFontSource(CString(file)));
}

TEST(FontSpec, SetSizeClampsRoundsToSinglePrecisionAndResetsTheTransform)
{
    // The limits are 1 and 10000. 12.3 has no exact binary form: its nearest single-precision
    // value, widened again, is 12.300000190734863, while 12 is exact. That is why the comparison
    // below needs no tolerance.
    const struct
    {
        double in, out;
    } cases[] = {{0.5, 1.0}, {20000, 10000}, {12.3, 12.300000190734863}, {12, 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        TFontSpec fontSpec;
        // A stretch that SetSize has to undo. Code that wants both a size and a transform must set
        // the transform second.
        fontSpec.transform = TTransform(2, 0, 0, 1, 0, 0);
        fontSpec.SetSize(c.in);
        EXPECT_EQ(fontSpec.size, c.out);
        EXPECT_TRUE(fontSpec.transform == TTransform());
    }
}

TEST(FontSpec, UnicodeRangeBits)
{
    // Some entries sit on either side of a border: 0x36F still belongs to bit 0, 0x370 to bit 1,
    // and 0xFB01 and 0xFB13 differ though they are close. Bit 31 turns up for characters as far
    // apart as 0x0510, 0x20AC, 0x1F600 and 0x30000.
    const struct
    {
        uint32_t c, bit;
    } cases[] = {{0x41, 0x1},       {0x1E9E, 0x1},       {0x20AC, 0x80000000}, {0x3042, 0x2000000},
                 {0xAC00, 0x200000}, {0xFB01, 0x1},       {0xFB13, 0x8},        {0xFFE0, 0x10000000},
                 {0x1F600, 0x80000000}, {0x20000, 0x10000000}, {0x0416, 0x4}, {0x0510, 0x80000000},
                 {0x0E01, 0x10000}, {0x0E81, 0x20000},   {0x30000, 0x80000000}, {0x36F, 0x1}, {0x370, 0x2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(UnicodeRangeBit(c.c), c.bit);
    }
    // Each group's probe lies in its own group.
    for (int32_t i = 0; i < KUnicodeRangeCount; i++)
        EXPECT_EQ(UnicodeRangeBit(UnicodeRangeProbe(i)), uint32_t(1) << i) << i;
}

TEST(FontSpec, BaselineOffsets)
{
    // Heights above the baseline are negative and the descent below it is positive, since y grows
    // downward.
    TTypefaceMetrics m;
    m.capHeight = -10;
    m.descent = 3;
    m.xHeight = -6;
    // The middle between the top of the capitals and the descent: (10 - 3) / 2 = 3.5.
    EXPECT_EQ(BaselineOffset(m, KBaselineCentral), 3.5);
    EXPECT_EQ(BaselineOffset(m, KBaselineHanging), 10);
    EXPECT_EQ(BaselineOffset(m, KBaselineIdeographic), -3);
    // Half the height of the small letters: 6 / 2 = 3. The mathematical baseline below takes half
    // the capitals' height instead: 10 / 2 = 5.
    EXPECT_EQ(BaselineOffset(m, KBaselineMiddle), 3);
    EXPECT_EQ(BaselineOffset(m, KBaselineMathematical), 5);
    // An unknown baseline kind leaves the text where it is.
    EXPECT_EQ(BaselineOffset(m, 99), 0);
}

TEST(FreeType, CollectionsNumberTheirFacesInOrder)
{
    CFreeTypeAccessor accessor;
    auto two = Load(accessor, std::string(KFixtures) + "two-faces.ttc");
    auto three = Load(accessor, std::string(KFixtures) + "three-faces.ttc");
    ASSERT_EQ(two->Typefaces().size(), 2u);
    ASSERT_EQ(three->Typefaces().size(), 3u);
    // The counter is carried from one resource to the next, so indices don't repeat: the first
    // collection takes 0 and 1, the second 2, 3 and 4, and 5 is the next free one. Swapping the
    // two calls would change every index checked below.
    int32_t counter = 0;
    two->NumberTypefaces(counter);
    three->NumberTypefaces(counter);
    EXPECT_EQ(counter, 5);
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(three->Typefaces()[size_t(i)]->index, 2 + i);
    EXPECT_EQ(two->Typefaces()[1]->index, 1);
    EXPECT_EQ(two->Typefaces()[0]->style, 0u);
    EXPECT_EQ(two->Typefaces()[1]->style, uint32_t(KFontStyleBold));
    // The serif face of the collection is recognised by its classification.
    EXPECT_EQ(three->Typefaces()[2]->style & KFontStyleSerif, uint32_t(KFontStyleSerif));
    EXPECT_EQ(three->Typefaces()[0]->ranges, 0x1u);
    EXPECT_EQ(two->MemoryUsed(), 2 * 4464);
}

TEST(FreeType, SmallFilesAreReadIntoMemoryLargeOnesOpenedByName)
{
    CFreeTypeAccessor accessor;
    auto small = Load(accessor, std::string(KFixtures) + "latin-no-h.ttf");
    auto* face = static_cast<CFreeTypeFace*>(small->Typefaces()[0].get());
    // The two ways of loading can be told apart by the source: a file read into memory has data
    // and no name, one opened by name has a name and no data.
    EXPECT_TRUE(face->Source().name.IsEmpty());
    EXPECT_NE(face->Source().data, nullptr);
    // Without "H" the cap height is three quarters of the size.
    EXPECT_EQ(face->CapHeightRatio(), 0.75);
    // 0.75 * 12 = 9, negative because it lies above the baseline. No size was applied, so a face
    // starts at 12 px.
    EXPECT_EQ(face->metrics.capHeight, -9);
    EXPECT_EQ(face->name.ToUtf8(), "DejaVu Sans");

    auto large = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
    auto* big = static_cast<CFreeTypeFace*>(large->Typefaces()[0].get());
    EXPECT_EQ(big->Source().name.ToUtf8(), GALDRIMON_FONT_DEJAVU_SANS);
    EXPECT_EQ(big->Source().data, nullptr);
    // 0x4 is the range bit that UnicodeRangeBits expects for U+0416, so the large face is known to
    // cover that group.
    EXPECT_NE(big->ranges & 0x4, 0u);
}

TEST(FreeType, BadInputGivesItsCodes)
{
    CFreeTypeAccessor accessor;
    // A file that isn't there and a file that isn't a font have different codes.
    EXPECT_EQ(ThrownCode([&] { Load(accessor, std::string(KFixtures) + "missing.ttf"); }), KErrorFontFileNotFound);
    EXPECT_EQ(ThrownCode([&] { Load(accessor, GALDRIMON_TEST_DATA "/tiny.osm"); }), KErrorUnknownDataFormat);
    std::string junk;
    for (int i = 0; i < 40; i++)
        junk += "not a font at all, only words. ";
    // Bytes handed over in memory give the same code as a file with the wrong content.
    EXPECT_EQ(ThrownCode([&] { accessor.LoadTypefaces(TFontSource(junk.data(), junk.size(), true)); }),
              KErrorUnknownDataFormat);
    // Running out of memory keeps a code of its own, while an invalid argument becomes the general
    // error.
    EXPECT_EQ(FreeTypeResult(FT_Err_Out_Of_Memory), KErrorNoMemory);
    EXPECT_EQ(FreeTypeResult(FT_Err_Invalid_Argument), KErrorGeneral);
    EXPECT_EQ(FreeTypeResult(0), KErrorNone);
}

TEST(FreeType, SizesGoToHalfPixels)
{
    CFreeTypeAccessor accessor;
    auto resource = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
    CTypeface& face = *resource->Typefaces()[0];
    // Sizes go to the nearest half: 12.2 becomes 12.0, while 12.3 is nearer to 12.5. Whole sizes
    // stay as they are.
    const struct
    {
        double size;
        int32_t pixels;
    } cases[] = {{12.2, 12}, {12.3, 13}, {1, 1}, {100, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        TFontSpec fontSpec;
        // Assigned directly and not through SetSize, so the rounding seen here is that of
        // ApplyFontSpec alone.
        fontSpec.size = c.size;
        face.ApplyFontSpec(fontSpec);
        // FreeType reports 12.5 pixels per em as 13 (rounded).
        EXPECT_EQ(face.metrics.pixelSize, c.pixels);
    }
}

// The engine's glyph of "A" at 12 px against FreeType's own rendering of the same unhinted,
// unscaled outline under the same 26.6 matrix.
TEST(FreeType, MetricsAndGlyphMatchFreeTypesOwnOutput)
{
    CFreeTypeAccessor accessor;
    TFontSource source{CString(GALDRIMON_FONT_DEJAVU_SANS)};
    auto resource = accessor.LoadTypefaces(source);
    CTypeface& face = *resource->Typefaces()[0];

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face ft;
    ASSERT_EQ(FT_New_Face(library, GALDRIMON_FONT_DEJAVU_SANS, 0, &ft), 0);
    // Sizes are in 1/64 points, and a resolution of 0 means 72 dots per inch, where a point is a
    // pixel. This matches the 12 px a face has right after loading.
    ASSERT_EQ(FT_Set_Char_Size(ft, 12 * 64, 12 * 64, 0, 0), 0);
    EXPECT_EQ(face.metrics.pixelSize, ft->size->metrics.y_ppem);
    // FreeType gives these in 1/64 pixels with y growing upward. The face keeps whole pixels with
    // y growing downward, hence the division and the change of sign.
    EXPECT_EQ(face.metrics.ascender, -int32_t(ft->size->metrics.ascender / 64));
    EXPECT_EQ(face.metrics.descender, -int32_t(ft->size->metrics.descender / 64));

    ASSERT_EQ(FT_Load_Glyph(ft, FT_Get_Char_Index(ft, 'H'), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP), 0);
    // Read before "A" is loaded: a face has a single glyph slot, and the next FT_Load_Glyph
    // overwrites it.
    const double capHeight = double(ft->glyph->metrics.horiBearingY) / ft->units_per_EM;
    EXPECT_EQ(face.metrics.capHeight, -int32_t(std::round(12.0 * capHeight)));
    ASSERT_EQ(FT_Load_Glyph(ft, FT_Get_Char_Index(ft, 'A'), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP), 0);
    const FT_Glyph_Metrics m = ft->glyph->metrics;
    FT_Glyph glyph;
    ASSERT_EQ(FT_Get_Glyph(ft->glyph, &glyph), 0);
    FT_Matrix matrix;
    // 16.16 fixed point: with 2048 units to the em, 12 * 64 / 2048 = 0.375 is stored as 24576.
    matrix.xx = matrix.yy = FT_Fixed(12.0 * 64 / ft->units_per_EM * 65536);
    matrix.xy = matrix.yx = 0;
    FT_Glyph_Transform(glyph, &matrix, nullptr);
    ASSERT_EQ(FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
    const FT_BitmapGlyph expected = reinterpret_cast<FT_BitmapGlyph>(glyph);

    auto ours = face.GetGlyph('A');
    ASSERT_TRUE(ours);
    // Advance and top are fractions of the em and don't depend on the size, so they are compared
    // with FreeType's font units divided by units_per_EM.
    EXPECT_FLOAT_EQ(ours->advance, float(m.horiAdvance) / float(ft->units_per_EM));
    EXPECT_FLOAT_EQ(ours->top, float(m.horiBearingY) / float(ft->units_per_EM));
    TFontSpec fontSpec;
    TRect box;
    // Even without a context the glyph is rendered, at whole pixels here, so no fraction enters
    // the comparison.
    EXPECT_EQ(ours->Draw(nullptr, fontSpec, 10, 20, &box), 0);
    ASSERT_TRUE(ours->renderedBitmap);
    const CBitmap& b = *ours->renderedBitmap;
    EXPECT_EQ(b.Type(), uint32_t(KBitmapTypeMono8Bit));
    // A wrong size has to end the test here, since the loop below would otherwise read beyond the
    // smaller bitmap.
    ASSERT_EQ(b.Width(), int32_t(expected->bitmap.width));
    ASSERT_EQ(b.Height(), int32_t(expected->bitmap.rows));
    // The box is the bitmap's place around the pen at (10, 20). FreeType's top counts upward, so
    // it is subtracted from y.
    EXPECT_EQ(box, TRect(10 + expected->left, 20 - expected->top, 10 + expected->left + b.Width(),
                         20 - expected->top + b.Height()));
    for (int32_t y = 0; y < b.Height(); y++)
        EXPECT_EQ(std::memcmp(b.Row(y), expected->bitmap.buffer + y * expected->bitmap.pitch, size_t(b.Width())), 0)
            << "row " << y;
    FT_Done_Glyph(glyph);
    FT_Done_Face(ft);
    FT_Done_FreeType(library);
}

TEST(FreeType, RenderingsAreKeptPerFractionSizeAndSmoothing)
{
    CFreeTypeAccessor accessor;
    auto resource = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
    auto glyph = resource->Typefaces()[0]->GetGlyph('A');
    // Points into the object that glyph owns, so it is valid only as long as glyph is.
    auto* outline = static_cast<CFreeTypeOutlineGlyph*>(glyph.get());
    TFontSpec fontSpec;
    TRect box;
    glyph->Draw(nullptr, fontSpec, 10.25, 5, &box);
    glyph->Draw(nullptr, fontSpec, 20.25, 5, &box);
    // 10.25 and 20.25 share the fraction 16/64 and differ only in whole pixels, so the second call
    // reuses the first rendering and moves it.
    EXPECT_EQ(outline->RenderCount(), 1);
    glyph->Draw(nullptr, fontSpec, 10.5, 5, &box);
    EXPECT_EQ(outline->RenderCount(), 2);
    // -0.5 is pixel -1 at fraction 32: the same rendering as 10.5.
    TRect left;
    glyph->Draw(nullptr, fontSpec, -0.5, 5, &left);
    EXPECT_EQ(outline->RenderCount(), 2);
    // 10.5 lies in pixel 10 and -0.5 in pixel -1, so the same bitmap lands 11 pixels further left.
    EXPECT_EQ(left.minX, box.minX - 11);
    // Smoothing is part of what a rendering is kept under: the place is unchanged, yet a new
    // bitmap of one bit a pixel is made.
    fontSpec.smoothing = 0;
    glyph->Draw(nullptr, fontSpec, -0.5, 5, &left);
    EXPECT_EQ(outline->RenderCount(), 3);
    EXPECT_EQ(glyph->renderedBitmap->Type(), uint32_t(KBitmapTypeMono1Bit));

    // A space advances but has no pixels.
    auto space = resource->Typefaces()[0]->GetGlyph(' ');
    ASSERT_TRUE(space);
    EXPECT_GT(space->advance, 0);
    fontSpec.smoothing = 1;
    space->Draw(nullptr, fontSpec, 3, 4, &box);
    EXPECT_FALSE(space->renderedBitmap);
    EXPECT_EQ(box.minX, box.maxX);
    // A character the face lacks gives no glyph at all, unlike the space, whose glyph exists but
    // has an empty box.
    EXPECT_FALSE(resource->Typefaces()[0]->GetGlyph(0xE000));
}

TEST(FreeType, RenderingsOfSeveralSizesAndTurnedTextAreKeptTogether)
{
    CFreeTypeAccessor accessor;
    auto resource = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
    auto glyph = resource->Typefaces()[0]->GetGlyph('e');
    auto* outline = static_cast<CFreeTypeOutlineGlyph*>(glyph.get());
    TFontSpec small, large, turned;
    small.size = 10;
    large.size = 14;
    turned.size = 10;
    // A pure rotation: 0.8 and 0.6 are its cosine and sine, and 0.64 + 0.36 = 1, so the letter
    // keeps its size.
    turned.transform = TTransform(0.8, 0.6, -0.6, 0.8, 0, 0);
    TRect first, box;
    glyph->Draw(nullptr, small, 10.25, 5, &first);
    glyph->Draw(nullptr, large, 10.25, 5, &box);
    // Text along a path: turned, at a fraction of a pixel in both directions.
    glyph->Draw(nullptr, turned, 10.25, 5.5, &box);
    EXPECT_EQ(outline->RenderCount(), 3);
    // Upright text of both sizes again: nothing is rendered anew, and the box is the same.
    glyph->Draw(nullptr, small, 10.25, 5, &box);
    EXPECT_EQ(box, first);
    glyph->Draw(nullptr, large, 10.25, 5, &box);
    EXPECT_EQ(outline->RenderCount(), 3);
    // Beyond the kept sizes the one unused longest gives way.
    for (const double size : {11.0, 12.0, 13.0, 15.0})
    {
        TFontSpec other;
        other.size = size;
        glyph->Draw(nullptr, other, 10.25, 5, &box);
    }
    EXPECT_EQ(outline->RenderCount(), 7);
    // The small size has been given up and must be rendered again, yet with the same box as at
    // first.
    glyph->Draw(nullptr, small, 10.25, 5, &box);
    EXPECT_EQ(outline->RenderCount(), 8);
    EXPECT_EQ(box, first);
}

// Text on a baseline at a fraction of a pixel (such as the middle of the capitals) meets one
// vertical fraction a size: its renderings are kept as those at whole pixels are. Turned
// text is kept by its whole key, apart: it never pushes out an upright size.
TEST(FreeType, RenderingsAreKeptPerVerticalFractionAndTurnedOnesApart)
{
    CFreeTypeAccessor accessor;
    auto resource = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
    auto glyph = resource->Typefaces()[0]->GetGlyph('g');
    auto* outline = static_cast<CFreeTypeOutlineGlyph*>(glyph.get());
    TFontSpec fontSpec;
    fontSpec.size = 11;
    TRect first, box;
    // 5.375 is pixel 5 at fraction 24/64. The next call has another horizontal fraction and needs
    // a second rendering; the third has both fractions of the first, so it only moves that one by
    // 10 and 2 pixels.
    glyph->Draw(nullptr, fontSpec, 10.25, 5.375, &first);
    glyph->Draw(nullptr, fontSpec, 30.5, 5.375, &box);
    glyph->Draw(nullptr, fontSpec, 20.25, 7.375, &box);
    EXPECT_EQ(outline->RenderCount(), 2);
    EXPECT_EQ(box, TRect(first.minX + 10, first.minY + 2, first.maxX + 10, first.maxY + 2));
    // Holding the bitmap keeps its address from being used again, so the equality at the end
    // proves that this very rendering was kept.
    const std::shared_ptr<CBitmap> kept = glyph->renderedBitmap;

    // Four upright keys fill the sets; turned text at a key seen before is not rendered again,
    // at another fraction or angle it is, and the upright renderings stay.
    for (const double size : {12.0, 13.0, 14.0})
    {
        TFontSpec other;
        other.size = size;
        glyph->Draw(nullptr, other, 10.25, 5, &box);
    }
    // Two renderings at size 11 and one for each of the three other sizes.
    EXPECT_EQ(outline->RenderCount(), 5);
    TFontSpec turned = fontSpec;
    turned.transform = TTransform(0.8, 0.6, -0.6, 0.8, 0, 0);
    TRect turnedBox;
    glyph->Draw(nullptr, turned, 10.25, 5.375, &turnedBox);
    glyph->Draw(nullptr, fontSpec, 10.25, 5.375, &box);
    // The whole pixels differ but both fractions and the matrix are those of the first turned
    // call, so the rendering is reused, 30 pixels to the right and 4 down. The count rises to 6
    // for the turned letter once.
    glyph->Draw(nullptr, turned, 40.25, 9.375, &box);
    EXPECT_EQ(outline->RenderCount(), 6);
    EXPECT_EQ(box, TRect(turnedBox.minX + 30, turnedBox.minY + 4, turnedBox.maxX + 30, turnedBox.maxY + 4));
    // Another fraction makes the seventh rendering, and the other angle below the eighth.
    glyph->Draw(nullptr, turned, 10.5, 5.375, &box);
    turned.transform = TTransform(0.6, 0.8, -0.8, 0.6, 0, 0);
    glyph->Draw(nullptr, turned, 10.25, 5.375, &box);
    EXPECT_EQ(outline->RenderCount(), 8);
    // Three turned renderings have been made since the sets were full. If they shared room with
    // upright ones, this size would have been pushed out and the count would rise to 9.
    glyph->Draw(nullptr, fontSpec, 10.25, 5.375, &box);
    EXPECT_EQ(outline->RenderCount(), 8);
    EXPECT_EQ(box, first);
    EXPECT_EQ(glyph->renderedBitmap, kept);
}

// A glyph of more than a megapixel is rendered only where it can reach the context's clip,
// and there pixel for pixel as its whole rendering draws, with and without smoothing; without
// a context it is only measured, from its outline.
TEST(FreeType, HugeGlyphsAreRenderedOnlyWhereTheyCanShow)
{
    CFreeTypeAccessor accessor;
    auto resource = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
    auto glyph = resource->Typefaces()[0]->GetGlyph('W');
    auto* outline = static_cast<CFreeTypeOutlineGlyph*>(glyph.get());
    const auto resources = CDrawingResources::CreateShared();
    const TRect clip(10, 5, 190, 140);
    for (const int32_t smoothing : {1, 0})
    {
        SCOPED_TRACE(smoothing ? "smoothed" : "one bit a pixel");
        TFontSpec fontSpec;
        fontSpec.SetSize(1600);
        fontSpec.smoothing = smoothing;
        // Drawn at x -300.75 (pixel -301 at fraction 16) and y 700, the glyph covers the
        // whole picture; its whole rendering is drawn beside it for comparison.
        TRect wholeBox;
        // Rendered directly, past the limit that Draw applies. Its box is relative to the pen's
        // pixel, so the drawing and the checks below add -301 and 700.
        const std::unique_ptr<CBitmap> whole = outline->Render(fontSpec, 16, 0, wholeBox);
        ASSERT_TRUE(whole);
        // Guards the premise: a smaller rendering would be drawn whole and the test would prove
        // nothing.
        ASSERT_GT(double(whole->Width()) * whole->Height(), CFreeTypeOutlineGlyph::KWholeGlyphLimit);
        C32BitColorBitmapGraphicsContext expected(resources, 200, 150), drawn(resources, 200, 150);
        expected.SetClip(clip);
        drawn.SetClip(clip);
        expected.DrawBitmap(*whole, TPoint(-301 + wholeBox.minX, 700 + wholeBox.minY));
        TRect box;
        EXPECT_EQ(glyph->Draw(&drawn, fontSpec, -300.75, 700, &box), 0);
        int32_t inked = 0;
        for (int32_t y = 0; y < 150; y++)
        {
            EXPECT_EQ(std::memcmp(expected.Bitmap()->Row(y), drawn.Bitmap()->Row(y), 200 * 4), 0) << "row " << y;
            for (int32_t x = 0; x < 200; x++)
                inked += drawn.Bitmap()->Row(y)[4 * x] != 0;
        }
        // Some of the clip must be inked, or two blank pictures would pass, but not all of its 180
        // * 135 pixels, so that an edge of the letter is compared too.
        EXPECT_GT(inked, 1000);
        EXPECT_LT(inked, 180 * 135);
        ASSERT_TRUE(glyph->renderedBitmap);
        // The rendering may reach one pixel beyond the clip on either side, hence the 2.
        EXPECT_LE(glyph->renderedBitmap->Width(), clip.Width() + 2);
        EXPECT_LE(glyph->renderedBitmap->Height(), clip.Height() + 2);
        EXPECT_TRUE(box.minX >= clip.minX - 1 && box.minY >= clip.minY - 1 && box.maxX <= clip.maxX + 1 &&
                    box.maxY <= clip.maxY + 1);

        // Measured only: the whole extent, give or take the rounding of its edges.
        glyph->Draw(nullptr, fontSpec, -300.75, 700, &box);
        // Draw without a context also drops the bitmap left by the drawing before it.
        EXPECT_FALSE(glyph->renderedBitmap);
        EXPECT_NEAR(box.minX, -301 + wholeBox.minX, 1);
        EXPECT_NEAR(box.maxY, 700 + wholeBox.maxY, 1);
        // Each edge may be off by one pixel, so the width and the height may be off by two.
        EXPECT_NEAR(box.Width(), whole->Width(), 2);
        EXPECT_NEAR(box.Height(), whole->Height(), 2);
    }
}

TEST(FreeType, OutlineCacheEntriesAreSharedModulo256)
{
    CFreeTypeAccessor accessor;
    auto resource = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
    CTypeface& face = *resource->Typefaces()[0];
    // 321 (L with stroke) and 65 share an entry; each still gives its own outline.
    auto a = face.GetGlyph(65);
    auto l = face.GetGlyph(321);
    auto again = face.GetGlyph(65);
    EXPECT_EQ(a->advance, again->advance);
    EXPECT_NE(a->advance, l->advance);
    // Glyphs already handed out stay usable: a is read once more after the cache is emptied.
    face.ClearGlyphCache();
    EXPECT_EQ(face.GetGlyph(65)->advance, a->advance);
}

// A face and a glyph kept after their accessor (and its library) are gone still work.
TEST(FreeType, FacesAndGlyphsOutliveTheirAccessor)
{
    std::shared_ptr<CTypeface> face;
    std::unique_ptr<CGlyph> glyph;
    {
        // At the end of this block the resource goes first and the accessor after it, leaving only
        // the face and the glyph.
        CFreeTypeAccessor accessor;
        auto resource = Load(accessor, GALDRIMON_FONT_DEJAVU_SANS);
        face = resource->Typefaces()[0];
        glyph = face->GetGlyph('B');
    }
    TFontSpec fontSpec;
    fontSpec.SetSize(30);
    TRect box;
    EXPECT_EQ(glyph->Draw(nullptr, fontSpec, 1, 40, &box), 0);
    EXPECT_TRUE(glyph->renderedBitmap);
    face->ApplyFontSpec(fontSpec);
    EXPECT_EQ(face->metrics.pixelSize, 30);
    EXPECT_TRUE(face->GetGlyph('C'));
    face.reset();
    // Now the glyph is alone, and the new fraction asks for another rendering, so its outline must
    // still be usable without the face being held here.
    EXPECT_EQ(glyph->Draw(nullptr, fontSpec, 2.5, 40, &box), 0);
}

} // namespace
} // namespace Galdrimon
