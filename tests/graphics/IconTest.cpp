/*
 * Checks the way from SVG path text to pixels, with text comparisons at one end and exact pixel
 * counts at the other. Path data is parsed into an outline, icons are built from it or from a
 * bitmap, and a transform then places them on a small in-memory canvas. Transforms and icon
 * outlines count in 64ths of a pixel, while bounds, clips and bitmap rows count in whole pixels.
 * Drawing returns 0 on success and another number when an icon was not placed, whereas bad input
 * throws a code that ThrownCode turns into a comparable value. Placement along a path is tested
 * apart from drawing, with an icon that merely records where it was put.
 */
#include <gtest/gtest.h>

#include "ContourText.h"
#include "ThrownCode.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "graphics/BitmapIcon.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PathIcon.h"
#include "graphics/SvgPathData.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

using Test::ThrownCode;

// The top byte is alpha and the lowest byte is red, so this is opaque red, while 0x000000FF in the
// border cases below is the same red with alpha 0.
constexpr uint32_t KRed = 0xFF0000FF;
constexpr double KPi = 3.14159265358979323846;

// The outline as text: contours separated by " | ", points "x,y" with "q" or "c" after a
// control point, "z" after a closed contour.
std::string OutlineText(const COutline& outline)
{
    // An outline without contours gives an empty string, which is what a lone "M10 10" is expected
    // to produce. A closed contour holds its start point a second time at the end, so a triangle
    // prints four points before the "z".
    std::string text;
    for (size_t c = 0; c < outline.ContourCount(); c++)
    {
        const TContour contour = outline.ContourAt(c);
        if (c)
            text += " | ";
        for (size_t i = 0; i < contour.PointCount(); i++)
        {
            const TOutlinePoint p = contour.PointAt(i);
            text += (i ? " " : "") + std::to_string(p.x) + "," + std::to_string(p.y) +
                    (p.type == KQuadraticControlPoint ? "q" : p.type == KCubicControlPoint ? "c" : "");
        }
        if (contour.IsClosed())
            text += " z";
    }
    return text;
}

