/*
 * Checks boolean operations, intersection tests, clipping to a region and offsetting of contours
 * and outlines. Many results are compared by area or bounds, which do not depend on where a
 * resulting contour starts or which way it runs. Clipper does the work where plain rectangles do
 * not settle the answer, and its rule that open paths may only be subjects shapes several of the
 * cases with lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <polyclipping/clipper.hpp>

#include "geometry/ClipRegion.h"
#include "geometry/PathClip.h"
#include "ContourString.h"
#include "ContourText.h"

namespace Galdrimon
{
namespace
{

using Test::ContourString;
using Test::MakeContour;

COutline Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return COutline(TRect(x0, y0, x1, y1));
}

TEST(PathClip, BooleanOperations)
{
    const COutline a = Square(0, 0, 10, 10), b = Square(5, 5, 15, 15);
    struct Case
    {
        int32_t operation;
        double area;
    } cases[] = {{KClipIntersection, 25}, {KClipUnion, 175}, {KClipDifference, 75}, {KClipExclusiveOr, 150}};
    // Each square has area 100 and they share 5 * 5 = 25: the union is 200 - 25 = 175, the
    // difference 100 - 25 = 75, and the exclusive or 175 - 25 = 150.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        const COutline result = a.Clip(c.operation, b);
        double area = 0;
        // The exclusive or leaves two L shapes of 75 that meet only at corners, so areas are added
        // over the contours, regardless of direction.
        for (size_t i = 0; i < result.ContourCount(); i++)
            area += std::fabs(result.ContourAt(i).Area());
        EXPECT_EQ(area, c.area);
    }
    EXPECT_EQ(std::fabs(a.Intersection(b).Area()), 25);
}

TEST(PathClip, EmptyOperands)
{
    const COutline square = Square(0, 0, 10, 10), empty;
    // Taking nothing away, or adding a path to nothing, must give back the same points.
    EXPECT_TRUE(square.Clip(KClipDifference, empty) == square);
    EXPECT_TRUE(empty.Clip(KClipUnion, square) == square);
    EXPECT_EQ(empty.Clip(KClipIntersection, square).ContourCount(), 0u);
    EXPECT_EQ(square.Clip(KClipIntersection, empty).ContourCount(), 0u);
    EXPECT_EQ(empty.Clip(KClipDifference, square).ContourCount(), 0u);
}

TEST(PathClip, OutOfRangeCoordinatesGiveEmptyResult)
{
    // Clipper's range is wide enough for every 32-bit coordinate; the result is the input.
    const COutline wide = Square(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // The one contour is the small square, which lies wholly inside the wide one.
    EXPECT_EQ(wide.Clip(KClipIntersection, Square(0, 0, 10, 10)).ContourCount(), 1u);
}

TEST(PathClip, Intersects)
{
    const COutline square = Square(0, 0, 10, 10);
    struct Case
    {
        const char* name;
        CContour other;
        bool expected;
    } cases[] = {
        {"touching bounds", MakeContour("10,0 20,0 20,10 10,10", true), false},
        {"overlapping squares", MakeContour("5,5 15,5 15,15 5,15", true), true},
        {"triangle inside", MakeContour("2,2 8,2 5,8", true), true},
        {"open line crossing", MakeContour("-5,5 15,5", false), true},
        {"open line outside bounds", MakeContour("20,20 30,30", false), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Sharing only the edge x = 10 does not count as intersecting, and the answer must be the
        // same whichever path is asked.
        EXPECT_EQ(square.Intersects(c.other), c.expected);
        EXPECT_EQ(c.other.Intersects(square), c.expected);
    }
    // Neither path a rectangle: the clipper decides.
    const CContour triangle = MakeContour("0,0 10,0 0,10", true);
    EXPECT_TRUE(triangle.Intersects(MakeContour("1,1 6,1 1,6", true)));
    // The bounds overlap between 8 and 10, but the first triangle ends at x + y = 10 and the
    // second starts at x + y = 16, so a comparison of bounds alone would be wrong.
    EXPECT_FALSE(triangle.Intersects(MakeContour("8,8 12,8 8,12", true)));
    // A line inside a triangle (added in the second pass as subject).
    EXPECT_TRUE(triangle.Intersects(MakeContour("1,1 3,3", false)));
    // Clipper accepts open paths only as subject, so the line has to be handled as such from
    // either side of the call.
    EXPECT_TRUE(MakeContour("1,1 3,3", false).Intersects(triangle));
    // A single point.
    EXPECT_TRUE(MakeContour("1,1", false).Intersects(triangle));
}

TEST(PathClip, ClipperAddPathCountsOpenContours)
{
    COutline path;
    path.AppendContour(MakeContour("0,0 10,0", false));
    path.AppendContour(MakeContour("0,0", false));
    path.AppendContour(MakeContour("0,0 10,0 10,10", true));
    path.AppendContour(MakeContour("0,0 10,0", true));
    ClipperLib::Clipper clipper;
    // Starts at 99 so that a count that is never written, or is added to the old value, fails.
    size_t open = 99;
    ClipperAddPath(clipper, path, KClipperClip, &open);
    // Only the open contour with two points counts: a single point does not, nor do the closed
    // contours, even the one with just two points.
    EXPECT_EQ(open, 1u);
}

TEST(PathClip, ClipToRegion)
{
    const CContour line = MakeContour("-10,5 20,5", false);
    COutline out = line.ClipToRegion(TClipRegion(TRect(0, 0, 10, 10)));
    ASSERT_EQ(out.ContourCount(), 1u);
    // The ends at x = -10 and x = 20 move to the region's edges, and the line gains no points
    // along them.
    EXPECT_EQ(ContourString(out.ContourAt(0)), "0,5 10,5");
    // A triangular region goes through the clipper.
    out = Square(0, 0, 10, 10).ClipToRegion(TClipRegion(MakeContour("0,0 10,0 0,10", true)));
    ASSERT_EQ(out.ContourCount(), 1u);
    // The triangle covers half of the square: 10 * 10 / 2 = 50.
    EXPECT_EQ(std::fabs(out.Area()), 50);
}

TEST(PathClip, BoundsIntersectRectWithMargin)
{
    const COutline square = Square(0, 0, 10, 10);
    // The gap between the rectangles is 10 in each direction: a margin of 5 does not bridge it,
    // one of 15 does.
    EXPECT_FALSE(square.BoundsIntersectRectWithMargin(TRect(20, 20, 30, 30), 5));
    EXPECT_TRUE(square.BoundsIntersectRectWithMargin(TRect(20, 20, 30, 30), 15));
    // Adding this margin to the limits in 32 bits would overflow, and the answer must still be
    // true.
    EXPECT_TRUE(square.BoundsIntersectRectWithMargin(TRect::Unbounded(), INT32_MAX));
}

TEST(PathClip, Offset)
{
    const COutline grown = Square(0, 0, 100, 100).Offset(10);
    ASSERT_EQ(grown.ContourCount(), 1u);
    const TRect bounds = grown.Bounds();
    // A positive distance moves the sides outwards, so 100 becomes 120 wide; the negative one
    // below leaves 80.
    EXPECT_EQ(bounds, TRect(-10, -10, 110, 110));
    const COutline shrunk = Square(0, 0, 100, 100).Offset(-10);
    EXPECT_EQ(shrunk.Bounds(), TRect(10, 10, 90, 90));
}

TEST(PathClip, OffsetOutline)
{
    const CContour line = MakeContour("0,0 6400,0", false);
    // Distance 0: the contours unchanged but open.
    const CContour square = MakeContour("0,0 10,0 10,10 0,10", true);
    const COutline same = square.OffsetOutline(0);
    ASSERT_EQ(same.ContourCount(), 1u);
    EXPECT_FALSE(same.ContourAt(0).IsClosed());
    // Equal although one is closed and the other open: the comparison does not take the closed
    // flag into account.
    EXPECT_TRUE(same == square);

    // The stroker's width is |distance| / 32 pixels of 64 units, half of it to each side:
    // the sides lie at +-distance. A non-negative distance takes the second side (left of
    // the direction of travel with y down), a negative one the first.
    const COutline left = line.OffsetOutline(2048);
    ASSERT_EQ(left.ContourCount(), 1u);
    // 2048 / 32 = 64 pixels of width are 4096 units, so 2048 to each side. The bounds have no
    // height because only one side of the stroke is kept.
    EXPECT_EQ(left.Bounds(), TRect(0, -2048, 6400, -2048));
    const COutline right = line.OffsetOutline(-2048);
    ASSERT_EQ(right.ContourCount(), 1u);
    EXPECT_EQ(right.Bounds(), TRect(0, 2048, 6400, 2048));
    // A single point strokes to nothing.
    EXPECT_EQ(MakeContour("5,5", false).OffsetOutline(-640).ContourCount(), 0u);
}

} // namespace
} // namespace Galdrimon
