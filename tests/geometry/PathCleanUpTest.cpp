#include <gtest/gtest.h>

#include "geometry/SimplifyPointsByArea.h"
#include "ContourString.h"
#include "ContourText.h"

namespace Galdrimon
{
namespace
{

using Test::ContourString;
using Test::MakeContour;

TEST(SimplifyPointsByArea, Cases)
{
    struct Case
    {
        const char* name;
        const char* input;
        bool closed;
        double tolerance;
        const char* expected;
    } cases[] = {
        // Each step adds a triangle of area 50: the sum reaches 100 at the second and the
        // fourth point.
        {"closed square", "0,0 10,0 10,10 0,10", true, 100, "10,0 0,10"},
        {"closed square, large tolerance", "0,0 10,0 10,10 0,10", true, 1000, ""},
        // A closing point that repeats the first is that point: the corner the contour starts
        // at stays (a map's extent, drawn from its low-resolution copy, became a triangle).
        {"closed with its closing point", "0,0 0,5 0,10 10,10 10,0 0,0", true, 1, "0,0 0,10 10,10 10,0"},
        {"two points", "0,0 10,0", false, 1000, "0,0 10,0"},
        {"open straight line keeps its ends", "0,0 1,0 2,0 3,0", false, 0.5, "0,0 3,0"},
        {"open zigzag", "0,0 10,10 20,0 30,10 40,0", false, 50, "0,0 10,10 20,0 30,10 40,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CContour contour = MakeContour(c.input, c.closed);
        // Plain points and outline points follow the same rule.
        std::vector<TPoint> plain(contour.Points().begin(), contour.Points().end());
        const size_t kept = SimplifyPointsByArea(plain.data(), plain.size(), c.closed, c.tolerance);
        contour.Simplify(c.tolerance);
        EXPECT_EQ(ContourString(contour), c.expected);
        ASSERT_EQ(kept, contour.PointCount());
        for (size_t i = 0; i < kept; i++)
            EXPECT_EQ(plain[i], TPoint(contour.PointAt(i)));
    }
    // Simplified squares the tolerance and keeps types.
    const CContour curve = MakeContour("0,0 10,10q 20,0 30,10q 40,0");
    EXPECT_EQ(ContourString(curve.Simplified(1)), "0,0 10,10q 20,0 30,10q 40,0");
}

TEST(CleanUp, SmoothBendsBecomeCurves)
{
    EXPECT_FALSE(MakeContour("0,0 10,0 10,10 0,10", true).NeedsCleanUp());
    CContour polygon;
    polygon.SetToRegularPolygon(0, 0, 1000, 16);
    EXPECT_TRUE(polygon.NeedsCleanUp());
    const COutline cleaned = polygon.CleanedUpOutline();
    ASSERT_EQ(cleaned.ContourCount(), 1u);
    const TContour c = cleaned.ContourAt(0);
    EXPECT_FALSE(c.IsClosed());
    EXPECT_EQ(c.PointAt(0), c.PointAt(c.PointCount() - 1));
    size_t controls = 0;
    for (size_t i = 0; i < c.PointCount(); i++)
        if (c.PointAt(i).type == KQuadraticControlPoint)
        {
            controls++;
            // A control point lies just outside the polygon, near the circle.
            EXPECT_NEAR(VectorLength(TPointFP(c.XY(i))), 1000, 30);
        }
    EXPECT_EQ(controls, 16u);

    // Two points: copied unchanged.
    const CContour two = MakeContour("0,0 10,0");
    EXPECT_TRUE(two.CleanedUpOutline() == two);
    // An open arc: curves inside, no control point from beyond its ends.
    const CContour arc = MakeContour("0,0 100,10 200,40 300,90 400,160");
    const COutline open = arc.CleanedUpOutline();
    const TContour o = open.ContourAt(0);
    EXPECT_EQ(o.PointAt(0), TOutlinePoint(0, 0));
    EXPECT_EQ(o.PointAt(o.PointCount() - 1), TOutlinePoint(400, 160));
    EXPECT_EQ(open.Bounds(), TRect(0, 0, 400, 160));
    EXPECT_EQ(o.PointAt(1), TOutlinePoint(100, 10));
}

} // namespace
} // namespace Galdrimon