TEST(SvgPathData, ReadsCommandsAndRejectsMalformedData)
{
    // A code of 0 means that nothing was thrown. The smooth commands mirror the last control point
    // about the current point: after "Q5 5 10 0", T uses 2 * 10 - 5 = 15 and 0 - 5 = -5. In the
    // last row the mirrored x is 2 * 2100000000 - 2000000000 = 2200000000, which is cut to
    // 2147483647.
    struct TCase
    {
        const char* data;
        const char* outline; // at scale 1
        uint32_t code;
    } const cases[] = {
        {"M10,20L30,40", "10,20 30,40", 0},
        {"M 10 20 30 40", "10,20 30,40", 0},
        {"M10-20 L0 0", "10,-20 0,0", 0},
        {"M.5.5 L2 2", "1,1 2,2", 0}, // halves round away from zero
        {"M0,0 L10,0 L10,10 Z", "0,0 10,0 10,10 0,0 z", 0},
        {"M0 0 h10 v10 h-10 z", "0,0 10,0 10,10 0,10 0,0 z", 0},
        {"L10 10", "0,0 10,10", 0},
        {"M10 10", "", 0},
        {"m5 5 l5 0 m10 0 l0 5", "5,5 10,5 | 20,5 20,10", 0},
        {"M0 0 Q5 5 10 0 T20 0", "0,0 5,5q 10,0 15,-5q 20,0", 0},
        {"M0 0 C1 1 2 2 3 3 S5 5 6 6", "0,0 1,1c 2,2c 3,3 4,4c 5,5c 6,6", 0},
        {"M0 0 z 5 5", "", 10},
        {"10 10", "", 10},
        {"M0 0 L10", "", 10},
        {"M0 0 L10 x", "", 10},
        {"M0 0 L10 10 M5", "0,0 10,10", 10}, // the finished contour stays
        {"M10,20 A1100 1e999 1 0 .7, -1 1 0 20", "", 10}, // a radius beyond a double
        // A reflected control point beyond the 32-bit range saturates.
        {"M0 0 Q2000000000 0 2100000000 0 T0 0", "0,0 2000000000,0q 2100000000,0 2147483647,0q 0,0", 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.data);
        COutline outline;
        // The outline lives outside the lambda, so whatever was parsed before a throw can still be
        // compared. "M0 0 L10 10 M5" depends on this: it throws and yet leaves its first contour
        // behind.
        EXPECT_EQ(ThrownCode([&] { ParseSvgPathData(outline, CString(c.data), 1); }), c.code);
        EXPECT_EQ(OutlineText(outline), c.outline);
    }
    // A half circle: the arc ends at its end point and bulges to one side.
    COutline arc;
    // Scale 64 turns the chord of 20 into 1280 units and the radius of 10 into 640.
    ParseSvgPathData(arc, CString("M0 0 A10 10 0 0 1 20 0"), 64);
    ASSERT_EQ(arc.ContourCount(), 1u);
    const TRect bounds = arc.Bounds();
    EXPECT_EQ(TPoint(arc.ContourAt(0).PointAt(arc.ContourAt(0).PointCount() - 1)), TPoint(1280, 0));
    // The larger of the two absolute values is taken so that the check holds whichever side the
    // arc bulges to. The tolerance of 16 is a quarter of a pixel.
    EXPECT_NEAR(std::max(std::abs(bounds.minY), std::abs(bounds.maxY)), 640, 16);

    // Radii too small for the chord grow until they reach it, fractions of radii are kept,
    // and a zero radius gives a straight line: the bulge of each arc, in 64ths.
    struct TArc
    {
        const char* data;
        int32_t bulge;
        size_t points; // 0: any number above 2
    } const arcs[] = {
        {"M0 0 A1 1 0 0 1 20 0", 640, 0},     // grown to a half circle of radius 10
        {"M0 0 A1 2 0 0 1 20 0", 1280, 0},    // grown in proportion: radii 10 and 20
        {"M0 0 A0.4 0.4 0 0 1 0.8 0", 26, 0}, // a half circle of radius 0.4
        {"M0 0 A0 5 0 0 1 20 0", 0, 2},
    };
    for (const TArc& a : arcs)
    {
        SCOPED_TRACE(a.data);
        COutline outline;
        ParseSvgPathData(outline, CString(a.data), 64);
        ASSERT_EQ(outline.ContourCount(), 1u);
        const TRect box = outline.Bounds();
        // The tolerance grows with the arc, using integer division: 2 for a bulge of 0 or 26, 18
        // for 640 and 34 for 1280.
        EXPECT_NEAR(std::max(std::abs(box.minY), std::abs(box.maxY)), a.bulge, 2 + a.bulge / 40);
        if (a.points)
            EXPECT_EQ(outline.ContourAt(0).PointCount(), a.points);
        else
            EXPECT_GT(outline.ContourAt(0).PointCount(), 2u);
    }
}

TEST(PathIcon, BoundsBorderAndLeftEdge)
{
    // Bounds reach one pixel further than the shape on the left and top, but not on the right and
    // bottom: x from -1 to 4 gives -2 to 4. A visible border of 2 pixels adds 1 pixel, or 64
    // units, on each side and moves the left edge from -1 to -2. Mirroring negates x, so -1 to 4
    // becomes -4 to 1. A transparent border counts as none, whatever its width.
    struct TCase
    {
        const char* name;
        double borderWidth;
        uint32_t borderColor;
        bool mirror;
        bool hasBorder;
        int32_t halfWidth;
        TRect bounds;
        double leftEdge;
    } const cases[] = {
        {"no border width", 0, KRed, false, false, 0, TRect(-2, -3, 4, 3), -1},
        {"transparent border", 2, 0x000000FF, false, false, 0, TRect(-2, -3, 4, 3), -1},
        {"border of 2 pixels", 2, KRed, false, true, 64, TRect(-3, -4, 5, 4), -2},
        {"mirrored", 0, KRed, true, false, 0, TRect(-5, -3, 1, 3), -4},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // From (-1, -2) to (4, 3) pixels.
        CPathIcon icon(CString("M-1 -2 H4 V3 H-1 Z"), 1, TPaint(TColor(KRed)), TPaint(TColor(c.borderColor)),
                       c.borderWidth, c.mirror);
        EXPECT_EQ(icon.HasBorder(), c.hasBorder);
        EXPECT_EQ(icon.HalfWidth(), c.halfWidth);
        EXPECT_EQ(icon.Bounds(), c.bounds);
        EXPECT_DOUBLE_EQ(icon.LeftEdge(), c.leftEdge);
    }
    // The path itself is valid here, so the border width of 20000 at scale 2 is what makes the
    // constructor throw.
    EXPECT_EQ(ThrownCode([] { CPathIcon(CString("M0 0 H1"), 2, TPaint(), TPaint(), 20000, false); }),
              uint32_t(KErrorOverflow));
    // H lacks its coordinate, and the parsing error leaves through the icon's constructor.
    EXPECT_EQ(ThrownCode([] { CPathIcon(CString("M0 0 H"), 1, TPaint(), TPaint(), 0, false); }),
              uint32_t(KErrorCorrupt));
}

