#include "geometry/Geodesy.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace Galdrimon
{
namespace
{

// A point source over a list of points.
TNextPoint Points(std::vector<TPoint2<double>> points)
{
    return [points = std::move(points), i = size_t(0)]() mutable -> const TPoint2<double>* {
        return i < points.size() ? &points[i++] : nullptr;
    };
}

TEST(Geodesy, GreatCircleDistanceAndAzimuth)
{
    EXPECT_NEAR(GreatCircleDistance(0, 0, 1, 0), 111319.49, 0.01);
    EXPECT_EQ(GreatCircleDistance(13.4, 52.5, 13.4, 52.5), 0);
    // One degree of latitude at the equator is shorter on the flattened ellipsoid.
    EXPECT_NEAR(GreatCircleDistance(0, 0, 0, 1), 110574.39, 0.01);
    EXPECT_NEAR(GreatCircleAzimuth(0, 0, 0, 1), 0, 1e-12);
    EXPECT_NEAR(GreatCircleAzimuth(0, 0, 1, 0), 90, 1e-12);
    EXPECT_NEAR(GreatCircleAzimuth(0, 0, 0, -1), 180, 1e-12);
}

TEST(Geodesy, GeodesicArea_ClockwiseIsPositive)
{
    const std::vector<TPoint2<double>> square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const double area = GeodesicArea(Points(square));
    EXPECT_NEAR(area, 1.2308e10, 0.0001e10);
    const std::vector<TPoint2<double>> reversed(square.rbegin(), square.rend());
    EXPECT_DOUBLE_EQ(GeodesicArea(Points(reversed)), -area);
    EXPECT_EQ(GeodesicArea(Points({})), 0);

    double perimeter = 0;
    double polygonArea = 0;
    GeodesicAreaAndPerimeter(Points(square), false, &polygonArea, &perimeter);
    EXPECT_EQ(polygonArea, area);
    EXPECT_NEAR(perimeter, 2 * 111319.49 + 2 * 110574.39, 20);
}

TEST(Geodesy, GeodesicLength_OpenPolyline)
{
    EXPECT_DOUBLE_EQ(GeodesicLength(Points({{0, 0}, {1, 0}})), GreatCircleDistance(0, 0, 1, 0));
    EXPECT_EQ(GeodesicLength(Points({{5, 5}})), 0);
    EXPECT_EQ(GeodesicLength(Points({})), 0);
    EXPECT_NEAR(GeodesicLength(Points({{0, 0}, {1, 0}, {1, 1}})), 111319.49 + 110575, 5);

    // A polyline has no area: only the length is set.
    double area = 7;
    GeodesicAreaAndPerimeter(Points({{0, 0}, {0, 1}, {1, 1}}), true, &area, nullptr);
    EXPECT_EQ(area, 0);
}

// Points as two columns of an array of records, as callers hold them.
struct TRecord
{
    double x;
    double y;
    int tag;
};

TStridedPointArray ArrayOf(const std::vector<TRecord>& records)
{
    return {records.empty() ? nullptr : &records[0].x, records.empty() ? nullptr : &records[0].y, sizeof(TRecord),
            records.size()};
}

TEST(Geodesy, StridedPoints_FeedAreaAndLength)
{
    const std::vector<TRecord> square = {{0, 0, 1}, {0, 1, 2}, {1, 1, 3}, {1, 0, 4}};
    EXPECT_EQ(GeodesicAreaOfPoints(ArrayOf(square)), GeodesicArea(Points({{0, 0}, {0, 1}, {1, 1}, {1, 0}})));
    EXPECT_EQ(GeodesicLengthOfPoints(ArrayOf(square)), GeodesicLength(Points({{0, 0}, {0, 1}, {1, 1}, {1, 0}})));
    double area = 1;
    double perimeter = 1;
    GeodesicAreaAndPerimeterOfPoints(ArrayOf({}), false, &area, &perimeter);
    EXPECT_EQ(area, 0);
    EXPECT_EQ(perimeter, 0);

    NextStridedPoint next(ArrayOf(square));
    for (const TRecord& r : square)
    {
        const TPoint2<double>* p = next();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, TPoint2<double>(r.x, r.y));
    }
    EXPECT_EQ(next(), nullptr);
}

TEST(StridedPointArray, Contains_EvenOdd)
{
    const std::vector<TRecord> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    EXPECT_TRUE(ArrayOf(square).Contains(5, 5));
    EXPECT_FALSE(ArrayOf(square).Contains(15, 5));
    EXPECT_FALSE(ArrayOf(square).Contains(5, -1));
    const std::vector<TRecord> two = {{0, 0, 0}, {10, 10, 0}};
    EXPECT_FALSE(ArrayOf(two).Contains(5, 5));
    // A notch from the top down to (5, 2).
    const std::vector<TRecord> concave = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 2, 0}, {0, 10, 0}};
    EXPECT_FALSE(ArrayOf(concave).Contains(5, 5));
    EXPECT_TRUE(ArrayOf(concave).Contains(5, 1));
}

TEST(StridedPointArray, DistanceToPoint_NearestOnPolylineOrPolygon)
{
    const std::vector<TRecord> points = {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}};
    const TStridedPointArray array = ArrayOf(points);
    const struct
    {
        bool closed;
        double px, py;
        double distance, nearestX, nearestY;
    } cases[] = {
        {false, 5, 2, 2, 5, 0},  {false, 12, 15, 2, 10, 15}, {false, -3, -4, 5, 0, 0},
        {true, 8, 5, 0, 8, 5},   // Outside the triangle: nearest on the closing segment from (10, 20) to (0, 0).
        {true, 2, 8, 4 / std::sqrt(5.0), 3.6, 7.2}, {false, 2, 8, 8, 2, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(i);
        double x = 0;
        double y = 0;
        EXPECT_NEAR(array.DistanceToPoint(cases[i].closed, cases[i].px, cases[i].py, x, y), cases[i].distance, 1e-9);
        EXPECT_NEAR(x, cases[i].nearestX, 1e-9);
        EXPECT_NEAR(y, cases[i].nearestY, 1e-9);
    }

    double x = 0;
    double y = 0;
    EXPECT_EQ(ArrayOf({}).DistanceToPoint(true, 1, 1, x, y), DBL_MAX);
    EXPECT_EQ(x, DBL_MAX);
    EXPECT_EQ(y, DBL_MAX);
    const std::vector<TRecord> one = {{3, 4, 0}};
    EXPECT_EQ(ArrayOf(one).DistanceToPoint(true, 0, 0, x, y), 5);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

} // namespace
} // namespace Galdrimon
