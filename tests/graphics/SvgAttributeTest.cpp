// The attribute readers shared by SVG, style sheets and label markup: lengths, opacities,
// number and point lists, declaration lists, transforms, box styles and font declarations.
#include "ThrownCode.h"

#include "base/Result.h"
#include "base/StringMatch.h"
#include "geometry/Contour.h"
#include "geometry/Transform.h"
#include "graphics/RampFeetUnitConverter.h"
#include "graphics/SvgBoxStyle.h"
#include "graphics/SvgDeclarations.h"
#include "graphics/SvgLength.h"
#include "graphics/SvgNumberList.h"
#include "graphics/SvgTransform.h"
#include "graphics/Typeface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

using Svg::TLengthParser;

using Galdrimon::Test::ThrownCode;

// Reads each text through ThrownCode, which gives 0 when nothing is thrown, so one table holds
// good and bad input alike; the other table tests here follow the same pattern. The value is
// compared only for code 0, because a throw leaves the assignment undone.
TEST(SvgLength, ClampedDimensionWithDefaultSettings)
{
    struct TCase
    {
        const char* text;
        double value;
        int32_t code;
    };
    // The defaults put 72 pixels to the inch and one to the point, so 2.54cm and 25.4mm both give
    // 72. 2em giving 32 means an em of 16, and 1ex an ex of 4. A space before the unit is
    // accepted, a percentage is refused, and 1e99 is held to the largest 32-bit integer instead of
    // failing.
    const TCase cases[] = {
        {"12", 12, 0},     {"12px", 12, 0}, {"1in", 72, 0},           {"2.54cm", 72, 0}, {"1pc", 12, 0},
        {"2em", 32, 0},    {"1ex", 4, 0},   {"12 px", 12, 0},         {"50%", 0, 10},    {"1ft", 0, 10},
        {"25.4mm", 72, 0}, {"3pt", 3, 0},   {"1e99", 2147483647.0, 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        double value = 0;
        EXPECT_EQ(ThrownCode([&] { value = ParseClampedDimension(TLengthParser::SvgDefault(), CString(c.text)); }),
                  uint32_t(c.code));
        if (c.code == 0)
        {
            // The tolerance allows for rounding in the conversions from metric units.
            EXPECT_NEAR(value, c.value, 1e-9);
        }
    }
}

// Absolute units scale with pixelsPerPoint: at 2, 3pt gives 6 and 1in, being 72 points, gives 144.
TEST(SvgLength, PointsFollowPixelsPerPointAndSeveralValuesClamp)
{
    TLengthParser parser;
    parser.pixelsPerPoint = 2;
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("3pt")), 6);
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("1in")), 144);

    // The results fit a value followed by a lower and then an upper bound: in "5,10" the 5 is
    // raised to 10, and in "5,1,3" it is held to 1..3, giving 3.
    parser.severalValues = true;
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("5,10")), 10);
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("5,1,3")), 3);
    // The parser's own limits hold a single value too, with severalValues still set: -5 becomes 0
    // and 9 becomes 4.
    parser.minimum = 0;
    parser.maximum = 4;
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("-5")), 0);
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("9")), 4);
}

TEST(SvgLength, UnitConverterGetsUnknownUnits)
{
    struct TDoubler : Svg::MUnitConverter
    {
        void Convert(const MString& unit, double& value) const override
        {
            // Throwing for every other unit makes the px case below a real check: 21px could not
            // give 21 if the converter were asked about it.
            if (!(unit == "dbl"))
                throw TResult(KErrorCorrupt);
            value *= 2;
        }
    } doubler;
    TLengthParser parser;
    // The parser is given the address of a local object, so the converter has to outlive the
    // parser's use.
    parser.unitConverter = &doubler;
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("21dbl")), 42);
    EXPECT_DOUBLE_EQ(ParseClampedDimension(parser, CString("21px")), 21);
    // The converter's own exception reaches the caller of the parser, with its code 10.
    EXPECT_EQ(ThrownCode([&] { ParseClampedDimension(parser, CString("21xx")); }), 10u);
}

TEST(SvgLength, Opacities)
{
    struct TCase
    {
        const char* text;
        int32_t opacity;
    };
    // Opacities are scaled to 0..255 and rounded: 0.5 * 255 = 127.5 gives 128. Values outside 0..1
    // are held to the ends, and percentages are accepted, unlike in default lengths.
    const TCase cases[] = {{"0.5", 128}, {"50%", 128}, {"2", 255}, {"-1", 0}, {"1", 255}, {"0", 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Svg::ParseOpacity(CString(c.text)), c.opacity);
    }
}