// A 32 x 32 colour context, transparent.
struct TCanvas
{
    // Must stay declared before the context, because members are initialised in declaration order
    // and the context is built from this pointer.
    std::shared_ptr<CDrawingResources> resources = CDrawingResources::CreateShared();
    C32BitColorBitmapGraphicsContext context{resources, 32, 32};

    // Accepts fully opaque, pure red alone, so a partly covered edge pixel does not count. The
    // coordinates are not checked and must lie within 0 to 31.
    bool IsRed(int32_t x, int32_t y)
    {
        const uint8_t* p = context.Bitmap()->Row(y) + size_t(x) * 4;
        return p[0] == 255 && p[3] == 255 && p[1] == 0 && p[2] == 0;
    }
    int32_t RedCount()
    {
        int32_t n = 0;
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 32; x++)
                n += IsRed(x, y);
        return n;
    }
};

// A bar 10 pixels long ahead of the anchor and 4 high around it.
CPathIcon Bar()
{
    // All edges fall on whole pixels, so an unclipped bar fills exactly 10 * 4 = 40 pixels, the
    // number the tests below compare with. It has no border that could add to that.
    return CPathIcon(CString("M0 -2 H10 V2 H0 Z"), 1, TPaint(TColor(KRed)), TPaint(), 0, false);
}

TEST(PathIcon, DrawnThroughARotationLandsWhereTurned)
{
    TCanvas canvas;
    CPathIcon bar = Bar();
    TIconDrawParam param;
    param.context = &canvas.context;
    param.clip = canvas.context.Bounds();
    // A quarter turn (downwards on the display) to the anchor (8, 8) pixels.
    TTransform transform;
    // Rotation comes first so that the bar turns about its own anchor. The other way round, the
    // offset (8, 8) would be turned as well, to (-8, 8), and the bar would miss the canvas.
    transform.Rotate(KPi / 2);
    transform.Translate(8 * 64, 8 * 64);
    EXPECT_EQ(bar.DrawTransformed(param, transform), 0);
    // Turned: x 6..10, y 8..18.
    EXPECT_TRUE(canvas.IsRed(7, 9));
    EXPECT_TRUE(canvas.IsRed(9, 17));
    EXPECT_FALSE(canvas.IsRed(11, 9));
    EXPECT_FALSE(canvas.IsRed(7, 19));
    EXPECT_FALSE(canvas.IsRed(14, 8)); // where the bar would lie unturned
    // 40 pixels again shows that the quarter turn leaves the edges on pixel boundaries, with no
    // blended rim.
    EXPECT_EQ(canvas.RedCount(), 40);
}

TEST(PathIcon, LeavingTheClipGivesOneUnlessUnclipped)
{
    TCanvas canvas;
    CPathIcon bar = Bar();
    TIconDrawParam param;
    param.context = &canvas.context;
    param.clip = TRect(0, 0, 32, 32);
    TTransform transform;
    transform.Translate(25 * 64, 16 * 64); // the bar reaches x = 35
    // Sticking out by 3 pixels is enough to refuse the whole icon; nothing is drawn in part.
    EXPECT_EQ(bar.DrawTransformed(param, transform), 1);
    EXPECT_EQ(canvas.RedCount(), 0);
    param.unclipped = true;
    EXPECT_EQ(bar.DrawTransformed(param, transform), 0);
    // Unclipped drawing is still cut off at the bitmap's edge: columns 25 to 31 remain, 7 of the
    // bar's 10, in 4 rows.
    EXPECT_EQ(canvas.RedCount(), 7 * 4);
    param.context = nullptr;
    EXPECT_EQ(ThrownCode([&] { bar.DrawTransformed(param, transform); }), uint32_t(KErrorGeneral));
}

