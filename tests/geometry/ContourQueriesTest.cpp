/*
 * Checks the questions a contour can answer: orientation, containment, distance, intersection, and
 * cutting out a part by index or by length. Positions along a contour come in two forms, a
 * fractional index, such as 3.6 for six tenths along segment 3, and a length walked from the first
 * point. The queries build on one another: the index that DistanceToPoint reports can be turned
 * back into a point by PointAtFractionalIndex, and SubContourBetweenPoints cuts at such indexes.
 * The last tests cover the segment iterator and the floating-point contour.
 */
#include "ContourText.h"

#include "geometry/ContourFP.h"
#include "geometry/ContourSegmentIterator.h"

#include <gtest/gtest.h>

#include "geometry/Segment.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace Galdrimon
{
namespace
{

using Test::MakeContour;

// The same corners in both directions, so a test can show which answers depend on orientation.
// KSquare counts as anticlockwise, with y taken as growing upwards.
const char* const KSquare = "0,0 10,0 10,10 0,10";
const char* const KSquareReversed = "0,10 10,10 10,0 0,0";

// Where there is no turn to judge, with two points or with copies of a single one, the answer is
// false. A false result therefore does not prove that a contour runs clockwise.
TEST(ContourQueries, IsAnticlockwise_Cases)
{
    struct Case
    {
        const char* points;
        bool expected;
    };
    const Case cases[] = {
        {KSquare, true},
        {KSquareReversed, false},
        {"0,0 10,0", false},
        // The extreme vertex repeated: the walk skips copies of it.
        {"0,0 0,0 10,0 10,10 0,0", true},
        {"0,0 0,0 0,0", false},
        // A reflex contour whose leftmost lowest vertex decides.
        {"5,5 0,0 10,0 10,10 0,10", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(MakeContour(c.points, true).IsAnticlockwise(), c.expected);
    }
}

// The y range is half open: the edge at y = 0 is outside and the one at y = 10 inside, whichever
// way the contour runs, apart from the corners. The sides at x = 0 and x = 10, with their upper
// corners, are inside just for the reversed square. A caller that cares about boundary points must
// know the orientation.
TEST(ContourQueries, Contains_BoundaryDependsOnDirection)
{
    struct Case
    {
        double x, y;
        bool forward, reversed;
    };
    const Case cases[] = {
        {5, 5, true, true},    {5, 10, true, true},   {10, 5, false, true}, {0, 5, false, true},
        {5, 0, false, false},  {0, 0, false, false},  {10, 10, false, true}, {0, 10, false, true},
        {10, 0, false, false}, {-1, 5, false, false}, {5, 11, false, false},
    };
    const CContour forward = MakeContour(KSquare, true);
    const CContour reversed = MakeContour(KSquareReversed, true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(forward.Contains(c.x, c.y), c.forward);
        EXPECT_EQ(reversed.Contains(c.x, c.y), c.reversed);
    }
    // Open contours are taken as closed; two points contain nothing.
    EXPECT_TRUE(MakeContour(KSquare, false).Contains(5, 5));
    EXPECT_FALSE(MakeContour("0,0 10,10", true).Contains(5, 5));
}

TEST(ContourQueries, DistanceToPoint_InsideAndOutputs)
{
    const CContour square = MakeContour(KSquare, true);
    TPointFP nearest;
    // Starting values other than 0 show that segment and fraction are written even when the answer
    // is 0.
    int32_t segment = 7;
    double fraction = 7, along = 7;
    // A point inside a closed contour is at distance 0 from it and is its own nearest point. The
    // final argument, true in the next call, asks for the distance to the outline instead.
    EXPECT_EQ(square.DistanceToPoint(TPointFP(3, 4), &nearest, &along, nullptr, &segment, &fraction), 0);
    EXPECT_EQ(nearest, TPointFP(3, 4));
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(fraction, 0);

    bool left = false;
    // The nearest side is x = 0, walked from (0,10) down to (0,0). The nearest point is 6 of 10
    // along segment 3, hence fraction 3.6 and a length of 30 + 6 = 36. The inside of an
    // anticlockwise contour is on its left.
    EXPECT_DOUBLE_EQ(square.DistanceToPoint(TPointFP(3, 4), &nearest, &along, &left, &segment, &fraction, true), 3);
    EXPECT_EQ(nearest, TPointFP(0, 4));
    EXPECT_EQ(segment, 3); // the closing segment (0,10) -> (0,0)
    EXPECT_DOUBLE_EQ(fraction, 3.6);
    EXPECT_DOUBLE_EQ(along, 36);
    EXPECT_TRUE(left);

    // Outside an open line: equally near segments keep the earlier one.
    const CContour corner = MakeContour("0,10 0,0 10,0");
    // The corner (0,0) ends segment 0 and begins segment 1. With the earlier one kept, the result
    // is segment 0 at fraction 1, so the fraction can equal the segment number plus one.
    EXPECT_DOUBLE_EQ(corner.DistanceToPoint(TPointFP(-3, -3), &nearest, &along, &left, &segment, &fraction), std::sqrt(18.0));
    EXPECT_EQ(nearest, TPointFP(0, 0));
    EXPECT_EQ(segment, 0);
    EXPECT_DOUBLE_EQ(fraction, 1);
    EXPECT_DOUBLE_EQ(along, 10);
    EXPECT_DOUBLE_EQ(corner.DistanceToPoint(TPointFP(5, -2), nullptr, nullptr, &left, &segment), 2);
    EXPECT_EQ(segment, 1);
    EXPECT_FALSE(left);

    // DBL_MAX stands for no distance. Segment -1 alone does not mean that: the single point below
    // has no segment either, yet gives a real distance of 5.
    EXPECT_EQ(CContour().DistanceToPoint(TPointFP(1, 1), &nearest, &along, nullptr, &segment), DBL_MAX);
    EXPECT_EQ(nearest, TPointFP(DBL_MAX, DBL_MAX));
    EXPECT_EQ(segment, -1);
    EXPECT_DOUBLE_EQ(MakeContour("3,4").DistanceToPoint(TPointFP(0, 0), nullptr, nullptr, nullptr, &segment), 5);
    EXPECT_EQ(segment, -1);
}

// A whole index returns the stored point with its type. A fraction gives a plain point on the
// straight line between neighbours, even beside a control point, so this does not trace the curve.
// Indexes out of range, and NaN, are brought back to a point of the contour.
TEST(ContourQueries, PointAtFractionalIndex_StaysWithinContour)
{
    const CContour square = MakeContour("0,0 10,0q 10,10 0,10", true);
    const CContour line = MakeContour("0,0 10,0q 10,10 0,10", false);
    struct Case
    {
        const CContour& contour;
        double index;
        TOutlinePoint expected;
    };
    const Case cases[] = {
        {square, 0.5, {5, 0}},
        {square, 1, {10, 0, KQuadraticControlPoint}},
        {square, 1.25, {10, 3}}, // 2.5 rounds away from zero
        {square, 3.5, {0, 5}},   // along the closing segment
        {square, 4, {0, 0}},     // point n of a closed contour is point 0
        {square, 9, {0, 0}},
        {line, 3.5, {0, 10}},    // clamped to the last point
        {line, -2, {0, 0}},
        {line, std::numeric_limits<double>::quiet_NaN(), {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.contour.PointAtFractionalIndex(c.index), c.expected);
    }
    EXPECT_EQ(CContour().PointAtFractionalIndex(0.5), TOutlinePoint());
}

// The walk uses up one segment after another: 15 is the 10 of segment 0 and 5 of segment 1. A
// length that falls on a joint belongs to the segment ending there, and one beyond the end stays
// at the last point with the last segment. A positive offset moves the result to the left of the
// direction of travel.
TEST(ContourQueries, PointAtDistance_EndsOffsetAndSegment)
{
    const CContour line = MakeContour("0,0 10,0 10,10");
    int32_t segment = 9;
    EXPECT_EQ(line.PointAtDistance(15, 0, &segment), TPointFP(10, 5));
    EXPECT_EQ(segment, 1);
    EXPECT_EQ(line.PointAtDistance(100, 0, &segment), TPointFP(10, 10));
    EXPECT_EQ(segment, 1);
    EXPECT_EQ(line.PointAtDistance(0, 5, &segment), TPointFP(0, 5));
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(line.PointAtDistance(4, 2), TPointFP(4, 2)); // offset to the left
    EXPECT_EQ(line.PointAtDistance(10, 0, &segment), TPointFP(10, 0));
    EXPECT_EQ(segment, 0);
    // The closing segment of a closed contour is not walked.
    EXPECT_EQ(MakeContour(KSquare, true).PointAtDistance(35), TPointFP(0, 10));
    // One point has no direction: the length is ignored and the offset goes along y, as it would
    // for a segment along x.
    EXPECT_EQ(MakeContour("4,4").PointAtDistance(3, 1, &segment), TPointFP(4, 5));
    EXPECT_EQ(segment, -1);
    EXPECT_EQ(CContour().PointAtDistance(3, 1, &segment), TPointFP());
    EXPECT_EQ(segment, -1);
}

// The coarse test is not a wider form of the exact one, so a coarse miss does not rule out an
// exact hit. A segment running along the max edge is an exact hit but a coarse miss, while an
// empty rectangle inside a closed contour is the reverse. Single points on the max edge are
// outside for both.
TEST(ContourQueries, IntersectsRect_HalfOpenRectangle)
{
    struct Case
    {
        const char* name;
        const char* points;
        bool closed;
        TRect rect;
        bool exact, coarse;
    };
    // In the case named for the closing segment, the two given segments meet x = 0 at y = 12.5 and
    // y = -7.5 and miss the rectangle; the hit comes from the closing one at x = 5. An open
    // contour around the rectangle has no inside and hits nothing.
    const Case cases[] = {
        {"point inside", "5,5", false, {0, 0, 10, 10}, true, true},
        {"point on min edge", "0,5", false, {0, 0, 10, 10}, true, true},
        {"point on max edge", "10,5", false, {0, 0, 10, 10}, false, false},
        {"segment crossing", "-5,5 15,5", false, {0, 0, 10, 10}, true, true},
        {"segment touching max edge", "10,-5 10,15", false, {0, 0, 10, 10}, true, false},
        {"segment beside", "11,-5 11,15", false, {0, 0, 10, 10}, false, false},
        {"enclosing closed", "-10,-10 20,-10 20,20 -10,20", true, {0, 0, 10, 10}, true, true},
        {"enclosing open", "-10,-10 20,-10 20,20 -10,20", false, {0, 0, 10, 10}, false, false},
        {"closing segment crossing", "5,20 -5,5 5,-20", true, {0, 0, 10, 10}, true, true},
        {"separate closed", "20,20 30,20 30,30", true, {0, 0, 10, 10}, false, false},
        {"empty rectangle", "-10,-10 20,-10 20,20 -10,20", true, {5, 5, 5, 5}, false, true},
        {"empty contour", "", true, {0, 0, 10, 10}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CContour contour = MakeContour(c.points, c.closed);
        EXPECT_EQ(contour.IntersectsRect(c.rect), c.exact);
        EXPECT_EQ(contour.BoundsIntersectRect(c.rect), c.coarse);
        EXPECT_EQ(COutline(contour).IntersectsRect(c.rect), c.exact);
    }
    // Coarse test of open segments with coordinates at the 32-bit limit.
    EXPECT_FALSE(MakeContour("2147483647,0 2147483647,10").BoundsIntersectRect(TRect(0, 0, 10, 10)));
}

// Start corner and direction do not matter, and a control point counts as a corner like any other.
// A fifth point is accepted where it repeats the first. The sides must be parallel to the axes, so
// the diamond fails, and an open contour fails even with the right corners.
TEST(ContourQueries, IsRectangle_Cases)
{
    struct Case
    {
        const char* points;
        bool closed;
        bool expected;
        TRect rect;
    };
    const Case cases[] = {
        {KSquare, true, true, {0, 0, 10, 10}},
        {"10,10 10,0 0,0 0,10", true, true, {0, 0, 10, 10}},
        {"0,0 10,0 10,10 0,10 0,0", true, true, {0, 0, 10, 10}},
        {"0,0 10,0 10,10 0,10 0,1", true, false, {}},
        {"0,0 10,0q 10,10 0,10 0,0", true, true, {0, 0, 10, 10}},
        {KSquare, false, false, {}},
        {"5,0 10,5 5,10 0,5", true, false, {}},
        {"0,0 10,0 10,10", true, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        TRect rect;
        EXPECT_EQ(MakeContour(c.points, c.closed).IsRectangle(&rect), c.expected);
        if (c.expected)
        {
            EXPECT_EQ(rect, c.rect);
        }
    }
}

// Closed contours count as areas: with one inside the other the distance is 0, and the type says
// which, seen from the contour the call is made on. The same enclosing square left open is just a
// line, 10 away. Touching at a corner already counts as intersecting. The point 13,14 is 3 and 4
// away from the corner 10,10, hence the 5.
TEST(ContourQueries, DistanceToContour_Relations)
{
    struct Case
    {
        const char* name;
        const char* a;
        bool aClosed;
        const char* b;
        bool bClosed;
        TPathIntersectionType type;
        double distance;
    };
    const Case cases[] = {
        {"separate", KSquare, true, "20,0 30,0", false, KSeparate, 10},
        {"crossing", KSquare, true, "5,-5 5,5", false, KIntersects, 0},
        {"touching corners", KSquare, true, "10,10 20,20", false, KIntersects, 0},
        {"contains", "-10,-10 20,-10 20,20 -10,20", true, KSquare, true, KContains, 0},
        {"contained", KSquare, true, "-10,-10 20,-10 20,20 -10,20", true, KContained, 0},
        {"open does not contain", "-10,-10 20,-10 20,20 -10,20", false, KSquare, true, KSeparate, 10},
        {"point inside", "5,5", false, KSquare, true, KContained, 0},
        {"contains point", KSquare, true, "5,5", false, KContains, 0},
        {"point outside", "13,14", false, KSquare, true, KSeparate, 5},
        {"closing segment", "0,0 10,0 10,10", true, "6,4 20,4", false, KIntersects, 0},
        {"empty", "", false, KSquare, true, KSeparate, DBL_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CContour a = MakeContour(c.a, c.aClosed);
        const CContour b = MakeContour(c.b, c.bClosed);
        double distance = -1;
        EXPECT_EQ(a.DistanceToContour(b, &distance), c.type);
        EXPECT_DOUBLE_EQ(distance, c.distance);
        // The three calls must give the same type, so a change to the rules of one has to hold for
        // the others.
        const TPathIntersectionInfo info = a.IntersectionInfo(b);
        EXPECT_EQ(info.type, c.type);
        TPathIntersectionType type{};
        EXPECT_DOUBLE_EQ(a.DistanceTo(b, nullptr, nullptr, &type), c.distance);
        EXPECT_EQ(type, c.type);
    }
    const CContour square = MakeContour(KSquare, true);
    TPointFP na, nb;
    // A contour compared with itself intersects, rather than containing itself, and the nearest
    // point is its first vertex.
    EXPECT_EQ(square.DistanceToContour(square, nullptr, &na, &nb), KIntersects);
    EXPECT_EQ(na, TPointFP(0, 0));
    EXPECT_EQ(square.ContourAt(0).DistanceToContour(square.ContourAt(0)), KIntersects);
    double distance;
    EXPECT_EQ(square.DistanceToContour(MakeContour("20,5 30,5"), &distance, &na, &nb), KSeparate);
    // The nearest points come back in call order: na lies on the contour the call is made on, nb
    // on the argument.
    EXPECT_EQ(na, TPointFP(10, 5));
    EXPECT_EQ(nb, TPointFP(20, 5));
}

TEST(ContourQueries, DistanceToContour_MatchesEverySegmentPair)
{
    // Separate open lines: the distance is the smallest over all segment pairs, however the
    // search skips segments that cannot be nearer.
    std::mt19937 random(7);
    auto line = [&random](int offsetX) {
        CContour contour;
        // 2 to 31 points, so there is at least one segment to measure.
        const int n = 2 + int(random() % 30);
        for (int i = 0; i < n; ++i)
            contour.Points().push_back(TOutlinePoint(offsetX + int(random() % 1000), int(random() % 1000)));
        return contour;
    };
    for (int round = 0; round < 200; ++round)
    {
        const CContour a = line(0);
        // Shifts of 0 to 2999 against lines less than 1000 wide allow both overlapping and widely
        // separated pairs.
        const CContour b = line(int(random() % 3000));
        double best = DBL_MAX;
        // The lines are open, so the last point starts no segment; hence i + 1 in the bounds here
        // and below.
        for (size_t i = 0; i + 1 < a.PointCount(); ++i)
            for (size_t j = 0; j + 1 < b.PointCount(); ++j)
                best = std::min(best, SquaredDistanceBetweenSegments(a.ContourAt(0).PointFP(i), a.ContourAt(0).PointFP(i + 1),
                                                                     b.ContourAt(0).PointFP(j), b.ContourAt(0).PointFP(j + 1)));
        double distance = -1;
        const TPathIntersectionType type = a.DistanceToContour(b, &distance);
        // The comparison is exact, without a tolerance. It holds as long as the search arrives at
        // the same squared distance as the loops above and takes the root once, at the end.
        ASSERT_EQ(distance, std::sqrt(best)) << "round " << round;
        ASSERT_EQ(type, best == 0 ? KIntersects : KSeparate) << "round " << round;
    }
}

// Both limits are fractional indexes, and the points between them are copied. With the start
// beyond the end there are none: the result is the straight line between the two positions, not
// the contour walked backwards. Equal limits still give two points, and a limit of 7 is cut down
// to the last index, 3.
TEST(ContourQueries, SubContour_Cases)
{
    const CContour line = MakeContour("0,0 10,0 10,10 20,10");
    struct Case
    {
        const char* name;
        double from, to;
        const char* expected;
    };
    const Case cases[] = {
        {"same point", 0.5, 0.5, "5,0 5,0"},
        {"inside one segment", 0.2, 0.8, "2,0 8,0"},
        {"across points", 0.5, 2.5, "5,0 10,0 10,10 15,10"},
        {"from a point", 1, 2, "10,0 10,10"},
        {"start beyond end", 2.5, 0.5, "15,10 5,0"},
        {"clamped end", 2.5, 7, "15,10 20,10"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CContour sub = line.SubContour(c.from, c.to);
        EXPECT_FALSE(sub.IsClosed());
        EXPECT_TRUE(sub == MakeContour(c.expected));
    }
    const CContour closed = MakeContour(KSquare, true);
    // A range from below 0 up to the last index takes in the whole contour, which comes back still
    // closed.
    const CContour copy = closed.SubContour(-1, 3);
    EXPECT_TRUE(copy.IsClosed());
    EXPECT_TRUE(copy == closed);
}

// Both points are moved to their nearest position on the contour, and the part between is cut out
// as SubContour does. A null start stands for the first point, a null end for the last.
TEST(ContourQueries, SubContourBetweenPoints_NeverReadsPastLastPoint)
{
    const CContour closed = MakeContour(KSquare, true);
    TPointFP start(-1, 5); // nearest to the closing segment, fractional index 3.5
    TPointFP end(11, 5);   // fractional index 1.5
    // The start at 3.5 lies beyond the last index, 3, so no points are copied between and the
    // result is the line from (0,5) to (0,10).
    EXPECT_TRUE(closed.SubContourBetweenPoints(&start, nullptr) == MakeContour("0,5 0,10"));
    EXPECT_TRUE(closed.SubContourBetweenPoints(&start, &end) == MakeContour("0,5 10,5"));
    EXPECT_TRUE(closed.SubContourBetweenPoints(nullptr, &end) == MakeContour("0,0 10,0 10,5"));
    EXPECT_TRUE(closed.SubContourBetweenPoints(nullptr, nullptr) == closed);
    // A point inside maps to index 0.
    TPointFP inside(5, 5);
    // DistanceToPoint reports fraction 0 for the inside of a closed contour, so the cut begins at
    // the first point and not at the nearest side.
    EXPECT_TRUE(closed.SubContourBetweenPoints(&inside, &end) == MakeContour("0,0 10,0 10,5"));

    const CContour open = MakeContour("0,0 10,0 10,10");
    TPointFP past(10, 30);
    // The nearest position is the end of the line, where the start and end of the cut meet, so the
    // last point appears twice.
    EXPECT_TRUE(open.SubContourBetweenPoints(&past, nullptr) == MakeContour("10,10 10,10"));
    EXPECT_EQ(CContour().SubContourBetweenPoints(&past, &past).PointCount(), 0u);
}

// The contours are built closed but trimmed as open lines, with no closing segment counted.
// Cutting 15 from both ends of a length of 20 leaves two equal points, not an empty contour.
// Results are rounded: cuts of 0.5 on a line from 0 to 3 give 0.5 and 2.5, which become 1 and 3.
TEST(ContourQueries, Trimmed_Cases)
{
    struct Case
    {
        const char* name;
        const char* points;
        double start, end;
        const char* expected;
    };
    const Case cases[] = {
        {"small amounts keep the middle", "0,0 10,0 10,10", 2, 3, "2,0 10,0 10,7"},
        {"whole first segment", "0,0 10,0 10,10", 10, 0, "10,0 10,10"},
        {"everything", "0,0 10,0 10,10", 15, 15, "10,0 10,0"},
        {"nothing", "0,0 10,0", 0, 0, "0,0 10,0"},
        {"negative removes nothing", "0,0 10,0", -5, -5, "0,0 10,0"},
        {"rounded ends", "0,0 3,0", 0.5, 0.5, "1,0 3,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CContour trimmed = MakeContour(c.points, true).Trimmed(c.start, c.end);
        EXPECT_FALSE(trimmed.IsClosed());
        EXPECT_TRUE(trimmed == MakeContour(c.expected));
    }
    // A single point has no length to trim and gives an empty contour.
    EXPECT_EQ(MakeContour("1,1").Trimmed(1, 1).PointCount(), 0u);
}

TEST(ContourQueries, EndAnglesAndPrincipalAxis)
{
    double start = 1, end = 1;
    // The last segment runs towards greater y, yet its angle is -pi/2, so the sign is part of what
    // this test fixes.
    MakeContour("0,0 10,0 10,10").EndAngles(5, start, end);
    EXPECT_DOUBLE_EQ(start, 0);
    EXPECT_DOUBLE_EQ(end, -M_PI / 2);
    // A length of 0 leaves no stretch to take a direction from, and both angles become 0.
    MakeContour("0,0 10,0").EndAngles(0, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);

    TPointFP centre, axis;
    // The result is true for this anticlockwise rectangle and false for the clockwise one below,
    // though the long axis is found in both. The axis may point either way along x, hence the
    // absolute value.
    EXPECT_TRUE(MakeContour("0,0 100,0 100,10 0,10", true).PrincipalAxis(centre, axis));
    EXPECT_DOUBLE_EQ(centre.x, 50);
    EXPECT_DOUBLE_EQ(centre.y, 5);
    EXPECT_NEAR(std::abs(axis.x), 1, 1e-12);
    EXPECT_FALSE(MakeContour("0,10 100,10 100,0 0,0", true).PrincipalAxis(centre, axis));
    EXPECT_NEAR(std::abs(axis.x), 1, 1e-12);
    // With two points the axis falls back to (1, 0), not to the diagonal on which they lie.
    EXPECT_FALSE(MakeContour("0,0 5,5").PrincipalAxis(centre, axis));
    EXPECT_EQ(axis, TPointFP(1, 0));
}

// For a closed contour the segment from the last point to point 0 comes first, ahead of 0-1. It is
// left out where the last point repeats the first, but not where that repeat is a control point,
// so 3-0 is then still walked. A single point gives no segment, closed or not.
TEST(ContourSegmentIterator, ClosingSegmentFirstOnlyWhenNeeded)
{
    struct Case
    {
        const char* points;
        bool closed;
        const char* expected;
    };
    const Case cases[] = {
        {"0,0 10,0 10,10", true, "2-0 0-1 1-2 "},
        {"0,0 10,0 10,10 0,0", true, "0-1 1-2 2-3 "},
        {"0,0 10,0 10,10 0,0q", true, "3-0 0-1 1-2 2-3 "},
        {"0,0 10,0 10,10", false, "0-1 1-2 "},
        {"0,0", true, ""},
        {"", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        std::string order;
        TContourSegmentIterator it(MakeContour(c.points, c.closed));
        while (it.Next())
            order += std::to_string(it.StartIndex()) + "-" + std::to_string(it.EndIndex()) + " ";
        EXPECT_EQ(order, c.expected);
    }
}

TEST(ContourFP, MatchesIntegerContour)
{
    const TPointFP square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The points are given as a first and a past-the-end pointer.
    const TContourFP closed{square, square + 4, true};
    const TContourFP open{square, square + 4, false};
    EXPECT_TRUE(closed.Contains(TPointFP(5, 5)));
    // The boundary follows the integer square of the same direction: y = 10 is inside, x = 10 is
    // not.
    EXPECT_TRUE(closed.Contains(TPointFP(5, 10)));
    EXPECT_FALSE(closed.Contains(TPointFP(10, 5)));
    // No side of the square reaches this small rectangle, so the closed contour hits it by
    // containing it, and the open one, which contains nothing here, does not.
    EXPECT_TRUE(closed.IntersectsRect(TRectFP(2, 2, 3, 3)));
    EXPECT_FALSE(open.IntersectsRect(TRectFP(2, 2, 3, 3)));
    EXPECT_FALSE(open.IntersectsRect(TRectFP(-1, 4, 1, 6))); // no closing segment
    EXPECT_TRUE(open.IntersectsRect(TRectFP(9, 4, 11, 6)));
    EXPECT_FALSE(open.IntersectsRect(TRectFP(10, 11, 12, 12)));
}

} // namespace
} // namespace Galdrimon
