/*
 * Checks the measures of a path with several contours: bounds, area, length, distance,
 * containment, the relation of two paths and sizes on the ellipsoid. Paths are written as text,
 * with spaces between points and a bar between contours, and MakeOutline turns the text into an
 * outline whose contours are closed when its second argument is true. The tests share no state.
 * Much of the checking is about empty contours, 32-bit limits and which contour answers when
 * several could.
 */
#include "ContourText.h"

#include "geometry/GeodesicDestination.h"
#include "geometry/Geodesy.h"
#include "geometry/Projection.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace Galdrimon
{
namespace
{

using Test::MakeContour;
using Test::MakeOutline;

TEST(PathMeasures, Bounds_EmptyPaths)
{
    // An outline without contours has the zero rectangle, but one made from empty text has the
    // inverted rectangle, with its minimum above its maximum. Code that looks for an empty path by
    // its bounds has to expect both.
    EXPECT_EQ(COutline().Bounds(), TRect(0, 0, 0, 0));
    EXPECT_EQ(MakeOutline("").Bounds(), TRect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN));
    EXPECT_EQ(MakeOutline("3,4 -1,9 | 5,-2").Bounds(), TRect(-1, -2, 5, 9));
    EXPECT_TRUE(COutline().IsEmpty());
    EXPECT_TRUE(MakeOutline(" | ").IsEmpty());
    EXPECT_FALSE(MakeOutline(" | 1,1").IsEmpty());
}

TEST(PathMeasures, AreaAndCentroid)
{
    struct Case
    {
        const char* path;
        double area;
        TPointFP centroid;
    };
    // Area is signed by direction and summed over the contours: in the last case the outer ring
    // gives 20 * 20 = 400 and the inner ring, running the other way, -100, so 300. Contours of two
    // points add nothing. When the total is zero there is no weighted centre, and the first point
    // of the first non-empty contour is expected.
    const Case cases[] = {
        {"0,0 10,0 10,10 0,10", 100, {5, 5}},
        {"0,10 10,10 10,0 0,0", -100, {5, 5}},
        {"0,0 10,0 10,10 0,10 | 20,20 30,30", 100, {5, 5}},
        {"4,4 8,8 | 1,1 2,2", 0, {4, 4}},
        {" | 4,4 8,8", 0, {4, 4}},
        {"0,0 20,0 20,20 0,20 | 5,5 5,15 15,15 15,5", 300, {10, 10}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const COutline path = MakeOutline(c.path, true);
        EXPECT_DOUBLE_EQ(path.Area(), c.area);
        const TPointFP centroid = path.Centroid();
        EXPECT_NEAR(centroid.x, c.centroid.x, 1e-9);
        EXPECT_NEAR(centroid.y, c.centroid.y, 1e-9);
    }
    EXPECT_EQ(COutline().Centroid(), TPointFP(0, 0));
    EXPECT_EQ(MakeOutline("0,0 3,0 3,3", true).CentroidPoint(), TPoint(2, 1));
}

TEST(PathMeasures, LengthAndPointAtLength)
{
    const COutline square = MakeOutline("0,0 10,0 10,10 0,10", true);
    EXPECT_DOUBLE_EQ(square.Length(), 30); // no closing side
    // The first side takes 10 of the 15, which leaves 5 along the second. Lengths below 0 or above
    // 30 give the ends of the line.
    EXPECT_EQ(square.PointAtLength(15), TPointFP(10, 5));
    EXPECT_EQ(square.PointAtLength(-5), TPointFP(0, 0));
    EXPECT_EQ(square.PointAtLength(100), TPointFP(0, 10));

    const COutline two = MakeOutline("0,0 10,0 | 50,50 | 100,0 100,10 | ");
    EXPECT_DOUBLE_EQ(two.Length(), 20);
    // Gaps between contours have no length: the first contour takes 10, the single point none, and
    // the remaining 2 fall in the third contour.
    EXPECT_EQ(two.PointAtLength(12), TPointFP(100, 2));
    EXPECT_EQ(two.PointAtLength(1000), TPointFP(100, 10)); // the last non-empty contour's end
    TPointFP point;
    // The point is reached in the first contour, and the result is that contour's 10, not the 20
    // of the whole path.
    EXPECT_DOUBLE_EQ(two.LengthAndPointAt(5, &point), 10);
    EXPECT_EQ(point, TPointFP(5, 0));
    EXPECT_EQ(COutline().PointAtLength(3), TPointFP(0, 0));

    bool found = true;
    EXPECT_EQ(two.LastPoint(&found), TPoint(100, 10));
    EXPECT_TRUE(found);
    // (0, 0) could also be a real point, so only the flag tells that there was none.
    EXPECT_EQ(MakeOutline(" | ").LastPoint(&found), TPoint(0, 0));
    EXPECT_FALSE(found);
}

TEST(PathMeasures, RadiusAndExtent)
{
    // The radius follows from the largest absolute coordinate, not from this point's own distance
    // of about 100.2: 100 times the square root of two is 141.42, taken up to 142.
    EXPECT_EQ(MakeOutline("-100,7").MaxCoordinateRadius(), 142);
    EXPECT_EQ(COutline().MaxCoordinateRadius(), 0);
    // Saturates where 32-bit arithmetic would overflow.
    EXPECT_EQ(MakeOutline("-2147483648,0").MaxCoordinateRadius(), INT32_MAX);

    const COutline path = MakeOutline("0,0 10,0 | 5,20");
    // The extent covers all contours together, 10 wide and 20 high, and the larger side must be
    // strictly above the limit.
    EXPECT_TRUE(path.ExtentExceeds(19));
    EXPECT_FALSE(path.ExtentExceeds(20));
    EXPECT_FALSE(COutline().ExtentExceeds(-1));
    EXPECT_TRUE(MakeOutline("-2147483648,0 2147483647,0").ExtentExceeds(INT32_MAX));
}

TEST(PathMeasures, Contains_NestedContoursByEvenOdd)
{
    // Both rings run the same way, so a nonzero winding rule would put (10, 10) inside. Even-odd
    // counts two rings around it and puts it outside.
    const COutline nested = MakeOutline("0,0 20,0 20,20 0,20 | 5,5 15,5 15,15 5,15", true);
    EXPECT_TRUE(nested.Contains(2, 2));
    EXPECT_FALSE(nested.Contains(10, 10));
    EXPECT_FALSE(nested.Contains(30, 10));
    EXPECT_FALSE(COutline().Contains(0, 0));
    EXPECT_TRUE(MakeOutline("0,0 20,0 20,20 0,20").Contains(TPointFP(2, 2)));
}

TEST(PathMeasures, DistanceToPoint_FirstNearestContour)
{
    const COutline path = MakeOutline("0,0 10,0 | 0,5 10,5 | 20,20 30,20 30,30", false);
    TPointFP nearest;
    int32_t contour = -1, segment = -1;
    double fraction = -1;
    // The second line is 2 away and the first is 3, so contour 1 is reported. The nearest point is
    // 4 along a segment of 10, hence fraction 0.4.
    EXPECT_DOUBLE_EQ(path.DistanceToPoint(TPointFP(4, 3), &nearest, &contour, &segment, &fraction), 2);
    EXPECT_EQ(nearest, TPointFP(4, 5));
    EXPECT_EQ(contour, 1);
    EXPECT_EQ(segment, 0);
    EXPECT_DOUBLE_EQ(fraction, 0.4);
    // Equal distances: the earlier contour wins.
    EXPECT_DOUBLE_EQ(path.DistanceToPoint(TPointFP(4, 2.5), nullptr, &contour), 2.5);
    EXPECT_EQ(contour, 0);

    const COutline closed = MakeOutline("0,0 10,0 10,10 0,10 | 20,0 30,0", true);
    EXPECT_EQ(closed.DistanceToPoint(TPointFP(5, 4), nullptr, &contour), 0);
    EXPECT_EQ(contour, 0);
    // The last argument asks for the distance to the outline itself, here 4 down to the side y =
    // 0. Without it a point inside a closed contour has distance 0.
    EXPECT_DOUBLE_EQ(closed.DistanceToPoint(TPointFP(5, 4), nullptr, &contour, nullptr, nullptr, true), 4);
    EXPECT_EQ(COutline().DistanceToPoint(TPointFP(1, 1)), DBL_MAX);
}

TEST(PathMeasures, DistanceAndRelation_Cases)
{
    struct Case
    {
        const char* name;
        const char* a;
        const char* b;
        TPathIntersectionType type;
        double distance;
    };
    // Containment needs every contour of one path inside the other. With one of two inside, the
    // relation is KSeparate although the distance is 0, so a zero distance doesn't prove that the
    // outlines cross.
    const Case cases[] = {
        {"single contours", "0,0 10,0 10,10 0,10", "20,0 30,0 30,10", KSeparate, 10},
        {"every contour inside", "2,2 3,2 3,3 | 6,6 7,6 7,7", "0,0 10,0 10,10 0,10", KContained, 0},
        {"contains every contour", "0,0 10,0 10,10 0,10 | 50,50 60,50 60,60", "2,2 3,2 3,3 | 56,52 57,52 57,53",
         KContains, 0},
        {"one of two inside", "2,2 3,2 3,3 | 20,0 30,0 30,10", "0,0 10,0 10,10 0,10", KSeparate, 0},
        {"crossing", "0,0 10,0 10,10 0,10 | 50,50 60,50 60,60", "5,5 15,5 15,15", KIntersects, 0},
        {"separate", "0,0 10,0 10,10 | 50,50 60,50 60,60", "13,4 20,4 20,0", KSeparate, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const COutline a = MakeOutline(c.a, true);
        const COutline b = MakeOutline(c.b, true);
        double distance = -1;
        EXPECT_EQ(a.DistanceAndRelation(b, &distance), c.type);
        EXPECT_DOUBLE_EQ(distance, c.distance);
        TPathIntersectionType type{};
        EXPECT_DOUBLE_EQ(DistanceBetweenPaths(a, b, nullptr, nullptr, &type), c.distance);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(a.IntersectionInfo(b).type, c.type);
    }
    double distance = 0;
    TPointFP nearest;
    EXPECT_EQ(COutline().DistanceAndRelation(COutline(), &distance, &nearest), KSeparate);
    EXPECT_EQ(distance, DBL_MAX);
    EXPECT_EQ(nearest, TPointFP(DBL_MAX, DBL_MAX));
}

TEST(PathMeasures, ShapeTests)
{
    TRect rect;
    EXPECT_TRUE(MakeOutline("0,0 10,0 10,10 0,10", true).IsRectangle(&rect));
    EXPECT_EQ(rect, TRect(0, 0, 10, 10));
    EXPECT_FALSE(MakeOutline("0,0 10,0 10,10 0,10 | 1,1", true).IsRectangle());

    EXPECT_TRUE(MakeOutline("1,1").IsSinglePoint());
    EXPECT_FALSE(MakeOutline("1,1 | 2,2").IsSinglePoint());

    const COutline path = MakeOutline("0,0 10,0 | 10,10");
    EXPECT_TRUE(path.IsInsideRect(TRect(0, 0, 10, 10))); // edges included
    EXPECT_FALSE(path.IsInsideRect(TRect(0, 0, 9, 10)));
    EXPECT_TRUE(path.IsInsideRect(TRect::Unbounded()));
    EXPECT_TRUE(MakeOutline("-2147483648,5").IsInsideRect(TRect::Unbounded()));

    EXPECT_FALSE(path.HasOffCurvePoints());
    // The suffix q in the text marks a control point.
    EXPECT_TRUE(MakeOutline("0,0 | 1,1 2,2q 3,3").HasOffCurvePoints());
    EXPECT_FALSE(COnCurveContour().HasOffCurvePoints());
}

TEST(PathMeasures, GeodesicAreaAndLength_OfADegreeSquare)
{
    // One degree square at the equator, in Web Mercator map units (1 unit a metre).
    const CProjection projection{CString(KDefaultWebMercatorParameters)};
    COutline outline;
    CContour& square = outline.AppendContour();
    square.SetClosed(true);
    // Rounding moves each corner by up to half a map unit, which over a side of 111 km changes the
    // area by tens of thousands of square metres. The tolerances below leave room for that.
    for (const TPointFP& degrees : {TPointFP(0, 0), TPointFP(1, 0), TPointFP(1, 1), TPointFP(0, 1)})
        square.AppendPoint(projection.DegreesToMapPoint(degrees).Rounded());
    outline.AppendContour(MakeContour("5,5")); // a single point adds nothing

    double area = 0, length = 0;
    outline.GeodesicAreaAndLength(projection, &area, &length);
    // Anticlockwise on the map: negative on the ellipsoid's clockwise-positive convention.
    EXPECT_NEAR(area, -12308778361.5, 1e5);
    EXPECT_NEAR(length, 111319.5 + 110574.4 + 111302.6 + 110574.4, 5);

    // As an open line, the same points have a length of three sides and no area.
    outline.Contour(0).SetClosed(false);
    double openLength = 0;
    outline.GeodesicAreaAndLength(projection, nullptr, &openLength);
    EXPECT_NEAR(openLength, 111319.5 + 110574.4 + 111302.6, 5);

    // Either output may be null, but a call that asks for neither is an error.
    EXPECT_EQ(CatchResult([&] { outline.GeodesicAreaAndLength(projection, nullptr, nullptr); }), KErrorInvalidArgument);
}

TEST(PathMeasures, GeodesicDestination_InvertsTheDistance)
{
    // A degree of longitude along the equator is 111319.49 m.
    const TPointFP east = GeodesicDestination(TPointFP(0, 0), 90, 111319.4908);
    EXPECT_NEAR(east.x, 1, 1e-7);
    EXPECT_NEAR(east.y, 0, 1e-9);
    const TPointFP start(-0.1276, 51.5072);
    const TPointFP end = GeodesicDestination(start, 30, 250000);
    // The inverse functions must give back the distance and the starting azimuth that went in.
    EXPECT_NEAR(GreatCircleDistance(start.x, start.y, end.x, end.y), 250000, 1e-6);
    EXPECT_NEAR(GreatCircleAzimuth(start.x, start.y, end.x, end.y), 30, 1e-9);
}

} // namespace
} // namespace Galdrimon