// The canvas receives the picture while the separate label context remembers which places are
// taken. The marks outlive a cleared canvas, which is why the second attempt still collides.
TEST(PathIcon, TestingMarksTheLabelBuffer)
{
    TCanvas canvas;
    TCanvas labels;
    CPathIcon bar = Bar();
    TIconDrawParam param;
    param.context = &canvas.context;
    param.labelContext = &labels.context;
    param.clip = TRect(0, 0, 32, 32);
    param.test = true;
    TTransform transform;
    transform.Translate(4 * 64, 8 * 64);
    EXPECT_EQ(bar.DrawTransformed(param, transform), 0);
    EXPECT_EQ(canvas.RedCount(), 40);
    // The same place again collides and draws nothing; a place below is free.
    canvas.context.Clear();
    EXPECT_EQ(bar.DrawTransformed(param, transform), 1);
    EXPECT_EQ(canvas.RedCount(), 0);
    // Adds to the earlier translation, giving the anchor (4, 18). The bar then covers rows 16 to
    // 19, clear of the marked rows 6 to 9.
    transform.Translate(0, 10 * 64);
    EXPECT_EQ(bar.DrawTransformed(param, transform), 0);
    EXPECT_EQ(canvas.RedCount(), 40);
}

TEST(PathIcon, ALabelSinkReceivesTestedIcons)
{
    // Stands in for the canvas: with a sink set on the label context, a tested icon arrives here
    // as a bitmap and the canvas stays empty. Despite its name, red counts pixels with alpha 255
    // and does not look at their colour.
    struct TSink : MLabelSink
    {
        void HandleLabel(const CBitmap& bitmap, const TRect& aRect, const TPoint&) override
        {
            rect = aRect;
            for (int32_t y = 0; y < bitmap.Height(); y++)
                for (int32_t x = 0; x < bitmap.Width(); x++)
                    red += bitmap.Row(y)[x * 4 + 3] == 255;
            calls++;
        }
        TRect rect;
        int32_t red = 0;
        int32_t calls = 0;
    } sink;
    TCanvas canvas;
    TCanvas labels;
    labels.context.labelSink = &sink;
    CPathIcon bar = Bar();
    TIconDrawParam param;
    param.context = &canvas.context;
    param.labelContext = &labels.context;
    param.clip = TRect(0, 0, 32, 32);
    param.test = true;
    TTransform transform;
    transform.Translate(4 * 64, 8 * 64);
    EXPECT_EQ(bar.DrawTransformed(param, transform), 0);
    EXPECT_EQ(sink.calls, 1);
    // The bar placed at anchor (4, 8) covers x 4 to 14 and y 6 to 10, so the rectangle is in
    // canvas pixels and has no extra margin.
    EXPECT_EQ(sink.rect, TRect(4, 6, 14, 10));
    EXPECT_EQ(sink.red, 40);
    EXPECT_EQ(canvas.RedCount(), 0);
    // The area is marked all the same.
    EXPECT_EQ(bar.DrawTransformed(param, transform), 1);
    // A collision is found before the sink is called, so the count stays at 1.
    EXPECT_EQ(sink.calls, 1);
}

// Records where it is placed; fails with 5 from the placement failAt on.
class TRecordingIcon : public CIcon
{
public:
    explicit TRecordingIcon(double leftEdge = 0) : m_leftEdge(leftEdge) {}
    // Draw and Test record nothing, so placements are seen only if they come through
    // DrawTransformed.
    int32_t Draw(CGraphicsContext&, const TPoint&, TColor) override { return 0; }
    int32_t Test(CLabelGraphicsContext&, const TPoint&, bool) override { return 0; }
    TRect Bounds() const override { return TRect(-1, -1, 1, 1); }
    int32_t DrawTransformed(const TIconDrawParam& param, const TTransform& transform) override
    {
        last = param;
        // For a rotation, a holds the cosine and b the sine, so atan2 gives back the turning
        // angle. The translation is divided by 64 to compare in pixels.
        const double angle = std::atan2(transform.b, transform.a);
        places.push_back({transform.tx / 64, transform.ty / 64, angle});
        // The placement is stored before the result is chosen, so a failing one is counted too:
        // with failAt 2 the first call returns 0, the second returns 5, and places holds two
        // entries.
        return int32_t(places.size()) >= failAt ? 5 : 0;
    }
    double LeftEdge() const override { return m_leftEdge; }

