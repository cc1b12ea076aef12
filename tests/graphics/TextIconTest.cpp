/*
 * Checks where a text icon places its text, which text it shows and in which colour it draws.
 * Boxes are read through Bounds after each change of text, and colours are looked up in the pixels
 * of a small bitmap context.
 */
#include "TestTypefaceSource.h"

#include "graphics/ColorGraphicsContext.h"
#include "graphics/TextIcon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::CTestTypefaceSource;

TFont DejaVuFont(TColor color)
{
    auto source =
        std::make_shared<CTestTypefaceSource>(std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
    TFontSpec fontSpec;
    fontSpec.SetSize(20);
    fontSpec.textColor = color;
    return TFont(source, fontSpec);
}

TEST(TextIcon, CentredOnItsAnchorAndTextRestored)
{
    CTextIcon icon(CString("MM"), DejaVuFont(TColor(0xFF0000FF)));
    const TRect wide = icon.Bounds();
    EXPECT_GT(wide.maxX - wide.minX, 20);
    // The anchor lies in the middle of the text (up to the rounding of the half width and
    // the glyphs' side bearing).
    EXPECT_LE(std::abs(wide.minX + wide.maxX), 3);
    // Bounds is asked again after each SetText, since the box follows the current text.
    icon.SetText(CString("M"));
    EXPECT_EQ(icon.Text().ToUtf8(), "M");
    EXPECT_LT(icon.Bounds().maxX - icon.Bounds().minX, wide.maxX - wide.minX);
    // An empty text brings back the "MM" given at construction, not the "M" set just before.
    icon.SetText(CString());
    EXPECT_EQ(icon.Text().ToUtf8(), "MM");
    EXPECT_EQ(icon.Bounds(), wide);
}

TEST(TextIcon, DrawsInItsColourOrTheTint)
{
    // A tint of 0 stands for no tint, so the font's red is expected; the opaque blue tint replaces
    // it.
    for (const auto& [tint, expected] : {std::pair{TColor(0), TColor(0xFF0000FF)}, {TColor(0xFFFF0000), TColor(0xFFFF0000)}})
    {
        SCOPED_TRACE(tint.value);
        CTextIcon icon(CString("M"), DejaVuFont(TColor(0xFF0000FF)));
        C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 40, 40);
        context.SetColor(TColor(0xFFFFFFFF));
        // A white ground holds neither expected colour, so a match can only come from the letter.
        context.FillRect(TRect(0, 0, 40, 40));
        ASSERT_EQ(icon.Draw(context, TPoint(20, 30), tint), 0);
        bool found = false;
        for (int32_t y = 0; y < 40 && !found; y++)
            for (int32_t x = 0; x < 40 && !found; x++)
            {
                const uint8_t* p = context.Bitmap()->Row(y) + size_t(x) * 4;
                // Pixels are stored alpha, blue, green, red.
                found = TColor::FromRgba(p[3], p[2], p[1], p[0]) == expected;
            }
        EXPECT_TRUE(found);
    }
}

TEST(TextIcon, WithoutAFaceHasAnEmptyBox)
{
    // DrawText throws for a font without a typeface source; the icon gives an empty box instead.
    CTextIcon icon(CString("A"), TFont());
    EXPECT_EQ(icon.Bounds(), TRect(0, 0, 0, 0));
}

} // namespace
} // namespace Galdrimon
