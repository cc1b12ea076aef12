/*
 * Checks colour values packed as alpha, blue, green and red from the highest byte down, so opaque
 * red is 0xFF0000FF. One table drives both ways of reading a colour from text, and the cases after
 * it pin down the rounding of blending, premultiplying and grey. The last test covers the number
 * lists that dash arrays are made from, and when a paint counts as visible. The tests share no
 * state and can run in any order.
 */
#include "base/Result.h"
#include "base/String.h"
#include "graphics/Color.h"
#include "graphics/Paint.h"

#include <gtest/gtest.h>

#include <tuple>

namespace Galdrimon
{
namespace
{

TEST(Color, TextForms)
{
    struct
    {
        const char* text;
        uint32_t color;
        // The count equals the length of the text only when all of it was read as a colour. A
        // shorter count goes with opaque black, as for "red1", where reading stops after 3 of 4
        // characters.
        size_t units;
    } cases[] = {
        {"", 0, 0},
        {"none", 0, 4},
        {"None", 0xFF000000, 0},
        {"red", 0xFF0000FF, 3},
        {"#F00", 0xFF0000FF, 4},
        {"#ff0000", 0xFF0000FF, 7},
        {"#F008", 0x880000FF, 5},
        {"#ff00", 0x0000FFFF, 5},
        {"#ff000080", 0x800000FF, 9},
        {"#12345678", 0x78563412, 9},
        {"#12345", 0xFF000000, 0},
        {"#123456789", 0xFF000000, 9},
        {"red1", 0xFF000000, 3},
        {"red ", 0xFF000000, 3},
        {"red+", 0xFF000000, 3},
        {"red blue", 0xFF000000, 3},
        {"red+blue", 0xFF81007F, 8},
        {"white+0.5black", 0xFF7F7F7F, 14},
        {"red+1blue", 0xFFFF0000, 9},
        {"red+0blue", 0xFF0000FF, 9},
        {"ncsblue+0.75black", 0xFF302200, 17},
        {"yellowgreen", 0xFF32CD9A, 11},
        {"ncsyellow", 0xFF00D3FF, 9},
        {"grey", 0xFF808080, 4},
        {"gray", 0xFF808080, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The odd starting value shows that Set writes the colour on failure too: "None" must
        // leave opaque black here, not 0x12345678.
        TColor color(0x12345678);
        EXPECT_EQ(color.Set(CString(c.text)), c.units);
        EXPECT_EQ(color.value, c.color);
        EXPECT_EQ(ColorFromText(CString(c.text)).value, c.color);
    }

    // Weights above 1 are shares of 255: blue weighs 64 and 2 out of 255; the new colour
    // is moved towards the previous one by the rest.
    for (auto [text, weight, units] : {std::tuple{"red+64blue", 64, 10u}, std::tuple{"red+1.5blue", 2, 11u}})
    {
        SCOPED_TRACE(text);
        TColor expected(0xFFFF0000);
        // For "red+64blue" blue moves 255 - 64 = 191 shares towards red. The weight 1.5 is rounded
        // up to 2, which leaves 253.
        expected.BlendWeighted(TColor(0xFF0000FF), 255 - weight);
        TColor color;
        EXPECT_EQ(color.Set(CString(text)), units);
        EXPECT_EQ(color, expected);
        EXPECT_GT(color.Red(), color.Blue());
    }
}

TEST(Color, Arithmetic)
{
    const TColor red(0xFF0000FF), blue(0xFFFF0000);
    struct
    {
        TColor from, to;
        // Shares of 255 by which the colour moves to the second one: 0 keeps it, 255 replaces it.
        // Rounding may make the channels add up to 256, as 129 and 127 do for weight 127.
        int32_t weight;
        uint32_t red, blue;
    } blends[] = {{red, blue, 127, 129, 127}, {blue, red, 127, 127, 129}, {red, blue, 128, 128, 128},
                  {blue, red, 128, 128, 128}, {red, blue, 0, 255, 0},     {red, blue, 255, 0, 255}};
    for (const auto& b : blends)
    {
        SCOPED_TRACE(b.weight);
        TColor c = b.from;
        c.BlendWeighted(b.to, b.weight);
        EXPECT_EQ(c.Red(), b.red);
        EXPECT_EQ(c.Blue(), b.blue);
        EXPECT_EQ(c.Alpha(), 255u);
    }

    // Blend keeps this colour's alpha and does nothing with a transparent colour.
    TColor half(0x800000FF);
    // An opaque argument replaces the colour channels entirely, so half-transparent red becomes
    // equally transparent blue.
    half.Blend(TColor(0xFFFF0000));
    EXPECT_EQ(half.value, 0x80FF0000u);
    TColor clear(0);
    clear.Blend(blue);
    EXPECT_EQ(clear.value, 0u);
    TColor kept = red;
    kept.Blend(TColor(0x00FF0000));
    EXPECT_EQ(kept, red);

    TColor p = TColor::FromRgba(200, 100, 50, 128);
    // Each channel becomes channel * alpha / 255, so 200 * 128 / 255 = 100.4 gives 100.
    p.Premultiply();
    EXPECT_EQ(p, TColor::FromRgba(100, 50, 25, 128));
    TColor zero = TColor::FromRgba(200, 100, 50, 0);
    zero.Premultiply();
    EXPECT_EQ(zero.value, 0u);
    TColor opaque = TColor::FromRgba(200, 100, 50);
    opaque.Premultiply();
    EXPECT_EQ(opaque, TColor::FromRgba(200, 100, 50));

    TColor scaled = TColor::FromRgba(1, 2, 3, 255);
    scaled.ScaleAlpha(128);
    EXPECT_EQ(scaled, TColor::FromRgba(1, 2, 3, 128));
    EXPECT_EQ(TColor(0xFF0000FF).Grey(), 76u);
}

TEST(Color, NumberLists)
{
    EXPECT_EQ(ParseNumberList(CString("4, 2 1,3")), (std::vector<double>{4, 2, 1, 3}));
    EXPECT_EQ(ParseNumberList(CString("1.5,\t2e1,")), (std::vector<double>{1.5, 20}));
    EXPECT_TRUE(ParseNumberList(CString(" \r\n")).empty());
    // One comma with blanks around it separates two numbers and may also end the list, but it
    // cannot open the list or follow another comma. Text after a number, such as a unit, is an
    // error.
    for (const char* bad : {",1", "1,,2", "1 , , 2", "1 x", "2px"})
    {
        SCOPED_TRACE(bad);
        try
        {
            ParseNumberList(CString(bad));
            ADD_FAILURE() << "no error";
        }
        catch (const TResult& e)
        {
            EXPECT_EQ(e.Code(), KErrorCorrupt);
        }
    }
    // A dash array is shared and keeps its list.
    auto dashes = CDashArray::CreateShared(ParseNumberList(CString("4 2")));
    TStrokeStyle style;
    style.dashArray = dashes;
    EXPECT_EQ(style.dashArray->Size(), 2u);
    EXPECT_FALSE(TPaint(TColor(0)).IsVisible());
    // An alpha of 1 out of 255 is already enough to be visible.
    EXPECT_TRUE(TPaint(TColor(0x01000000)).IsVisible());
}

} // namespace
} // namespace Galdrimon
