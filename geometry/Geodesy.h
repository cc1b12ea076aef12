// Distances, azimuths, lengths and areas on the WGS84 ellipsoid, computed with PROJ's
// geodesic routines, and two planar operations over points held as separate x and y columns.
//
// Geographic points are TPoint2<double> with x = longitude and y = latitude in degrees.
// Everything here may run on several threads at once: the one WGS84 geodesic is set up
// on first use and only read afterwards, and every accumulation lives on the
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

// Bounds on the geodesic length of a polyline on the WGS84 ellipsoid from the straight
// chords between its points, without solving the geodesic problem: a cheap way to learn a
// length rounded to a coarse unit, falling back on GeodesicLength only when the bounds
// straddle a rounding boundary.
//
// For each segment the chord c is the distance between the two points in Earth-centred
// coordinates. The geodesic is a space curve of length s whose curvature is its normal
// curvature, never more than k = 1 / (a (1 - e^2)), the curvature of the meridian at the
// equator. A curve is never shorter than its chord, and by Schur's comparison theorem its
// chord is no shorter than that of a circular arc of curvature k and the same length, so
//     c <= s <= (2 / k) asin(k c / 2),
// an interval of width about k^2 c^3 / 24 (1e-6 m for 1 km, 1 mm for 10 km, 1 m for 100 km).
// Segments longer than 1000 km are not bounded (the inversion needs k s <= pi, which holds
// with a wide margin there). The bounds widen each segment by 1e-6 m, far more than the
// rounding of both this computation (some 1e-8 m: coordinates near 6.4e6 m to a few units
// in the last place) and PROJ's geodesic (some 1e-8 m), and by the rounding of the sum, so
// that PROJ's GeodesicLength of the same points lies within [Lower(), Upper()].
class TGeodesicLengthBounds
{
public:
    // Adds the next point of the polyline, in degrees.
    void Add(double longitude, double latitude);
    // False when a segment was too long to be bounded; the bounds are then 0 and infinity.
    bool Bounded() const { return m_bounded; }
    double Lower() const;
    double Upper() const;

private:
    // How far the sums may be off through rounding, here and in PROJ.
    double Margin() const;

    double m_x = 0;
    double m_y = 0;
    double m_z = 0;
    double m_chords = 0;
    double m_widths = 0;
    size_t m_points = 0;
    bool m_bounded = true;
};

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
