#include "geometry/Geodesy.h"

#include "geometry/Segment.h"

#include <geodesic.h>

#include <cfloat>
#include <cmath>

namespace Galdrimon
{

namespace
{

struct TWgs84Geodesic
{
    TWgs84Geodesic() { geod_init(&geodesic, 6378137, 0.0033528106647474805); }
    geod_geodesic geodesic;
};

// Built before main runs and only read afterwards.
const TWgs84Geodesic TheWgs84Geodesic;

} // namespace

const geod_geodesic& Wgs84Geodesic()
{
    return TheWgs84Geodesic.geodesic;
}

double GreatCircleDistance(double longitude1, double latitude1, double longitude2, double latitude2)
{
    double distance = 0;
    geod_inverse(&TheWgs84Geodesic.geodesic, latitude1, longitude1, latitude2, longitude2, &distance, nullptr, nullptr);
    return distance;
}

double GreatCircleAzimuth(double longitude1, double latitude1, double longitude2, double latitude2)
{
    double azimuth = 0;
    geod_inverse(&TheWgs84Geodesic.geodesic, latitude1, longitude1, latitude2, longitude2, nullptr, &azimuth, nullptr);
    return azimuth;
}

void GeodesicAreaAndPerimeter(TNextPoint nextPoint, bool polyline, double* area, double* perimeter)
{
    if (area)
        *area = 0;
    if (perimeter)
        *perimeter = 0;
    const TPoint2<double>* point = nextPoint();
    if (!point)
        return;
    geod_polygon polygon;
    geod_polygon_init(&polygon, polyline ? 1 : 0);
    for (; point; point = nextPoint())
        geod_polygon_addpoint(&TheWgs84Geodesic.geodesic, &polygon, point->y, point->x);
    // reverse = 1: clockwise traversal counts as positive; sign = 1: the area is signed and
    // never replaced by that of the rest of the Earth.
    double a = 0;
    double p = 0;
    geod_polygon_compute(&TheWgs84Geodesic.geodesic, &polygon, 1, 1, polyline ? nullptr : &a, &p);
    if (area)
        *area = a;
    if (perimeter)
        *perimeter = p;
}

void GeodesicAreaAndPerimeterOfPoints(const TStridedPointArray& points, bool polyline, double* area, double* perimeter)
{
    GeodesicAreaAndPerimeter(NextStridedPoint(points), polyline, area, perimeter);
}

double GeodesicArea(TNextPoint nextPoint)
{
    double area = 0;
    GeodesicAreaAndPerimeter(std::move(nextPoint), false, &area, nullptr);
    return area;
}

double GeodesicAreaOfPoints(const TStridedPointArray& points)
{
    return GeodesicArea(NextStridedPoint(points));
}

double GeodesicLength(TNextPoint nextPoint)
{
    double length = 0;
    GeodesicAreaAndPerimeter(std::move(nextPoint), true, nullptr, &length);
    return length;
}

double GeodesicLengthOfPoints(const TStridedPointArray& points)
{
    return GeodesicLength(NextStridedPoint(points));
}

bool TStridedPointArray::Contains(double px, double py) const
{
    if (count < 3)
        return false;
    bool inside = false;
    TPoint2<double> p1 = Point(count - 1);
    for (size_t i = 0; i < count; i++)
    {
        const TPoint2<double> p2 = Point(i);
        if ((py > p1.y) != (py > p2.y))
        {
            bool crosses;
            if (px <= p1.x && px < p2.x)
                crosses = true;
            else if (px > p1.x && px >= p2.x)
                crosses = false;
            else
            {
                const double cross = (p2.y - py) * (p1.x - px) - (p2.x - px) * (p1.y - py);
                crosses = (cross > 0) == (p1.y < p2.y);
            }
            if (crosses)
                inside = !inside;
        }
        p1 = p2;
    }
    return inside;
}

double TStridedPointArray::DistanceToPoint(bool closed, double px, double py, double& nearestX, double& nearestY) const
{
    if (count == 0)
    {
        nearestX = nearestY = DBL_MAX;
        return DBL_MAX;
    }
    if (count == 1)
    {
        const TPoint2<double> p = Point(0);
        nearestX = p.x;
        nearestY = p.y;
        return std::hypot(px - p.x, py - p.y);
    }
    if (closed && count > 2 && Contains(px, py))
    {
        nearestX = px;
        nearestY = py;
        return 0;
    }

    double best = DBL_MAX;
    auto measure = [&](const TPoint2<double>& s, const TPoint2<double>& e) {
        TPoint2<double> nearest;
        const double d = SquaredDistanceToSegment(s, e, {px, py}, &nearest);
        if (d < best)
        {
            best = d;
            nearestX = nearest.x;
            nearestY = nearest.y;
        }
    };
    if (closed)
        measure(Point(count - 1), Point(0));
    for (size_t i = 1; i < count; i++)
        measure(Point(i - 1), Point(i));
    return std::sqrt(best);
}

} // namespace Galdrimon