TEST(SvgLength, FeetHeightsBecomeRampIndices)
{
    struct TCase
    {
        const char* text;
        double value;
        uint32_t code;
    };
    // Height 0 is index 15, and the lower heights take 100 feet an index: 1000 gives 15 + 10 = 25.
    // 18099 gives 15 + 180 = 195, dropping the remainder, whereas 99.5 gives 16, as if rounded to
    // 100 whole feet first. Higher up the steps are coarser: 28000 gives 245, not 295. Converted
    // heights are held to 1..255, but a plain 1000 passes through unchanged. The unit is
    // case-sensitive, and a bare "ft" is refused.
    const TCase cases[] = {
        {"0ft-height", 15, 0},     {"1000ft-height", 25, 0},  {"18099ft-height", 195, 0}, {"18100ft-height", 195, 0},
        {"28000ft-height", 245, 0}, {"-1500ft-height", 1, 0}, {"99.5ft-height", 16, 0},   {"-99.5ft-height", 14, 0},
        {"1e12ft-height", 255, 0}, {"-1e12ft-height", 1, 0},  {"1000 ft-height", 25, 0},  {"1000", 1000, 0},
        {"12px", 12, 0},           {"1000ft", 0, 10},         {"1000FT-HEIGHT", 0, 10},   {"50%", 0, 10}};
    const TLengthParser parser = TRampFeetUnitConverter::LengthParser();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        double value = 0;
        EXPECT_EQ(ThrownCode([&] { value = ParseClampedDimension(parser, CString(c.text)); }), c.code);
        if (c.code == 0)
        {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
}

TEST(SvgNumberList, NumbersAndErrors)
{
    struct TCase
    {
        const char* text;
        std::vector<double> numbers;
        uint32_t code;
    };
    // Numbers are separated by white space, a comma or both. One comma may end the list, but a
    // leading or doubled comma, a unit or a lone minus sign fails it.
    const TCase cases[] = {{"0 0 10 10", {0, 0, 10, 10}, 0},
                           {"0,0,10,10", {0, 0, 10, 10}, 0},
                           {"0 0 10 10,", {0, 0, 10, 10}, 0},
                           {" \t1.5e1\r\n, -.5 ", {15, -0.5}, 0},
                           {"", {}, 0},
                           {",0 0", {}, 10},
                           {"0,,0", {}, 10},
                           {"0 0 10px 10", {}, 10},
                           {"0 - 1", {}, 10}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<double> numbers;
        EXPECT_EQ(ThrownCode([&] { numbers = ParseSvgNumberList(CString(c.text)); }), c.code);
        // Checked after errors too: the exception prevents the assignment, so a failed list leaves
        // the vector empty whatever was read before the bad part.
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST(SvgNumberList, PointsInSixtyFourths)
{
    struct TCase
    {
        const char* text;
        std::vector<TPoint> points; // also those appended before an error
        uint32_t code;
    };
    // Coordinates are stored times 64, so 10 becomes 640, and 1/128 becomes 0.5, which rounds to
    // 1. The grammar is stricter than for number lists: a comma may stand only inside a pair, so
    // "0,0,10,10" fails after its first point, and a trailing comma fails too. 4e7 * 64 = 2.56e9
    // exceeds 2147483647.
    const TCase cases[] = {{"0,0 10,10", {{0, 0}, {640, 640}}, 0},
                           {"0 0 10 10", {{0, 0}, {640, 640}}, 0},
                           {" 1 ,2\n3, 4 ", {{64, 128}, {192, 256}}, 0},
                           {"0.0078125,-0.0078125", {{1, -1}}, 0}, // halves away from zero
                           {"", {}, 0},
                           {"0,0,10,10", {{0, 0}}, 10},
                           {"0,0 10", {{0, 0}}, 10},
                           {"0,0 10,", {{0, 0}}, 10},
                           {"0,,0", {}, 10},
                           {",0 0", {}, 10},
                           {"1px 2", {}, 10},
                           {"1 1 4e7 0", {{64, 64}}, 10}}; // beyond the 32-bit range in 64ths
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new contour for each case, since the reader appends to the one it is given and keeps
        // the complete pairs read before an error.
        CContour contour;
        EXPECT_EQ(ThrownCode([&] { ParseSvgPoints(CString(c.text), contour); }), c.code);
        std::vector<TPoint> points;
        for (size_t i = 0; i < contour.PointCount(); i++)
        {
            EXPECT_TRUE(contour.PointAt(i).IsOnCurve());
            // Stored as a plain TPoint so that only the coordinates are compared; the on-curve
            // state is checked separately above.
            points.push_back(contour.PointAt(i));
        }
        EXPECT_EQ(points, c.points);
    }
}

TEST(SvgTransform, ListsAndErrors)
{
    struct TCase
    {
        const char* text;
        TTransform result; // from the identity, also after an error
        uint32_t code;
    };
    const TTransform identity;
    // Coefficients are a, b, c, d, tx, ty with x' = a*x + c*y + tx and y' = b*x + d*y + ty. A
    // quarter turn about (50, 50) maps (x, y) to (100 - y, x), hence tx = 100. The rightmost
    // function acts on points first: "translate(10) scale(2)" gives 2x + 10, while the reverse
    // order gives 2(x + 10), so its offsets double. rotate takes one or three numbers, not two. A
    // failing function changes nothing, but the functions completed before it stay applied.
    const TCase cases[] = {
        {"translate(10)", {1, 0, 0, 1, 10, 0}, 0},
        {"translate(10 20)", {1, 0, 0, 1, 10, 20}, 0},
        {"scale(2)", {2, 0, 0, 2, 0, 0}, 0},
        {"scale(2,3)", {2, 0, 0, 3, 0, 0}, 0},
        {"matrix(1 2 3 4 5 6)", {1, 2, 3, 4, 5, 6}, 0},
        {"rotate(90)", {0, 1, -1, 0, 100, 0}, 0}, // about the default centre (50, 50)
        {"rotate(90 10 0)", {0, 1, -1, 0, 10, -10}, 0},
        {"skewX(45)", {1, 0, 1, 1, 0, 0}, 0},
        {"skewY(45)", {1, 1, 0, 1, 0, 0}, 0},
        {"translate(10) scale(2)", {2, 0, 0, 2, 10, 0}, 0},
        {"\tscale( 2 )\r\ntranslate( 10 , 20 ) ", {2, 0, 0, 2, 20, 40}, 0},
        {"", identity, 0},
        {"rotate(90,0)", identity, 10},
        {"translate 10", identity, 10},
        {"matrix(1,0,0,1,5)", identity, 10},
        {"matrix(1,0,0,1,5,6,7)", identity, 10},
        {"translate()", identity, 10},
        {"translate(1,,2)", identity, 10},
        {"translate(10px)", identity, 10},
        {"translate(10", identity, 10},
        {"translate", identity, 10},
        {"Translate(10)", identity, 10},
        {"skew(10)", identity, 10},
        {"translate(10),scale(2)", {1, 0, 0, 1, 10, 0}, 10},
        {"translate(10) scale(2)(", {2, 0, 0, 2, 10, 0}, 10},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        TTransform transform;
        EXPECT_EQ(ThrownCode([&] { ParseSvgTransform(transform, CString(c.text), 50, 50); }), c.code);
        const double got[] = {transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty};
        const double want[] = {c.result.a, c.result.b, c.result.c, c.result.d, c.result.tx, c.result.ty};
        // The sine and cosine of a right angle are not exact in floating point, so zeros are
        // compared with a tolerance.
        for (int i = 0; i < 6; i++)
            EXPECT_NEAR(got[i], want[i], 1e-12) << "coefficient " << i;
    }
}

TEST(SvgTransform, ElementTransformGoesBeforeInheritedOne)
{
    // Inherited: a translation by (5, 0). The element's own scale applies first.
    TTransform transform(1, 0, 0, 1, 5, 0);
    ParseSvgTransform(transform, CString("scale(2)"), 0, 0);
    // A point goes to 2x + 5. Had the inherited translation been applied first, the offset would
    // have been 10.
    EXPECT_EQ(transform, TTransform(2, 0, 0, 2, 5, 0));

    // A circle at (50, 50) turned about its own centre stays where it is.
    TTransform rotation;
    ParseSvgTransform(rotation, CString("rotate(90)"), 50, 50);
    // The second point shows that the turn really happened: (60, 50) goes to (100 - 50, 60) = (50,
    // 60), while the centre alone would also stay put under the identity.
    TPoint2<double> centre(50, 50), right(60, 50);
    rotation.TransformPointDouble(centre);
    rotation.TransformPointDouble(right);
    EXPECT_NEAR(centre.x, 50, 1e-9);
    EXPECT_NEAR(centre.y, 50, 1e-9);
    EXPECT_NEAR(right.x, 50, 1e-9);
    EXPECT_NEAR(right.y, 60, 1e-9);
}

TEST(SvgDeclarations, SplitAndErrors)
{
    struct TCase
    {
        const char* text;
        const char* joined; // names and values joined by '|', or null for code 10
    };
    // Names and values alternate in the result, trimmed of white space. One semicolon may end the
    // list, but an empty declaration, name or value fails it. A value is a single token, so a
    // missing semicolon and a family name of several words fail alike.
    const TCase cases[] = {{"fill:red;stroke:blue", "fill|red|stroke|blue"},
                           {"fill:red;", "fill|red"},
                           {" fill : red ; stroke:blue ", "fill|red|stroke|blue"},
                           {"", ""},
                           {"fill:red stroke:blue", nullptr},
                           {"fill", nullptr},
                           {"fill:", nullptr},
                           {":red", nullptr},
                           {"fill:red;;", nullptr},
                           {"font-family:Times New Roman", nullptr}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        const CString text(c.text);
        std::string joined;
        const uint32_t code = ThrownCode(
            [&]
            {
                // The separator is left out while nothing has been joined, so an empty list gives
                // an empty string.
                for (const TText& t : Svg::SplitStyleDeclarations(text))
                    joined += (joined.empty() ? "" : "|") + t.ToUtf8();
            });
        if (c.joined)
        {
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(joined, c.joined);
        }
        else
            EXPECT_EQ(code, 10u);
    }
}

// Lengths go through the parser passed in, so with an em of 10 a padding of 0.5em is 5. The
// unknown name "colour" is skipped without an error, whereas a bad length in a known field throws
// 10.
TEST(SvgBoxStyle, FieldsFromDeclarations)
{
    TLengthParser parser;
    parser.em = 10;
    const TBoxStyle style = Svg::ParseBoxStyle(
        CString("background-color:white;border-width:1;padding:0.5em;margin:2;width:40;border-radius:3;"
                "border-color:red;colour:blue"),
        parser);
    EXPECT_EQ(style.backgroundColor.value, 0xFFFFFFFFu);
    // Colours keep alpha in the top byte and red in the lowest, so opaque red is 0xFF0000FF.
    EXPECT_EQ(style.borderColor.value, 0xFF0000FFu);
    EXPECT_DOUBLE_EQ(style.borderWidth, 1);
    EXPECT_DOUBLE_EQ(style.padding, 5);
    EXPECT_DOUBLE_EQ(style.margin, 2);
    EXPECT_DOUBLE_EQ(style.width, 40);
    EXPECT_DOUBLE_EQ(style.borderRadius, 3);
    EXPECT_EQ(ThrownCode([&] { Svg::ParseBoxStyle(CString("padding:1ft"), parser); }), 10u);
}

TEST(FontDeclarations, StyleText)
{
    const TLengthParser parser;
    struct TCase
    {
        const char* text;
        uint32_t style;
        const char* family;
        double size;
        double scaleX;
        int32_t smoothing;
    };
    // The font starts bold, size 12, smoothing off.
    const TCase cases[] = {
        {"font-family:Arial", 1, "Arial", 12, 1, 1},
        {"font-family:serif;font-style:italic", 1 | 4 | 2, "", 12, 1, 1},
        {"font-weight:bold;font-weight:normal", 0, "", 12, 1, 1},
        {"font-size:0", 1, "", 12, 1, 1},
        {"font-size:20000", 1, "", 10000, 1, 1},
        {"font-stretch:condensed;font-size:10", 1, "", 10, 4.0 / 6, 1},
        {"font-smooth:12;font-size:10", 1, "", 10, 1, 0},
        {"font-smooth:12;font-size:14", 1, "", 14, 1, 1},
        {"font-smooth:never", 1, "", 12, 1, 0},
        {"font-family:monospace;font-family:fantasy;font-family:cursive", 1 | 0x20 | 0x10 | 8, "", 12, 1, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        TFontSpec fontSpec;
        fontSpec.style = KFontStyleBold;
        // Starting from 0 shows that the reader itself turns smoothing on when the text has no
        // font-smooth.
        fontSpec.smoothing = 0;
        fontSpec.SetFromStyleText(CString(c.text), parser);
        EXPECT_EQ(fontSpec.style, c.style);
        EXPECT_EQ(fontSpec.familyName.ToUtf8(), c.family);
        EXPECT_DOUBLE_EQ(fontSpec.size, c.size);
        EXPECT_NEAR(fontSpec.transform.a, c.scaleX, 1e-12);
        EXPECT_EQ(fontSpec.smoothing, c.smoothing);
    }
    TFontSpec fontSpec;
    fontSpec.SetFromStyleText(CString("text-color:red"), parser);
    EXPECT_EQ(fontSpec.textColor.value, 0xFF0000FFu);
    // The failing texts come last because they reuse the same font object, whose fields are not
    // looked at afterwards. The default parser refuses percentages for font sizes as it does for
    // other lengths.
    EXPECT_EQ(ThrownCode([&] { fontSpec.SetFromStyleText(CString("font-family:Times New Roman"), parser); }), 10u);
    EXPECT_EQ(ThrownCode([&] { fontSpec.SetFromStyleText(CString("font-size:10%"), parser); }), 10u);
}

} // namespace
} // namespace Galdrimon
