/*
 * Builds geometries from rectangles, paths and map objects, and turns them back into integer
 * outlines. Points are held as doubles with their kinds; the coordinate type is only a label here,
 * and no constructor or conversion in this code changes coordinates because of it.
 */
#include "mapdata/Geometry.h"

#include "geometry/Outline.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

TGeometry::TGeometry(const TRectFP& rect, TCoordType coordType) : m_contours(1), m_coordType(coordType), m_closed(true)
{
    m_contours[0] = {{rect.minX, rect.minY, KOnCurvePoint},
                     {rect.minX, rect.maxY, KOnCurvePoint},
                     {rect.maxX, rect.maxY, KOnCurvePoint},
                     {rect.maxX, rect.minY, KOnCurvePoint}};
}

TGeometry::TGeometry(const MPath& path, TCoordType coordType, bool closed) :
    m_contours(1), m_coordType(coordType), m_closed(closed)
{
    const size_t count = path.ContourCount();
    for (size_t i = 0; i < count; i++)
    {
        const TContour contour = path.ContourAt(i);
        const size_t n = contour.PointCount();
        if (n == 0)
            continue;
        // The vector starts with one empty contour, which the first non-empty source contour
        // fills. Path contours of 4, 0 and 3 points give two contours, and a path without points
        // leaves the single empty one.
        if (!m_contours.back().empty())
            m_contours.emplace_back();
        TGeometryContour& target = m_contours.back();
        target.reserve(n);
        for (size_t k = 0; k < n; k++)
        {
            const TOutlinePoint p = contour.PointAt(k);
            target.push_back({double(p.x), double(p.y), p.type});
        }
    }
}

TGeometry::TGeometry(const CMapObject& object) :
    TGeometry(object, KCoordTypeMap, object.Type() == KMapObjectPolygon || object.Type() == KMapObjectArray)
{
}

COutline TGeometry::ToOutline() const
{
    // Every coordinate in this range rounds to a 32-bit integer; a NaN fails the test too.
    constexpr double KLow = -2147483648.0;
    constexpr double KHigh = 2147483647.0;
    COutline outline;
    outline.Contours().reserve(m_contours.size());
    for (const TGeometryContour& source : m_contours)
    {
        CContour& contour = outline.AppendContour();
        contour.SetClosed(m_closed);
        contour.Reserve(source.size());
        for (const TGeometryPoint& p : source)
        {
            // The range is tested before rounding, so 2147483647.4 throws although it would round
            // to a value that fits.
            if (!(p.x >= KLow && p.x <= KHigh && p.y >= KLow && p.y <= KHigh))
                throw TResult(KErrorOverflow);
            contour.Points().push_back(TOutlinePoint(int32_t(RoundHalfAway(p.x)), int32_t(RoundHalfAway(p.y)), p.type));
        }
    }
    return outline;
}

// The pointers lead into the contour's own storage, so adding or removing points can invalidate
// them. An empty contour keeps null pointers and count 0; the index is not checked.
TWritableCoordSet TGeometry::CoordSet(size_t index)
{
    TGeometryContour& contour = m_contours[index];
    TWritableCoordSet set;
    set.count = contour.size();
    if (set.count)
    {
        set.x = &contour[0].x;
        set.y = &contour[0].y;
    }
    return set;
}

// The number of contours says nothing here, as a default geometry already has one without points.
bool TGeometry::IsEmpty() const
{
    for (const TGeometryContour& contour : m_contours)
        if (!contour.empty())
            return false;
    return true;
}

} // namespace Galdrimon
