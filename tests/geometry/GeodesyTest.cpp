#include "geometry/Geodesy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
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

// Polylines made at random around a start point: each segment heads in a random direction
// for a random length between the two limits, in metres (converted with a sphere, which is
// near enough to make segments of about that length).
std::vector<TPoint2<double>> RandomPolyline(std::mt19937_64& random, double longitude, double latitude,
                                            double shortest, double longest, size_t points)
{
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<TPoint2<double>> polyline{{longitude, latitude}};
    for (size_t i = 1; i < points; i++)
    {
        const double length = shortest + (longest - shortest) * unit(random);
        const double heading = 2 * 3.141592653589793 * unit(random);
        double lat = polyline.back().y + length * std::cos(heading) / 111000;
        double lon = polyline.back().x +
                     length * std::sin(heading) / (111000 * std::max(std::cos(polyline.back().y * 0.0174533), 1e-3));
        lat = std::clamp(lat, -90.0, 90.0);
        if (lon > 180)
            lon -= 360;
        else if (lon < -180)
            lon += 360;
        polyline.push_back({lon, lat});
    }
    return polyline;
}

TGeodesicLengthBounds BoundsOf(const std::vector<TPoint2<double>>& polyline)
{
    TGeodesicLengthBounds bounds;
    for (const TPoint2<double>& p : polyline)
        bounds.Add(p.x, p.y);
    return bounds;
}

// PROJ's geodesic length lies within the chord bounds, so where the bounds round to the same
// whole metre that is PROJ's rounded length; the bounds are narrow for road-sized segments.
TEST(Geodesy, LengthBounds_HoldProjLengthAndSettleRounding)
{
    struct TCase
    {
        const char* name;
        double longitude;
        double latitude;
        double shortest;
        double longest;
        size_t points;
        // The widest the bounds may be (no limit: 0).
        double widest;
    };
    const TCase cases[] = {
        {"short segments", 7.42, 43.73, 0.5, 300, 12, 1e-4},
        {"city blocks at random places", 0, 0, 10, 2000, 6, 1e-3},
        {"antimeridian", 179.999, -16.5, 50, 500, 10, 1e-4},
        {"near the north pole", 45, 89.999, 5, 200, 8, 1e-4},
        {"near the south pole", -120, -89.9995, 5, 100, 8, 1e-4},
        {"about 10 km", 10, 50, 9000, 11000, 4, 0.01},
        {"about 100 km", -3, 40, 90000, 110000, 3, 4},
        {"zero and tiny segments", 2.35, 48.85, 0, 1e-3, 6, 1e-4},
    };
    std::mt19937_64 random(62);
    std::uniform_real_distribution<double> longitudes(-180, 180);
    std::uniform_real_distribution<double> latitudes(-85, 85);
    for (const TCase& c : cases)
    {
        size_t settled = 0;
        for (int run = 0; run < 400; run++)
        {
            const bool anywhere = std::string(c.name) == "city blocks at random places";
            const std::vector<TPoint2<double>> polyline =
                RandomPolyline(random, anywhere ? longitudes(random) : c.longitude,
                               anywhere ? latitudes(random) : c.latitude, c.shortest, c.longest, c.points);
            const TGeodesicLengthBounds bounds = BoundsOf(polyline);
            size_t i = 0;
            const double proj = GeodesicLength([&]() { return i < polyline.size() ? &polyline[i++] : nullptr; });
            ASSERT_TRUE(bounds.Bounded()) << c.name;
            ASSERT_LE(bounds.Lower(), proj) << c.name << " run " << run;
            ASSERT_GE(bounds.Upper(), proj) << c.name << " run " << run;
            if (c.widest > 0)
            {
                EXPECT_LE(bounds.Upper() - bounds.Lower(), c.widest) << c.name << " run " << run;
            }
            if (std::lround(bounds.Lower()) == std::lround(bounds.Upper()))
            {
                settled++;
                EXPECT_EQ(std::lround(bounds.Lower()), std::lround(proj)) << c.name << " run " << run;
            }
        }
        // Rounding to whole metres is settled for all but a few of the road-sized polylines.
        if (c.widest > 0 && c.widest <= 1e-3)
        {
            EXPECT_GE(settled, 390u) << c.name;
        }
    }
}

TEST(Geodesy, LengthBounds_EdgeCases)
{
    // No points, one point, a repeated point: nothing between 0 and the margins.
    EXPECT_EQ(TGeodesicLengthBounds().Lower(), 0);
    EXPECT_EQ(TGeodesicLengthBounds().Upper(), 0);
    EXPECT_EQ(BoundsOf({{3, 4}}).Upper(), 0);
    const TGeodesicLengthBounds same = BoundsOf({{3, 4}, {3, 4}, {3, 4}});
    EXPECT_EQ(same.Lower(), 0);
    EXPECT_LE(same.Upper(), 1e-5);
    // A pole reached at any longitude is one point.
    EXPECT_LE(BoundsOf({{10, 90}, {-170, 90}}).Upper(), 1e-5);
    // Across the antimeridian the short way.
    const TGeodesicLengthBounds across = BoundsOf({{179.9995, 0}, {-179.9995, 0}});
    EXPECT_LE(across.Lower(), GreatCircleDistance(179.9995, 0, -179.9995, 0));
    EXPECT_GE(across.Upper(), GreatCircleDistance(179.9995, 0, -179.9995, 0));
    EXPECT_LT(across.Upper(), 112);
    // 1000 km is still bounded, half the Earth is not.
    const TGeodesicLengthBounds long1 = BoundsOf({{0, 0}, {8.9, 0}});
    ASSERT_TRUE(long1.Bounded());
    EXPECT_LE(long1.Lower(), GreatCircleDistance(0, 0, 8.9, 0));
    EXPECT_GE(long1.Upper(), GreatCircleDistance(0, 0, 8.9, 0));
    const TGeodesicLengthBounds antipodes = BoundsOf({{0, 0}, {0, 1}, {179, 0}});
    EXPECT_FALSE(antipodes.Bounded());
    EXPECT_EQ(antipodes.Lower(), 0);
    EXPECT_EQ(antipodes.Upper(), HUGE_VAL);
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
