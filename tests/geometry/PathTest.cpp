/*
 * Checks the containers that hold contours: typed and plain ones, views, forwarding handles,
 * contours in caller storage, fixed-size contours and the reusable CFastPath. The tests append,
 * convert, resize and clear, then read the points back. What matters is who owns the points, when
 * a point is dropped and whether a point keeps its type.
 */
#include "geometry/FastPath.h"
#include "geometry/Outline.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

TEST(Contour, AppendPoint_SkipsRepeatedOnCurvePointsOnly)
{
    // A plain contour stores no types, so the control point at the same place counts as a repeat
    // and is dropped.
    COnCurveContour plain;
    plain.AppendPoint(TPoint(1, 2));
    plain.AppendPoint(TOutlinePoint(1, 2, KQuadraticControlPoint));
    EXPECT_EQ(plain.PointCount(), 1u);

    CContour outline;
    outline.AppendPoint(TPoint(1, 2));
    outline.AppendPoint(TPoint(1, 2));
    EXPECT_EQ(outline.PointCount(), 1u);
    // Two equal control points are both kept, and so is the on-curve point after them, because its
    // predecessor has another type. That gives 1 + 2 + 1 = 4 points.
    outline.AppendPoint(TOutlinePoint(1, 2, KQuadraticControlPoint));
    outline.AppendPoint(TOutlinePoint(1, 2, KQuadraticControlPoint));
    outline.AppendPoint(TPoint(1, 2));
    EXPECT_EQ(outline.PointCount(), 4u);
}

TEST(Outline, SetToRect_GivesClosedContourInOrder)
{
    COutline outline(TRect(0, 0, 10, 10));
    ASSERT_EQ(outline.ContourCount(), 1u);
    const TContour c = outline.ContourAt(0);
    EXPECT_TRUE(c.IsClosed());
    ASSERT_EQ(c.PointCount(), 4u);
    EXPECT_EQ(c.PointAt(0), TOutlinePoint(0, 0));
    EXPECT_EQ(c.PointAt(1), TOutlinePoint(10, 0));
    EXPECT_EQ(c.PointAt(2), TOutlinePoint(10, 10));
    EXPECT_EQ(c.PointAt(3), TOutlinePoint(0, 10));

    // With zero width the corners fall together in pairs, at (5,5) and (5,9), and the repeats are
    // skipped. The old contour is replaced, not added to.
    outline.SetToRect(TRect(5, 5, 5, 9));
    EXPECT_EQ(outline.ContourAt(0).PointCount(), 2u);
}

TEST(Path, Equality_IgnoresClosedFlagAndComparesTypes)
{
    CContour open;
    open.AppendPoint(TPoint(0, 0));
    open.AppendPoint(TPoint(5, 0));
    CContour closed(open);
    closed.SetClosed(true);
    EXPECT_TRUE(open == closed);

    COnCurveContour plain;
    // A plain copy equals its typed source as long as the source has on-curve points only.
    plain.AppendContour(open.ContourAt(0));
    EXPECT_TRUE(plain == open);

    closed.SetPoint(1, TOutlinePoint(5, 0, KCubicControlPoint));
    EXPECT_FALSE(open == closed);
    EXPECT_FALSE(open == COutline());
}