    struct TPlace
    {
        double x, y, angle;
    };
    std::vector<TPlace> places;
    TIconDrawParam last;
    int32_t failAt = 1000;

private:
    double m_leftEdge;
};

TEST(IconsAlongPath, SpacingPositionsAndDirection)
{
    // On the 100 pixel line the first icon stands 15 pixels in, at x 25, then at 55 and 85; 115
    // would be past the end. The distance carries on round the corner: 45 + 30 = 75 is 15 pixels
    // into the second segment, at (70, 25). A left edge of -4 shifts the whole row by 4 pixels,
    // and with interval 0 it alone sets the position.
    struct TCase
    {
        const char* name;
        const char* path; // pixels
        bool reverse;
        double spacing;
        double leftEdge;
        std::vector<TRecordingIcon::TPlace> places;
    } const cases[] = {
        {"every 30 pixels from half an interval", "10,50 110,50", false, 30, 0, {{25, 50, 0}, {55, 50, 0}, {85, 50, 0}}},
        {"reversed: from the end, turned round", "10,50 110,50", true, 30, 0,
         {{95, 50, KPi}, {65, 50, KPi}, {35, 50, KPi}}},
        {"round a corner", "10,10 70,10 70,70", false, 30, 0,
         {{25, 10, 0}, {55, 10, 0}, {70, 25, KPi / 2}, {70, 55, KPi / 2}}},
        {"the left edge moves the first icon", "10,50 110,50", false, 30, -4,
         {{29, 50, 0}, {59, 50, 0}, {89, 50, 0}}},
        {"interval 0: one icon on the first segment", "10,10 70,10 70,70", false, 0, -4, {{14, 10, 0}}},
        {"interval 0 with a left edge of 0", "10,10 70,10", false, 0, 0, {{10, 10, 0}}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TCanvas canvas;
        TRecordingIcon icon(c.leftEdge);
        COutline path = Galdrimon::Test::MakeOutline(c.path);
        for (size_t i = 0; i < path.ContourCount(); i++)
            for (size_t j = 0; j < path.Contour(i).PointCount(); j++)
            {
                // The table is in pixels but placement expects 64ths, so the points are scaled in
                // place.
                TOutlinePoint& p = path.Contour(i).OutlinePointData()[j];
                p.x *= 64;
                p.y *= 64;
            }
        // A canvas big enough for the paths.
        C32BitColorBitmapGraphicsContext context(canvas.resources, 128, 128);
        EXPECT_EQ(DrawIconsAlongPath(icon, context, nullptr, path, c.reverse, 4, c.spacing), 0);
        ASSERT_EQ(icon.places.size(), c.places.size());
        for (size_t i = 0; i < c.places.size(); i++)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(icon.places[i].x, c.places[i].x, 1e-9);
            EXPECT_NEAR(icon.places[i].y, c.places[i].y, 1e-9);
            // Angles are compared modulo a full turn, because atan2 may report the reversed
            // direction as either pi or -pi.
            EXPECT_NEAR(std::remainder(icon.places[i].angle - c.places[i].angle, 2 * KPi), 0, 1e-9);
        }
    }
}

TEST(IconsAlongPath, FlagsAndTheFirstFailure)
{
    TCanvas canvas;
    COutline path = Galdrimon::Test::MakeOutline("640,640 1920,640");
    // Flag 2 turns on testing. Flag 4 lifts the clip, but only without flag 2, as 6 shows. Flag 1
    // changes neither setting.
    struct TCase
    {
        uint32_t flags;
        bool test;
        bool unclipped;
    } const cases[] = {{0, false, false}, {2, true, false}, {4, false, true}, {6, true, false}, {5, false, true}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.flags);
        TRecordingIcon icon;
        EXPECT_EQ(DrawIconsAlongPath(icon, canvas.context, &canvas.context, path, false, c.flags, 5), 0);
        EXPECT_EQ(icon.last.test, c.test);
        EXPECT_EQ(icon.last.unclipped, c.unclipped);
        EXPECT_EQ(icon.last.clip, TRect(0, 0, 32, 32));
        EXPECT_EQ(icon.last.labelContext, &canvas.context);
    }
    // The first non-zero result ends the placing and is returned.
    TRecordingIcon failing;
    failing.failAt = 2;
    // The path is 20 pixels long and has room for four icons at spacing 5, so two recorded places
    // prove the early stop.
    EXPECT_EQ(DrawIconsAlongPath(failing, canvas.context, nullptr, path, false, 4, 5), 5);
    EXPECT_EQ(failing.places.size(), 2u);
    // Positions off the context (beyond the icon's radius) are skipped.
    TRecordingIcon outside;
    // The path runs from x -100 to -10 pixels, far more than the icon's radius of one or two
    // pixels from the edge. Skipping every position is not a failure, so the result is 0.
    EXPECT_EQ(DrawIconsAlongPath(outside, canvas.context, nullptr, Galdrimon::Test::MakeOutline("-6400,640 -640,640"), false,
                                 4, 5),
              0);
    EXPECT_TRUE(outside.places.empty());
}

