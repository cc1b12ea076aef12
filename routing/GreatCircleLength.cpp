/*
 * Measures stretches of road as sums of great-circle steps between neighbouring contour points.
 * GreatCirclePoint converts a map point once and keeps the cosine and sine of its latitude,
 * GreatCircleStep combines two such points, and Stretch walks the contour and carries its last
 * point over to the next call.
 */
#include "routing/GreatCircleLength.h"

#include "geometry/Path.h"
#include "mapdata/MapDataBase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

constexpr double KRadians = std::numbers::pi / 180;

} // namespace

TGreatCirclePoint GreatCirclePoint(const CMapDataBase& database, const TPoint& point)
{
    TGreatCirclePoint p;
    p.degrees = database.MapPointToDegrees(point);
    const double phi = p.degrees.y * KRadians;
    p.cosLatitude = std::cos(phi);
    p.sinLatitude = std::sin(phi);
    return p;
}

double GreatCircleStep(const TGreatCirclePoint& from, const TGreatCirclePoint& to)
{
    const double cosine = from.cosLatitude * to.cosLatitude * std::cos((to.degrees.x - from.degrees.x) * KRadians) +
                          from.sinLatitude * to.sinLatitude;
    // Rounding can push the cosine slightly past 1 or -1, where acos gives no number; equal points
    // give 0 and opposite ones half the circumference.
    return cosine < 1 ? 6378137 * std::acos(std::max(cosine, -1.0)) : 0;
}

double CGreatCircleLengths::Stretch(const TContour& contour, uint32_t road, size_t first, size_t last)
{
    // Returns before the kept point is changed.
    if (last <= first)
        return 0;
    TGreatCirclePoint previous = road == m_lastRoad && first == m_lastPoint ? m_last
                                                                            : GreatCirclePoint(m_database, contour.XY(first));
    double length = 0;
    for (size_t i = first + 1; i <= last; i++)
    {
        const TGreatCirclePoint next = GreatCirclePoint(m_database, contour.XY(i));
        length += GreatCircleStep(previous, next);
        previous = next;
    }
    m_last = previous;
    m_lastRoad = road;
    m_lastPoint = last;
    return length;
}

} // namespace Galdrimon
