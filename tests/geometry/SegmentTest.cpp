/*
 * Checks distances from points and segments to segments, line intersections, points at a distance
 * along a segment and tangent points. Distances are compared squared, which keeps the expected
 * values whole numbers. The cases separate functions that stop at the segment ends from those that
 * treat the segment as an endless line. Degenerate input, such as zero-length or parallel
 * segments, has defined results that are tested as well.
 */
#include "geometry/Segment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

// Points past an end are measured to that end: (-3, 4) is 3 and 4 away from (0, 0), so 9 + 16 =
// 25. Otherwise the foot of the perpendicular counts.
TEST(Segment, SquaredDistanceToSegment_EndsAndFoot)
{
    struct Case
    {
        TPointFP point;
        double expected;
        TPointFP nearest;
    };
    const Case cases[] = {
        {{-3, 4}, 25, {0, 0}},
        {{13, -4}, 25, {10, 0}},
        {{4, 3}, 9, {4, 0}},
        {{4, 0}, 0, {4, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        TPointFP nearest;
        EXPECT_DOUBLE_EQ(SquaredDistanceToSegment(TPointFP(0, 0), TPointFP(10, 0), c.point, &nearest), c.expected);
        EXPECT_EQ(nearest, c.nearest);
    }
    // With both ends equal, the distance is taken to that single point.
    EXPECT_DOUBLE_EQ(SquaredDistanceToSegment(TPointFP(2, 2), TPointFP(2, 2), TPointFP(5, 6)), 25);
    // The line has no ends, so x = 50 does not matter and only the height 3 counts.
    EXPECT_DOUBLE_EQ(SquaredDistanceToLine(TPointFP(0, 0), TPointFP(10, 0), TPointFP(50, 3)), 9);
}

TEST(Segment, SquaredDistanceBetweenSegments_Codes)
{
    struct Case
    {
        const char* name;
        TPointFP p0, p1, q0, q1;
        double expected;
        // Each code says where the nearest point lies on its segment: 1 at the start, 2 inside, 3
        // at the end, and 0 for both when the segments are parallel. T belongs to p and U to q.
        uint32_t codeT, codeU;
        TPointFP nearestP, nearestQ;
    };
    const Case cases[] = {
        {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 0, 2, 2, {5, 5}, {5, 5}},
        {"q ends short", {0, 0}, {10, 0}, {5, 3}, {5, 1}, 1, 2, 3, {5, 0}, {5, 1}},
        {"p ends short", {5, 3}, {5, 1}, {0, 0}, {10, 0}, 1, 3, 2, {5, 1}, {5, 0}},
        {"both short", {0, 0}, {1, 1}, {3, 0}, {4, -1}, 5, 3, 1, {1, 1}, {3, 0}},
        {"parallel", {0, 0}, {10, 0}, {12, 2}, {20, 2}, 8, 0, 0, {10, 0}, {12, 2}},
        {"parallel overlapping", {0, 0}, {10, 0}, {2, 3}, {8, 3}, 9, 0, 0, {2, 0}, {2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TPointFP np, nq;
        // Both codes share one value, T in the low 32 bits and U in the high ones. The starting 99
        // matches no expected T.
        uint64_t codes = 99;
        EXPECT_DOUBLE_EQ(SquaredDistanceBetweenSegments(c.p0, c.p1, c.q0, c.q1, &np, &nq, &codes), c.expected);
        EXPECT_EQ(uint32_t(codes), c.codeT);
        EXPECT_EQ(uint32_t(codes >> 32), c.codeU);
        EXPECT_EQ(np, c.nearestP);
        EXPECT_EQ(nq, c.nearestQ);
    }
}

TEST(Segment, SegmentIntersection_ParallelAndOutside)
{
    TPoint point;
    // Starting at 9 shows that the parallel case really writes zero to both positions.
    int32_t a = 9, b = 9;
    EXPECT_EQ(SegmentIntersection(TPoint(0, 0), TPoint(10, 0), TPoint(0, 5), TPoint(10, 5), point, &a, &b),
              KErrorParallelLines);
    EXPECT_EQ(point, TPoint(0, 0));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);

    // The lines are infinite: a crossing beyond both segments still counts.
    EXPECT_EQ(SegmentIntersection(TPoint(0, 0), TPoint(10, 0), TPoint(15, 5), TPoint(15, 10), point, &a, &b), KErrorNone);
    EXPECT_EQ(point, TPoint(15, 0));
    EXPECT_EQ(a, KSegmentPositionBeyondEnd);
    EXPECT_EQ(b, KSegmentPositionBeforeStart);

    // Rounded half away from zero; a crossing far off saturates instead of overflowing.
    EXPECT_EQ(SegmentIntersection(TPoint(0, 0), TPoint(-3, 0), TPoint(-1, -1), TPoint(-2, 1), point), KErrorNone);
    EXPECT_EQ(point, TPoint(-2, 0)); // -1.5
    // The second line drops by 1 over 2000000000, so it reaches y = 0 only at x = 4000000000,
    // beyond INT32_MAX.
    EXPECT_EQ(SegmentIntersection(TPoint(0, 0), TPoint(1, 0), TPoint(0, 2), TPoint(2000000000, 1), point),
              KErrorNone);
    EXPECT_EQ(point, TPoint(INT32_MAX, 0));

    double x, y;
    EXPECT_EQ(SegmentIntersection(0, 0, 10, 10, 0, 10, 10, 0, x, y, &a, &b), KErrorNone);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 5);
    // Here x ends as 10 for parallel lines, unlike the integer form above, which gives (0, 0).
    EXPECT_EQ(SegmentIntersection(0, 0, 10, 10, 1, 1, 2, 2, x, y), KErrorParallelLines);
    EXPECT_EQ(x, 10);
}

TEST(Segment, PointsAlongAndTangents)
{
    double x, y;
    // A zero-length segment has no direction, so the distance is taken along positive x: 5 + 3 =
    // 8.
    PointAlongSegment(5, 7, 5, 7, 3, x, y);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 7);
    PointAlongSegment(0, 0, 3, 4, 10, x, y); // extrapolates
    EXPECT_DOUBLE_EQ(x, 6);
    EXPECT_DOUBLE_EQ(y, 8);
    const TSegment segment(TPointFP(0, 0), TPointFP(0, 4));
    EXPECT_EQ(segment.Length(), 4);
    EXPECT_EQ(segment.PointAtDistance(1), TPointFP(0, 1));

    // The result lies 1024 ahead of the middle point on a straight run, and 512 along each axis at
    // a right-angle turn. Three equal points fall back to positive x.
    EXPECT_EQ(TangentPoint(TPoint(0, 0), TPoint(10, 0), TPoint(20, 0)), TPoint(1034, 0));
    EXPECT_EQ(TangentPoint(TPoint(0, 0), TPoint(10, 0), TPoint(10, 10)), TPoint(522, 512));
    EXPECT_EQ(TangentPoint(TPoint(10, 0), TPoint(10, 0), TPoint(10, 0)), TPoint(1034, 0));

    // The test is against the bounding box, edges included: (0, 0) is a corner of it but not on
    // the segment.
    EXPECT_TRUE(PointInSegmentBounds(TPoint(10, 0), TPoint(0, 10), TPoint(0, 0)));
    EXPECT_FALSE(PointInSegmentBounds(TPoint(10, 0), TPoint(0, 10), TPoint(11, 0)));
    // The two points lie 1 and 3 from the segment; the farther one is enough. A distance of
    // exactly 2 does not exceed the limit.
    EXPECT_TRUE(SegmentExceedsDistance(TPointFP(0, 0), TPointFP(10, 0), TPointFP(5, 1), TPointFP(5, 3), 2));
    EXPECT_FALSE(SegmentExceedsDistance(TPointFP(0, 0), TPointFP(10, 0), TPointFP(12, 0), 2));
    EXPECT_TRUE(SegmentExceedsDistance(TPointFP(0, 0), TPointFP(10, 0), TPointFP(12, 1), 2));
}

} // namespace
} // namespace Galdrimon