TEST(Contour, AppendContour_ConvertsBetweenPlainAndOutlinePoints)
{
    const TPoint plainPoints[] = {{1, 2}, {3, 4}};
    CContour outline;
    outline.AppendPoint(TOutlinePoint(9, 9, KQuadraticControlPoint));
    outline.AppendContour(TContour(plainPoints, 2, false));
    ASSERT_EQ(outline.PointCount(), 3u);
    EXPECT_EQ(outline.PointAt(1), TOutlinePoint(1, 2));
    EXPECT_EQ(outline.PointAt(2), TOutlinePoint(3, 4));

    COnCurveContour plain;
    // Going to plain points loses the type: the control point (9,9) comes back as an on-curve
    // point.
    plain.AppendContour(outline.ContourAt(0));
    ASSERT_EQ(plain.PointCount(), 3u);
    EXPECT_EQ(plain.PointAt(0), TOutlinePoint(9, 9));

    // Caller storage: single appends are dropped; a resize only sets the count, so the
    // caller's array receives the appended view.
    TPoint storage[2] = {};
    // The constructor gets an array and a count but no capacity, so the array must have room for
    // whatever is appended as a view.
    TSimpleContourData simple(storage, 0);
    simple.AppendPoint(TPoint(1, 1));
    EXPECT_EQ(simple.PointCount(), 0u);
    simple.AppendContour(TContour(plainPoints, 2, false));
    ASSERT_EQ(simple.PointCount(), 2u);
    EXPECT_EQ(storage[1], TPoint(3, 4));

    // The handle owns no points and writes to outline, which grows from 3 to 4. A handle without a
    // target drops the point.
    TWritableContour handle(outline);
    handle.AppendPoint(TPoint(7, 7));
    EXPECT_EQ(outline.PointCount(), 4u);
    TWritableContour empty;
    empty.AppendPoint(TPoint(7, 7));
    EXPECT_EQ(empty.PointCount(), 0u);
}

TEST(Contour, FixedSizeAndForwardingContours)
{
    const TFixedSizeContour<3> triangle({TOutlinePoint(0, 0), TOutlinePoint(10, 0), TOutlinePoint(0, 10)});
    const TContour view = triangle.ContourAt(0);
    EXPECT_TRUE(view.IsClosed());
    EXPECT_TRUE(view.HasTypes());
    EXPECT_EQ(view.PointCount(), 3u);
    EXPECT_DOUBLE_EQ(triangle.Area(), 50);

    // A copied handle without a target forwards to its own empty contour, not the original's.
    TWritableContour first;
    TWritableContour second(first);
    TPoint storage[1] = {};
    TSimpleContourData simple(storage, 0);
    TWritableContour third(simple);
    // Assignment takes over the target of third, so the resize reaches simple and leaves first
    // alone.
    second = third;
    second.Resize(1);
    EXPECT_EQ(simple.PointCount(), 1u);
    EXPECT_EQ(first.PointCount(), 0u);
}

TEST(FastPath, Clear_KeepsStorageUpToLimits)
{
    CFastPath path;
    path.BeginContour(true);
    for (int i = 0; i < 100; ++i)
        path.AppendPoint(TPoint(i, i));
    path.BeginContour(false);
    path.AppendPoint(TPoint(-1, -1));
    ASSERT_EQ(path.ContourCount(), 2u);
    EXPECT_EQ(path.ContourAt(0).PointCount(), 100u);
    EXPECT_TRUE(path.ContourAt(0).IsClosed());
    EXPECT_EQ(path.ContourAt(1).PointAt(0), TOutlinePoint(-1, -1));

    path.Clear();
    EXPECT_EQ(path.ContourCount(), 0u);
    // The 100 + 1 points and 2 contours stay allocated, so filling the path again needs no new
    // memory.
    EXPECT_EQ(path.PointCapacity(), 101u);
    EXPECT_EQ(path.ContourCapacity(), 2u);

    // Reused slots read as new points after a resize.
    path.BeginContour(false);
    // The third slot held (2,2) before the clear. It must read as (0,0), or old points would show
    // up in a new contour.
    path.Resize(3);
    EXPECT_EQ(path.PointAt(2), TOutlinePoint(0, 0));

    // Above the limit, Clear cuts the storage back to KKeptPoints, so one huge path doesn't hold
    // its memory for good.
    path.Resize(CFastPath::KKeptPoints + 10);
    path.Clear();
    EXPECT_EQ(path.PointCapacity(), CFastPath::KKeptPoints);
}

} // namespace
} // namespace Galdrimon
