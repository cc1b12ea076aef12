// Distances, azimuths, lengths and areas on the WGS84 ellipsoid, computed with PROJ's
// geodesic routines, and two planar operations over points held as separate x and y columns.
//
// Geographic points are TPoint2<double> with x = longitude and y = latitude in degrees.
// Everything here may run on several threads at once: the one WGS84 geodesic is set up
// during static initialisation and only read afterwards, and every accumulation lives on the
// caller's stack.
#pragma once

#include "geometry/Point.h"

#include <cstddef>
#include <functional>

struct geod_geodesic;

namespace Galdrimon
{

// The process-wide WGS84 geodesic of PROJ's geodesic interface (equatorial radius 6378137
// metres, flattening 1 / 298.257223563), for callers that solve further geodesic problems.
const geod_geodesic& Wgs84Geodesic();

// The geodesic distance in metres between two points.
double GreatCircleDistance(double longitude1, double latitude1, double longitude2, double latitude2);
// The azimuth in degrees, clockwise from north, of the geodesic from the first point to the
// second, at the first point.
double GreatCircleAzimuth(double longitude1, double latitude1, double longitude2, double latitude2);

// A source of points: each call returns the next point, or null when they are exhausted.
// The point needs to stay valid only until the next call.
using TNextPoint = std::function<const TPoint2<double>*()>;

// Points stored as two columns of doubles: point i is (*(x + i strides), *(y + i strides)),
// the stride counted in bytes.
struct TStridedPointArray
{
    const double* x = nullptr;
    const double* y = nullptr;
    size_t stride = 0;
    size_t count = 0;

    TPoint2<double> Point(size_t i) const
    {
        return {*reinterpret_cast<const double*>(reinterpret_cast<const char*>(x) + i * stride),
                *reinterpret_cast<const double*>(reinterpret_cast<const char*>(y) + i * stride)};
    }
    // Even-odd test of a point against the polygon of the points; false for fewer than three.
    bool Contains(double px, double py) const;
    // The planar distance from a point to the polyline (or, when closed, the polygon) of the
    // points, in the array's own units, and the nearest point on it. Inside a closed polygon
    // of three or more points the distance is 0 and the nearest point is the point itself.
    // Without points the distance and both coordinates are the largest double.
    double DistanceToPoint(bool closed, double px, double py, double& nearestX, double& nearestY) const;
};

// The point source over a TStridedPointArray.
class NextStridedPoint
{
public:
    explicit NextStridedPoint(const TStridedPointArray& points) : m_points(points) {}
    const TPoint2<double>* operator()()
    {
        if (m_index >= m_points.count)
            return nullptr;
        m_point = m_points.Point(m_index++);
        return &m_point;
    }

private:
    TStridedPointArray m_points;
    size_t m_index = 0;
    TPoint2<double> m_point;
};

// Accumulates the points of a source as a polygon (polyline false) or a polyline and sets the
// outputs that are given: the area in square metres (clockwise positive, anticlockwise
// negative; 0 for a polyline) and the perimeter in metres (for a polyline its length without
// a closing segment). Both outputs are 0 when the source has no points.
void GeodesicAreaAndPerimeter(TNextPoint nextPoint, bool polyline, double* area, double* perimeter);
void GeodesicAreaAndPerimeterOfPoints(const TStridedPointArray& points, bool polyline, double* area, double* perimeter);
// The signed area of the points taken as a polygon.
double GeodesicArea(TNextPoint nextPoint);
double GeodesicAreaOfPoints(const TStridedPointArray& points);
// The length of the points taken as a polyline.
double GeodesicLength(TNextPoint nextPoint);
double GeodesicLengthOfPoints(const TStridedPointArray& points);

} // namespace Galdrimon
