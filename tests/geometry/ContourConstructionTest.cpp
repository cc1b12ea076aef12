/*
 * Checks the points that the shape builders of a contour produce, from circles and polygons to
 * arcs, caps and joins. Radii given to the constructors, AppendArc and AppendArcJoin are in pixels
 * and scaled by 64, while the SetTo calls work in contour units. A curve part is two control
 * points and an end point, so counts follow from the parts: a full circle is 1 + 4 x 3 = 13. The
 * Append calls add to what the contour holds, so it is cleared before points are counted afresh.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/Contour.h"
#include "ContourString.h"
#include "ContourText.h"

namespace Galdrimon
{
namespace
{

using Test::ContourString;
using Test::MakeContour;

constexpr double KPi = 3.141592653589793;

TEST(ContourConstruction, CircleOfOnePixel)
{
    const CContour circle(TPoint(0, 0), 1.0);
    ASSERT_EQ(circle.PointCount(), 13u);
    EXPECT_TRUE(circle.IsClosed());
    // k = 64 x 0.551915024494 = 35.32.
    EXPECT_EQ(ContourString(circle), "0,-64 -35,-64c -64,-35c -64,0 -64,35c -35,64c 0,64 35,64c 64,35c 64,0 "
                                   "64,-35c 35,-64c 0,-64");
    CContour own;
    // The centre 10.4 rounds to 10, and the control offset is 100 x 0.5519 = 55, with no factor of
    // 64.
    own.SetToCircle(10.4, 0, 100);
    EXPECT_EQ(own.PointAt(0), TOutlinePoint(10, -100));
    EXPECT_EQ(own.PointAt(1), TOutlinePoint(10 - 55, -100, KCubicControlPoint));
}

TEST(ContourConstruction, RegularPolygon)
{
    CContour polygon;
    // Two sides make no polygon and give no points. With four, the first vertex lies at angle 0
    // and no closing point is repeated.
    polygon.SetToRegularPolygon(0, 0, 10, 2);
    EXPECT_EQ(polygon.PointCount(), 0u);
    polygon.SetToRegularPolygon(0, 0, 10, 4);
    EXPECT_TRUE(polygon.IsClosed());
    EXPECT_EQ(ContourString(polygon), "10,0 0,10 -10,0 0,-10");
}

// The first point has y = -width / 2 + radius, after capping. Width 20 caps the radius at 10,
// giving 0; length 10 caps it at 5, giving -20 + 5 = -15. Square corners make 5 points, rounded
// ones 1 + 4 x 4 = 17.
TEST(ContourConstruction, RoundedSegment)
{
    struct Case
    {
        const char* name;
        double x2, width, radius;
        size_t count;
        const char* first;
    } cases[] = {
        {"radius 0.5 or less", 100, 20, 0.5, 5, "0,-10"},
        {"radius capped at half the width", 100, 20, 50, 17, "0,0"},
        {"radius capped at half the length", 10, 40, 50, 17, "0,-15"},
        // Equal ends have no direction: the segment lies along x, no NaN.
        {"equal end points", 0, 20, 0, 5, "0,-10"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CContour contour;
        contour.SetToRoundedSegment(0, 0, c.x2, 0, c.width, c.radius);
        EXPECT_TRUE(contour.IsClosed());
        ASSERT_EQ(contour.PointCount(), c.count);
        EXPECT_EQ(ContourString(TContour(contour.Points().data(), 1, true)), c.first);
    }
    CContour degenerate;
    // A length of zero caps the radius of 4 at 0, hence 5 points again.
    degenerate.SetToRoundedSegment(5, 5, 5, 5, 20, 4);
    ASSERT_EQ(degenerate.PointCount(), 5u);
    for (const TOutlinePoint& p : degenerate.Points())
    {
        EXPECT_LE(std::abs(p.x - 5), 10);
        EXPECT_LE(std::abs(p.y - 5), 10);
    }
}

TEST(ContourConstruction, RoundCapAndJoinConstants)
{
    // The cap uses 565/1024 in integer arithmetic, from (64, 0) round to (-64, 0).
    CContour cap;
    cap.AppendRoundCap(TPoint(0, 0), TPoint(64, 0), TPoint(-64, 0), true);
    // 64 x 565/1024 is 35.3, and the expected text holds both 36 and 35, so it pins the integer
    // rounding as well as the constant.
    EXPECT_EQ(ContourString(cap), "64,0 64,-36c 35,-64c 0,-64 -35,-64c -64,-35c -64,0");
    CContour none;
    // Equal start and end append nothing. A start on the centre leaves no radius to turn, so the
    // end point alone is appended.
    none.AppendRoundCap(TPoint(0, 0), TPoint(5, 5), TPoint(5, 5), true);
    EXPECT_EQ(none.PointCount(), 0u);
    none.AppendRoundCap(TPoint(0, 0), TPoint(0, 0), TPoint(5, 5), true);
    EXPECT_EQ(ContourString(none), "5,5");
}

TEST(ContourConstruction, EllipseAndArcs)
{
    const CContour ellipse(TPoint(0, 0), 2.0, 1.0, 0.0);
    ASSERT_EQ(ellipse.PointCount(), 13u);
    // An ellipse starts on the positive x axis, whereas the circle above starts at its lowest y.
    EXPECT_EQ(ellipse.PointAt(0), TOutlinePoint(128, 0));
    EXPECT_EQ(ellipse.PointAt(3), TOutlinePoint(0, 64));
    EXPECT_EQ(ellipse.PointAt(12), TOutlinePoint(128, 0));

    // Exactly a quarter turn is one part; a little more is two.
    CContour arc;
    // The start point is not appended here, so one part makes 3 points.
    arc.AppendEllipticalArc(TPoint(0, 0), 1, 1, 0, 0, KPi / 2, 2, false);
    EXPECT_EQ(arc.PointCount(), 3u);
    arc.Points().clear();
    arc.AppendEllipticalArc(TPoint(0, 0), 1, 1, 0, 0, KPi / 2 + 0.00002, 2, false);
    EXPECT_EQ(arc.PointCount(), 6u);

    const CContour rounded(TPoint(0, 0), 10, 5, 2, 1);
    EXPECT_EQ(rounded.PointCount(), 16u);
    // One corner radius of 0 is enough for square corners, even with the other at 1.
    const CContour plain(TPoint(0, 0), 10, 5, 0, 1);
    EXPECT_EQ(ContourString(plain), "0,0 640,0 640,320 0,320");
}

TEST(ContourConstruction, ArcJoin)
{
    // Radii far too small for the chord (by more than 64 pixels): nothing.
    CContour arc;
    // Half the chord is 100 pixels against a radius of 10, a shortfall of 90.
    arc.AppendArcJoin(TPoint(0, 0), TPoint(64 * 200, 0), 10, 10, 0, false, true, true);
    EXPECT_EQ(arc.PointCount(), 0u);
    // Too small by less: a half ellipse of the given radius round the chord's middle
    // (radii are not scaled up), ending exactly at the end point.
    arc.AppendArcJoin(TPoint(0, 0), TPoint(64 * 100, 0), 20, 20, 0, false, true, true);
    ASSERT_EQ(arc.PointCount(), 7u);
    EXPECT_EQ(arc.PointAt(0), TOutlinePoint(64 * 30, 0));
    EXPECT_EQ(arc.PointAt(3), TOutlinePoint(64 * 50, -64 * 20)); // increasing angle, y down
    EXPECT_EQ(arc.PointAt(6), TOutlinePoint(6400, 0));
}

TEST(ContourConstruction, AppendArc)
{
    CContour arc;
    // The directions are unit vectors, scaled by the radius and by 64. Unlike the elliptical arc
    // above, the start point is included: 1 + 3 = 4.
    arc.AppendArc(0, 0, TPointFP(1, 0), TPointFP(0, 1), 1, true, false, false);
    ASSERT_EQ(arc.PointCount(), 4u);
    EXPECT_EQ(arc.PointAt(0), TOutlinePoint(64, 0));
    EXPECT_EQ(arc.PointAt(3), TOutlinePoint(0, 64));
    EXPECT_EQ(arc.PointAt(1), TOutlinePoint(64, 35, KCubicControlPoint));
    // A half turn is two quarter parts.
    arc.Points().clear();
    arc.AppendArc(0, 0, TPointFP(1, 0), TPointFP(-1, 0), 1, true, true, false);
    EXPECT_EQ(arc.PointCount(), 7u);
}

} // namespace
} // namespace Galdrimon