TEST(BitmapIcon, GivenBitmapAndSvgText)
{
    auto bitmap = std::make_unique<CBitmap>(KBitmapTypeColor32Bit, 20, 10);
    for (int32_t y = 0; y < 10; y++)
        for (int32_t x = 0; x < 20; x++)
        {
            uint8_t* p = bitmap->Row(y) + x * 4;
            // Only bytes 0 and 3 are written. The red count further down also relies on the other
            // two being zero from the start.
            p[0] = 255; // opaque red, premultiplied alpha, blue, green, red
            p[3] = 255;
        }
    CBitmapIcon icon(std::move(bitmap), TPoint(10, 10), TPoint(3, 4));
    // The anchor (10, 10) is the middle of the bitmap's lower edge, so the picture lies wholly
    // above it and the bounds end at y 0.
    EXPECT_EQ(icon.Bounds(), TRect(-10, -10, 10, 0));
    EXPECT_DOUBLE_EQ(icon.LeftEdge(), 10);
    EXPECT_EQ(icon.AuxPoint(), TPoint(3, 4));
    EXPECT_EQ(icon.AsBitmapIcon(), &icon);

    // Through a transform the anchor goes to the translation's whole pixel.
    TCanvas canvas;
    TIconDrawParam param;
    param.context = &canvas.context;
    param.clip = TRect(0, 0, 32, 32);
    TTransform transform;
    // The fractions are dropped, giving the anchor (15, 20). The bitmap then covers x 5 to 24 and
    // y 10 to 19, which the corner checks below confirm.
    transform.Translate(15.5 * 64, 20.9 * 64);
    EXPECT_EQ(icon.DrawTransformed(param, transform), 0);
    EXPECT_EQ(canvas.RedCount(), 200);
    EXPECT_TRUE(canvas.IsRed(5, 10));
    EXPECT_TRUE(canvas.IsRed(24, 19));
    EXPECT_FALSE(canvas.IsRed(25, 19));
    // Moves the anchor to x 25, so the bitmap would end at 35, beyond the clip's 32, and is
    // refused.
    transform.Translate(10 * 64, 0);
    EXPECT_EQ(icon.DrawTransformed(param, transform), 1);

    // SVG text is kept (closed by "</svg>") and drawn.
    const std::string svg = "xx<svg width='4' height='4'>yy";
    TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
    const CString hx("50%");
    const MString* const dimensions[4] = {&hx, nullptr, nullptr, nullptr};
    // The numbers 2 and 28 are byte offsets, the second exclusive: they select the text from
    // "<svg" to its ">" and leave out "xx" and "yy". The "50%" places the anchor at half the width
    // of 4, hence bounds from -2 to 2, and the missing second entry leaves the anchor at the top.
    CBitmapIcon fromSvg(nullptr, stream, 2, 28, 4, 4, dimensions);
    EXPECT_TRUE(fromSvg.HasSvgText());
    // Reading the text puts the stream back where it was, so the caller's own position is not
    // disturbed.
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(fromSvg.Draw(canvas.context, TPoint(5, 5), TColor(0)), 0);
    EXPECT_EQ(fromSvg.Bounds(), TRect(-2, 0, 2, 4));
    // Equal offsets make an empty range, which is rejected as an argument. An end of 40 is a
    // proper range but exceeds the 30 bytes of the stream, so the next check expects a different
    // code.
    EXPECT_EQ(ThrownCode([&] { CBitmapIcon(nullptr, stream, 5, 5, 4, 4, dimensions); }),
              uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(ThrownCode([&] { CBitmapIcon(nullptr, stream, 2, 40, 4, 4, dimensions); }),
              uint32_t(KErrorEndOfData));
}

} // namespace
} // namespace Galdrimon
