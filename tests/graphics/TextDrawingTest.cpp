/*
 * Exercises DrawText through its return code, the metrics it fills and the pixels it leaves, for
 * plain text, text with alternative fonts and text along a path. Each test makes its own
 * CTestTypefaceSource, hands it to a TFont and passes that to DrawText with a TTextParam. With a
 * null context the call only measures; with a bitmap context the source also records the drawn
 * glyphs, so GlyphRingIndex and GlyphRecord tell afterwards how many were drawn, where and in
 * which colour. The indices therefore depend on how many drawing calls a test has made before it
 * looks. The last test composes the same picture from FreeType's own bitmaps and compares it byte
 * by byte.
 */
#include "TestTypefaceSource.h"
#include "ThrownCode.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Flatten.h"
#include "geometry/Outline.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/TextDrawing.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::CTestTypefaceSource;
using Galdrimon::Test::ThrownCode;

// Packed with alpha in the highest byte, then blue, green and red in the lowest: 0xFF0000FF is
// opaque red and 0xFFFF0000 opaque blue.
constexpr TColor KRed{0xFF0000FF};
constexpr TColor KBlue{0xFFFF0000};
constexpr TColor KGreen{0xFF00FF00};

// A new source on every call, so its glyph records start at index 0 and count only the caller's
// own drawing.
std::shared_ptr<CTestTypefaceSource> DejaVu()
{
    return std::make_shared<CTestTypefaceSource>(std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
}

// The font comes back unresolved: a face is looked up when the font is first used, which the
// empty-text test relies on.
TFont MakeFont(const std::shared_ptr<MTypefaceSource>& source, double size = 12, TColor color = KRed)
{
    TFontSpec fontSpec;
    fontSpec.SetSize(size);
    fontSpec.textColor = color;
    return TFont(source, fontSpec);
}

// The advance of one character in pixels, as DrawText adds it.
double Advance(TFont& font, char16_t c)
{
    // A glyph's advance is a fraction of the em, so an advance of 0.5 at size 12 is 6 pixels. The
    // glyph is used unchecked: c must be a character that one of the font's faces has.
    return font.Spec().size * double(font.GetGlyph(TGlyphKey{c, font.Resolve()})->advance);
}

// A polyline in pixels, flattened.
CFlattenedPath PathThrough(std::initializer_list<TPoint> points)
{
    COutline outline;
    // One contour through the points in the given order, which is also the direction text runs
    // unless KTextFlagBackward is set. It isn't closed: six points give five segments.
    CContour& contour = outline.AppendContour();
    for (const TPoint& p : points)
        contour.AppendPoint(TOutlinePoint(p));
    CFlattenedPath path;
    path.Set(outline, 0, 0.1);
    return path;
}

// The pixels start as zero bytes. The comparison with FreeType depends on that, since its expected
// picture starts from zeros too.
std::unique_ptr<C32BitColorBitmapGraphicsContext> Context(int32_t width, int32_t height)
{
    return std::make_unique<C32BitColorBitmapGraphicsContext>(CDrawingResources::CreateShared(), width, height);
}

TEST(DrawText, EmptyTextGivesZeroMetricsWithoutResolvingTheFont)
{
    auto source = DejaVu();
    TFont font = MakeFont(source);
    TTextParam param;
    TRect bounds(1, 2, 3, 4);
    TTextMetrics metrics;
    // Values that can't be mistaken for a result: the zeros below prove that DrawText writes its
    // metrics even when there is nothing to measure.
    metrics.endX = metrics.total = 5;
    metrics.count = 7;
    metrics.bounds = &bounds;
    EXPECT_EQ(DrawText(font, nullptr, CString(), TPoint(3, 4), param, metrics), 0);
    EXPECT_EQ(metrics.total, 0);
    EXPECT_EQ(metrics.endX, 0);
    EXPECT_EQ(metrics.count, 0u);
    EXPECT_EQ(bounds, TRect(0, 0, 0, 0));
    // Still no face, so the empty text returned before the font was resolved.
    EXPECT_FALSE(font.Typeface());
}

TEST(DrawText, LetterSpacingFollowsEveryCharacterButTheLast)
{
    auto source = DejaVu();
    TFont font = MakeFont(source);
    TTextParam param;
    param.letterSpacing = 2;
    TTextMetrics metrics;
    EXPECT_EQ(DrawText(font, nullptr, CString(u"AB"), TPoint(10, 20), param, metrics), 0);
    // Two characters have one gap between them, so 2 is added once and nothing follows the B.
    const double expected = Advance(font, 'A') + Advance(font, 'B') + 2;
    EXPECT_DOUBLE_EQ(metrics.total, expected);
    EXPECT_EQ(metrics.count, 2u);
    // The end is measured from the start point: the text begins at (10, 20), yet endX is the bare
    // width and endY is 0.
    EXPECT_DOUBLE_EQ(metrics.endX, expected);
    EXPECT_EQ(metrics.endY, 0);
    // Word spacing goes after a space, not after a last one.
    param.letterSpacing = 0;
    param.wordSpacing = 5;
    EXPECT_EQ(DrawText(font, nullptr, CString(u"A B "), TPoint(0, 0), param, metrics), 0);
    // Both spaces count with their own advance, but 5 is added only once, for the space between A
    // and B.
    EXPECT_DOUBLE_EQ(metrics.total, Advance(font, 'A') + Advance(font, 'B') + 2 * Advance(font, ' ') + 5);
}

TEST(DrawText, SkippedAndMissingCharacters)
{
    // The small face has no soft hyphen; DejaVu Sans has one.
    auto source = std::make_shared<CTestTypefaceSource>(
        std::initializer_list<std::string>{GALDRIMON_TEST_DATA "/fonts/latin-no-h.ttf"});
    TFont font = MakeFont(source);
    TTextParam param;
    TTextMetrics plain;
    // The yardstick for the cases below: whatever is skipped or cut off there, the width must come
    // out as that of "AB" alone.
    ASSERT_EQ(DrawText(font, nullptr, CString(u"AB"), TPoint(0, 0), param, plain), 0);
    // Characters that are skipped give result 0 and add neither to the count nor to the width. A
    // character without a glyph gives 4 and ends the text, so the "A" behind it isn't counted.
    // Either way two letters remain.
    const struct
    {
        const char16_t* text;
        int32_t result;
        uint64_t count;
        double total;
    } cases[] = {
        // Zero-width joiner, soft hyphen without a glyph, markup without alternative fonts.
        {u"A\u200D\u00ADB", 0, 2, plain.total},
        {u"A\uF001\uF0FF\uF100\uF1FF\uF200B", 0, 2, plain.total},
        // A letter that no face has, and a surrogate pair: drawing stops there.
        {u"AB\u4E00A", 4, 2, plain.total},
        {u"AB\U0001F600A", 4, 2, plain.total},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        TTextMetrics metrics;
        EXPECT_EQ(DrawText(font, nullptr, CString(c.text), TPoint(0, 0), param, metrics), c.result);
        EXPECT_EQ(metrics.count, c.count);
        EXPECT_DOUBLE_EQ(metrics.total, c.total);
    }
    // The letters before a missing one stay drawn.
    auto context = Context(60, 30);
    TTextMetrics metrics;
    EXPECT_EQ(DrawText(font, context.get(), CString(u"AB\u4E00A"), TPoint(2, 20), param, metrics), 4);
    // The measuring calls above left no records, so the two here are the A and the B of this one
    // drawing.
    EXPECT_EQ(source->GlyphRingIndex(), 2u);
}

TEST(DrawText, AlternativeFontsSwitchFaceAndColourAndTheMainFontRestoresBoth)
{
    auto source = DejaVu();
    TFont font = MakeFont(source, 30, KRed);
    TFont alternatives[2] = {MakeFont(source, 30, KGreen), MakeFont(source, 30, KBlue)};
    TTextParam param;
    param.fontCount = 2;
    param.fonts = alternatives;
    auto context = Context(120, 40);
    context->SetColor(KRed);
    TTextMetrics metrics;
    // U+F001 picks alternatives[1], the blue font. U+F005 lies beyond the two alternatives and
    // brings back the main font. The three letters are thus drawn red, blue, red, and the green
    // font isn't used.
    ASSERT_EQ(DrawText(font, context.get(), CString(u"H\uF001H\uF005H"), TPoint(2, 32), param, metrics), 0);
    // With alternative fonts present the two markup characters are counted: 3 letters and 2
    // switches make 5. They add no width, so the total is still three advances.
    EXPECT_EQ(metrics.count, 5u);
    EXPECT_DOUBLE_EQ(metrics.total, 3 * Advance(font, 'H'));
    ASSERT_EQ(source->GlyphRingIndex(), 3u);
    EXPECT_EQ(source->GlyphRecord(0).color.value, KRed.value);
    EXPECT_EQ(source->GlyphRecord(1).color.value, KBlue.value);
    // Back in the main font's colour, and the context's paint is the one it had.
    EXPECT_EQ(source->GlyphRecord(2).color.value, KRed.value);
    EXPECT_EQ(context->Color().value, KRed.value);
    // The third H is drawn in red: its stem's fully covered pixels are opaque red.
    const CBitmap& bitmap = *context->Bitmap();
    // The search stays inside the third glyph's own box, so the red of the first H can't make the
    // test pass.
    const TGlyphRecord& third = source->GlyphRecord(2);
    int32_t red = 0, blue = 0;
    for (int32_t y = third.topLeft.y; y < third.topLeft.y + third.bitmap->Height(); y++)
        for (int32_t x = third.topLeft.x; x < third.topLeft.x + third.bitmap->Width(); x++)
        {
            const uint8_t* p = bitmap.Row(y) + 4 * x;
            // A pixel is four bytes: alpha, blue, green, red. Colour is stored multiplied by
            // coverage, so alpha and red both reach 255 only where the stem covers the whole
            // pixel; smoothed edges fall short of it.
            red += p[0] == 255 && p[3] == 255;
            blue += p[1] == 255;
        }
    EXPECT_GT(red, 10);
    EXPECT_EQ(blue, 0);
}

TEST(DrawText, MaximumLengthEndsTheTextQuietly)
{
    auto source = DejaVu();
    TFont font = MakeFont(source);
    TTextParam param;
    // Zero is a real limit, not a way to switch the limit off: no glyph fits, nothing is drawn,
    // and the result is still 0.
    param.maxLength = 0;
    auto context = Context(40, 30);
    TTextMetrics metrics;
    EXPECT_EQ(DrawText(font, context.get(), CString(u"AB"), TPoint(2, 20), param, metrics), 0);
    EXPECT_EQ(metrics.count, 0u);
    EXPECT_EQ(source->GlyphRingIndex(), 0u);
    // A limit between the two glyphs keeps the first.
    param.maxLength = int32_t(std::round(Advance(font, 'A'))) + 1;
    EXPECT_EQ(DrawText(font, nullptr, CString(u"AB"), TPoint(2, 20), param, metrics), 0);
    EXPECT_EQ(metrics.count, 1u);
}

TEST(DrawText, NoTypefaceSourceOrNoFaceThrows32)
{
    // There are two ways to have no face: this font has no typeface source, and the one below has
    // a source that was given no files. Both end in the same code.
    TFont none;
    TTextParam param;
    TTextMetrics metrics;
    EXPECT_EQ(ThrownCode([&] { DrawText(none, nullptr, CString(u"A"), TPoint(0, 0), param, metrics); }),
              KErrorNullFont);
    auto empty = std::make_shared<CTestTypefaceSource>(std::initializer_list<std::string>{});
    TFont faceless = MakeFont(empty);
    EXPECT_EQ(ThrownCode([&] { DrawText(faceless, nullptr, CString(u"A"), TPoint(0, 0), param, metrics); }),
              KErrorNullFont);
    // An empty text needs no face.
    EXPECT_EQ(DrawText(faceless, nullptr, CString(), TPoint(0, 0), param, metrics), 0);
}

TEST(DrawText, PathResults)
{
    auto source = DejaVu();
    TFont font = MakeFont(source);
    // The first path is 10 pixels long, too short for six capitals at 12 px, so the text runs out
    // of path. The second has room but turns by 90 degrees after 20 pixels. The third turns by
    // about 14 degrees (20 in y over 80 in x) and is some 102 pixels long, enough for the whole
    // text.
    const CFlattenedPath shortPath = PathThrough({{0, 0}, {10, 0}});
    const CFlattenedPath rightAngle = PathThrough({{0, 0}, {20, 0}, {20, 100}});
    const CFlattenedPath gentle = PathThrough({{0, 0}, {20, 0}, {100, 20}});
    const struct
    {
        const char* name;
        const CFlattenedPath* path;
        int32_t result;
    } cases[] = {{"short", &shortPath, 3}, {"right angle", &rightAngle, 2}, {"gentle", &gentle, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTextParam param;
        param.path = c.path;
        // The same limit for all three paths: it stops the text at the right angle and lets it
        // pass the gentle bend.
        param.turnLimit = 0.707106781;
        TTextMetrics metrics;
        EXPECT_EQ(DrawText(font, nullptr, CString(u"ABCDEF"), TPoint(0, 0), param, metrics), c.result);
    }
}

TEST(DrawText, FittingSpreadsTheExtraOverLettersAndSpaces)
{
    auto source = DejaVu();
    TFont font = MakeFont(source);
    const CFlattenedPath path = PathThrough({{0, 0}, {200, 0}});
    TTextParam param;
    param.path = &path;
    TTextMetrics natural;
    ASSERT_EQ(DrawText(font, nullptr, CString(u"A B"), TPoint(0, 0), param, natural), 0);
    auto naturalContext = Context(220, 30);
    // Drawn before the fit flag is set, so records 0 to 2 hold the glyphs at their natural places,
    // for comparison with the fitted ones.
    ASSERT_EQ(DrawText(font, naturalContext.get(), CString(u"A B"), TPoint(0, 20), param, natural), 0);
    param.flags = KTextFlagFit;
    auto context = Context(220, 30);
    TTextMetrics fitted;
    ASSERT_EQ(DrawText(font, context.get(), CString(u"A B"), TPoint(0, 20), param, fitted), 0);
    const double n = font.PixelSize();
    // The text grows to at most four times its natural width, and at most to the path's length
    // less one pixel size at either end. With a natural width of 20 and n = 12 that is min(80,
    // 176) - 20 = 60 pixels to spread.
    const double extra = std::min(natural.total * 4, 200 - 2 * n) - natural.total;
    ASSERT_GT(extra, 0);
    EXPECT_NEAR(fitted.total, natural.total + extra, 1e-9);
    EXPECT_EQ(fitted.count, 3u);
    // "A" carries E/3 more and the space 2E/3 more: B starts E later than it would.
    ASSERT_EQ(source->GlyphRingIndex(), 6u);
    const auto left = [&](uint32_t i) { return source->GlyphRecord(i).topLeft.x; };
    // Record 3 is the fitted A and record 0 the natural one: with no start distance, fitting
    // leaves the first glyph where it was.
    EXPECT_EQ(left(3), left(0));
    // Compares the distance from A to B in both drawings. The records hold whole pixels, so the
    // difference may be off by one.
    EXPECT_NEAR((left(5) - left(3)) - (left(2) - left(0)), extra, 1.0);
    // With a start distance the fitted text is centred on the path.
    param.start = 1;
    ASSERT_EQ(DrawText(font, nullptr, CString(u"A B"), TPoint(0, 0), param, fitted), 0);
    // Half of the free path lies before the text. A fitted width of 80 leaves 120, so the text
    // runs from 60 to 140, and endX is 140. The start distance of 1 doesn't show in the result.
    EXPECT_NEAR(fitted.endX, (200 - natural.total - extra) / 2 + natural.total + extra, 1e-9);
}

TEST(DrawText, BackwardTraversalStartsAtTheLastSegment)
{
    auto source = DejaVu();
    TFont font = MakeFont(source);
    const CFlattenedPath path = PathThrough({{0, 0}, {100, 0}, {200, 40}});
    TTextParam param;
    param.path = &path;
    param.flags = KTextFlagBackward;
    auto context = Context(240, 80);
    TTextMetrics metrics;
    ASSERT_EQ(DrawText(font, context.get(), CString(u"AB"), TPoint(10, 30), param, metrics), 0);
    // The first glyph starts at the end of the path, running back toward its middle.
    ASSERT_EQ(source->GlyphRingIndex(), 2u);
    // On the picture the path ends at x = 10 + 200 = 210. A letter of 12 px running back from
    // there still lies right of 180, which a start at any other segment would not give.
    EXPECT_GT(source->GlyphRecord(0).topLeft.x, 10 + 170);
    EXPECT_LT(source->GlyphRecord(1).topLeft.x, source->GlyphRecord(0).topLeft.x);
    const double length = std::hypot(100, 40);
    // Both letters fit on the last segment, from (100, 0) to (200, 40), about 107.7 long. The end
    // is the path's last point moved back by the total: a total of 16.5 gives x = 200 - 15.3 =
    // 184.7. The origin (10, 30) isn't part of it.
    EXPECT_NEAR(metrics.endX, 200 - 100 * metrics.total / length, 1e-9);
    EXPECT_NEAR(metrics.endY, 40 - 40 * metrics.total / length, 1e-9);
}

// The end of a text laid over several segments is the point of the path at the text's total
// advance from the start, not a point measured from the start of the last segment.
TEST(DrawText, PathTextEndsOnThePathAtItsTotalAdvance)
{
    auto source = DejaVu();
    const CFlattenedPath path = PathThrough({{0, 0}, {40, 0}, {80, 8}, {120, 8}, {160, 0}, {400, 0}});
    // Guards the premise of the test: were the straight pieces merged, the text would not cross
    // from one segment to another.
    ASSERT_EQ(path.Segments().size(), 5u);
    TTextParam param;
    param.path = &path;
    TTextMetrics metrics;
    TFont large = MakeFont(source, 20);
    ASSERT_EQ(DrawText(large, nullptr, CString(u"Along the winding road"), TPoint(0, 0), param, metrics), 0);
    // The first three segments are 40 + 40.8 + 40 = 120.8 long, so a text of more than 160 has
    // certainly crossed several bends.
    ASSERT_GT(metrics.total, 160);
    const TPointFP expected = path.PointAtDistance(metrics.total);
    EXPECT_NEAR(metrics.endX, expected.x, 0.5);
    EXPECT_NEAR(metrics.endY, expected.y, 0.5);
}

// Text drawn into the 32-bit context equals FreeType's own unhinted bitmaps of the same
// outlines, placed at the unhinted advances and blended by the context's compositing rule.
TEST(DrawText, PixelsEqualFreeTypesBitmapsBlendedOverTheContext)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, GALDRIMON_FONT_DEJAVU_SANS, 0, &face), 0);
    const double unitsPerEm = face->units_per_EM;

    // Three scripts, three sizes and four fractions of a pixel make 36 pictures. Every character
    // is a single UTF-16 unit, which lets the loop below take them one char16_t at a time.
    const std::u16string texts[] = {u"Quick brown fox, 12!", u"Съешь же ещё этих булок", u"Ξεσκεπάζω την ψυχοφθόρα"};
    const double sizes[] = {12.0, 12.3, 30};
    const double fractions[] = {0, 0.25, 0.5, 0.75};
    constexpr int32_t KWidth = 520, KHeight = 48;
    for (const std::u16string& text : texts)
        for (const double size : sizes)
            for (const double fraction : fractions)
            {
                SCOPED_TRACE(CString(text.data(), text.size()).ToUtf8() + " " + std::to_string(size) + " " +
                             std::to_string(fraction));
                auto source = DejaVu();
                TFontSpec fontSpec;
                fontSpec.SetSize(size);
                // Must come after SetSize, which resets the transform. It shifts the text right by
                // the fraction, so the pen starts at 3 + fraction.
                fontSpec.transform = TTransform(1, 0, 0, 1, fraction, 0);
                fontSpec.textColor = KRed;
                TFont font(source, fontSpec);
                auto context = Context(KWidth, KHeight);
                // Under the text, an opaque blue bar to blend over.
                context->SetColor(KBlue);
                // The baseline is at row 32, so the letters meet different grounds: this opaque
                // bar in rows 20 to 29, the translucent one in rows 30 to 33, and empty pixels
                // above and below.
                context->FillRect(TRect(0, 20, KWidth, 30));
                context->SetColor(TColor(0xC0FF8000));
                context->FillRect(TRect(0, 30, KWidth, 34));
                context->SetColor(KRed);
                TTextParam param;
                TTextMetrics metrics;
                ASSERT_EQ(DrawText(font, context.get(), CString(text.data(), text.size()), TPoint(3, 32), param, metrics),
                          0);

                // The same picture composed from FreeType's bitmaps.
                std::vector<uint8_t> expected(size_t(KWidth) * KHeight * 4, 0);
                // Puts one pixel of an opaque pen at coverage c. Coverage 0 and places outside the
                // picture leave no mark, so glyph boxes may reach over the edge.
                const auto blend = [&](int32_t x, int32_t y, uint32_t c, const uint8_t* pen) {
                    if (x < 0 || y < 0 || x >= KWidth || y >= KHeight || c == 0)
                        return;
                    uint8_t* t = &expected[(size_t(y) * KWidth + size_t(x)) * 4];
                    // The pen multiplied by coverage, rounded up. At c = 128 a channel of 255
                    // becomes (32640 + 255) >> 8 = 128. The pen's own alpha isn't read: it is
                    // taken as 255, so the pixel's alpha is c itself.
                    const uint8_t s[4] = {uint8_t(c), uint8_t((c * pen[1] + 255) >> 8), uint8_t((c * pen[2] + 255) >> 8),
                                          uint8_t((c * pen[3] + 255) >> 8)};
                    // Full coverage replaces what was there, and an empty pixel has nothing to mix
                    // with, so both are plain copies.
                    if (c == 255 || t[0] == 0)
                    {
                        std::memcpy(t, c == 255 ? pen : s, 4);
                        return;
                    }
                    // The share of the old pixel that stays. Over an opaque pixel at c = 128 the
                    // old alpha keeps (255 * 127 + 255) >> 8 = 127, and 128 + 127 is 255 again:
                    // opaque ground stays opaque and the byte can't overflow.
                    const uint32_t k = 255 - c;
                    for (int i = 0; i < 4; i++)
                        t[i] = uint8_t(s[i] + ((t[i] * k + 255) >> 8));
                };
                const uint8_t blue[4] = {255, 255, 0, 0}, red[4] = {255, 0, 0, 255};
                for (int32_t y = 20; y < 30; y++)
                    for (int32_t x = 0; x < KWidth; x++)
                        blend(x, y, 255, blue);
                // A translucent pen: coverage 255 at alpha 0xC0 is the pen premultiplied.
                for (int32_t y = 30; y < 34; y++)
                    for (int32_t x = 0; x < KWidth; x++)
                    {
                        uint8_t* t = &expected[(size_t(y) * KWidth + size_t(x)) * 4];
                        const uint32_t a = 0xC0;
                        // The pen works out as (192, 192, 96, 0). The blue bar ends at row 29, so
                        // these rows are still empty and take it unchanged.
                        const uint8_t s[4] = {uint8_t(a), uint8_t((0xFF * a + 255) >> 8), uint8_t((0x80 * a + 255) >> 8), 0};
                        if (t[0] == 0)
                            std::memcpy(t, s, 4);
                        else
                            for (int i = 0; i < 4; i++)
                                t[i] = uint8_t(s[i] + ((t[i] * (255 - a) + 255) >> 8));
                    }
                            // From font units to 1/64 pixels: at 12 px with 2048 units to the em
                            // it is 12 * 64 / 2048 = 0.375. It uses the size held by fontSpec,
                            // which SetSize has rounded to single precision, and not the requested
                            // one.
                            const double scale = fontSpec.size * 64 / unitsPerEm;
                double x = 3 + fraction;
                for (const char16_t c : text)
                {
                    // Unscaled loading gives the outline and its metrics in font units and without
                    // hinting; the matrix below does all the scaling.
                    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP), 0);
                    const float advance = float(face->glyph->metrics.horiAdvance) / float(unitsPerEm);
                    FT_Glyph glyph;
                    ASSERT_EQ(FT_Get_Glyph(face->glyph, &glyph), 0);
                    // The pen in 1/64 pixels, cut off below that. 3.25 becomes 208, which splits
                    // into pixel 3 (208 >> 6) and fraction 16 (208 & 63). Only the fraction goes
                    // into the outline; the pixel is added to the bitmap's place.
                    const int64_t x64 = int64_t(x * 64);
                    // FreeType matrices are 16.16 fixed point, hence the 65536: a scale of 0.375
                    // is stored as 24576.
                    FT_Matrix matrix{FT_Fixed(scale * 65536), 0, 0, FT_Fixed(scale * 65536)};
                    FT_Vector delta{FT_Pos(x64 & 63), 0};
                    FT_Glyph_Transform(glyph, &matrix, delta.x ? &delta : nullptr);
                    // The last argument lets FreeType destroy the outline glyph and put the bitmap
                    // glyph in its place, so a single FT_Done_Glyph frees what is left.
                    ASSERT_EQ(FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
                    const auto* b = reinterpret_cast<FT_BitmapGlyph>(glyph);
                    // FreeType counts top upward from the baseline while picture rows grow
                    // downward, so it is subtracted from the baseline row 32.
                    const int32_t left = int32_t(x64 >> 6) + b->left, top = 32 - b->top;
                    for (int32_t row = 0; row < int32_t(b->bitmap.rows); row++)
                        for (int32_t col = 0; col < int32_t(b->bitmap.width); col++)
                            blend(left + col, top + row, b->bitmap.buffer[row * b->bitmap.pitch + col], red);
                    FT_Done_Glyph(glyph);
                    // The pen keeps its full precision; rounding it here would shift the fraction
                    // at which later glyphs are rendered.
                    x += fontSpec.size * double(advance);
                }
                const CBitmap& bitmap = *context->Bitmap();
                int32_t differing = 0;
                // Counts the rows that differ in at least one byte, so a failure tells how much of
                // the picture is affected.
                for (int32_t y = 0; y < KHeight; y++)
                    differing += std::memcmp(bitmap.Row(y), &expected[size_t(y) * KWidth * 4], size_t(KWidth) * 4) != 0;
                EXPECT_EQ(differing, 0);
                // x began at 3 + fraction, so endX is expected to include the shift by the
                // transform as well as the advances.
                EXPECT_NEAR(metrics.endX, x - 3, 1e-9);
            }
    // The face belongs to the library and has to be released before it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace
} // namespace Galdrimon
