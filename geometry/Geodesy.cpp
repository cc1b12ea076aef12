/*
 * Measures geodesic distances, azimuths, lengths and areas by passing points to PROJ, latitude
 * first, together with one shared WGS84 geodesic. The area and length functions all funnel into
 * GeodesicAreaAndPerimeter, which pulls points one at a time into a PROJ polygon accumulator.
 * TGeodesicLengthBounds solves no geodesic: Add sums chords and arc excesses, and Lower and Upper
 * turn those sums into an interval. The containment and distance tests on strided arrays are
 * purely planar and do not use PROJ.
 */
#include "geometry/Geodesy.h"

#include "geometry/Segment.h"

#include "geometry/ProjFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Galdrimon
{

namespace
{

constexpr double KWgs84A = 6378137;
constexpr double KWgs84F = 0.0033528106647474805;

struct TWgs84Geodesic
{
    // Doing the setup in a constructor puts it under the language's one-time initialisation of
    // function-local statics, so threads arriving together wait for it instead of repeating it.
    TWgs84Geodesic() { Proj().geod_init(&geodesic, KWgs84A, KWgs84F); }
    geod_geodesic geodesic;
};

} // namespace

const geod_geodesic& Wgs84Geodesic()
{
    // Set up on first use (which loads PROJ) and only read afterwards.
    static const TWgs84Geodesic geodesic;
    return geodesic.geodesic;
}

double GreatCircleDistance(double longitude1, double latitude1, double longitude2, double latitude2)
{
    double distance = 0;
    Proj().geod_inverse(&Wgs84Geodesic(), latitude1, longitude1, latitude2, longitude2, &distance, nullptr, nullptr);
    return distance;
}

double GreatCircleAzimuth(double longitude1, double latitude1, double longitude2, double latitude2)
{
    double azimuth = 0;
    Proj().geod_inverse(&Wgs84Geodesic(), latitude1, longitude1, latitude2, longitude2, nullptr, &azimuth, nullptr);
    return azimuth;
}

namespace
{

constexpr double KWgs84E2 = KWgs84F * (2 - KWgs84F);
// The largest curvature of the ellipsoid's surface: that of the meridian at the equator.
constexpr double KLargestCurvature = 1 / (KWgs84A * (1 - KWgs84E2));
// The longest chord bounded; see TGeodesicLengthBounds.
constexpr double KLongestBoundedChord = 1e6;
// Widening of each segment's bounds for rounding in this computation and in PROJ's.
constexpr double KSegmentMargin = 1e-6;

} // namespace

void TGeodesicLengthBounds::Add(double longitude, double latitude)
{
    constexpr double KRadians = 3.14159265358979323846 / 180;
    const double phi = latitude * KRadians;
    const double lambda = longitude * KRadians;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    // n is the ellipsoid's radius of curvature across the meridian; with it the point on the
    // surface gets Earth-centred coordinates in metres. Latitude 0, longitude 0 gives (6378137, 0,
    // 0).
    const double n = KWgs84A / std::sqrt(1 - KWgs84E2 * sinPhi * sinPhi);
    const double x = n * cosPhi * std::cos(lambda);
    const double y = n * cosPhi * std::sin(lambda);
    const double z = n * (1 - KWgs84E2) * sinPhi;
    // The first point only becomes the previous point. After one over-long segment m_bounded stays
    // false, and further points are merely counted and stored.
    if (m_points++ > 0 && m_bounded)
    {
        const double chord = std::sqrt((x - m_x) * (x - m_x) + (y - m_y) * (y - m_y) + (z - m_z) * (z - m_z));
        // Written as a negated comparison so that a chord that is not a number also ends the
        // bounding.
        if (!(chord <= KLongestBoundedChord))
            m_bounded = false;
        else
        {
            const double arc = 2 / KLargestCurvature * std::asin(chord * KLargestCurvature / 2);
            m_chords += chord;
            // For tiny chords rounding can put the arc just below the chord; clamping keeps the
            // upper sum from falling under the lower one.
            m_widths += std::max(arc - chord, 0.0);
        }
    }
    m_x = x;
    m_y = y;
    m_z = z;
}

double TGeodesicLengthBounds::Margin() const
{
    // The count is unsigned, so zero points must not reach the subtraction. Three points make 2
    // segments and a margin of at least 2e-6 m.
    const double segments = double(m_points > 0 ? m_points - 1 : 0);
    // The sums' own rounding: at most one unit in the last place of the total per addition.
    return segments * (KSegmentMargin + (m_chords + m_widths) * 2.3e-16);
}

double TGeodesicLengthBounds::Lower() const
{
    return m_bounded ? std::max(m_chords - Margin(), 0.0) : 0;
}

double TGeodesicLengthBounds::Upper() const
{
    return m_bounded ? m_chords + m_widths + Margin() : HUGE_VAL;
}

void GeodesicAreaAndPerimeter(TNextPoint nextPoint, bool polyline, double* area, double* perimeter)
{
    if (area)
        *area = 0;
    if (perimeter)
        *perimeter = 0;
    // The first point is fetched before PROJ is touched, so an empty source returns the zeros set
    // above. The loop below then starts from this point rather than fetching another, which would
    // lose it.
    const TPoint2<double>* point = nextPoint();
    if (!point)
        return;
    geod_polygon polygon;
    Proj().geod_polygon_init(&polygon, polyline ? 1 : 0);
    for (; point; point = nextPoint())
        Proj().geod_polygon_addpoint(&Wgs84Geodesic(), &polygon, point->y, point->x);
    // reverse = 1: clockwise traversal counts as positive; sign = 1: the area is signed and
    // never replaced by that of the rest of the Earth.
    double a = 0;
    double p = 0;
    Proj().geod_polygon_compute(&Wgs84Geodesic(), &polygon, 1, 1, polyline ? nullptr : &a, &p);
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
    // Starting from the last point makes the closing edge the first one tested.
    TPoint2<double> p1 = Point(count - 1);
    for (size_t i = 0; i < count; i++)
    {
        const TPoint2<double> p2 = Point(i);
        // A vertex exactly at py counts as not above it, so a ray through a vertex shared by two
        // edges is not counted twice, and horizontal edges drop out.
        if ((py > p1.y) != (py > p2.y))
        {
            bool crosses;
            if (px <= p1.x && px < p2.x)
                crosses = true;
            else if (px > p1.x && px >= p2.x)
                crosses = false;
            else
            {
                // The edge spans px, so the sign of the cross product decides. For p1 (0, 0), p2
                // (4, 4) and the point (1, 2) it is 2 * -1 - 3 * -2 = 4; the edge rises, so it
                // crosses to the right of the point.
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

    // Squared distances are compared and one root is taken at the end. The strict comparison keeps
    // the first segment found when several are equally near.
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
