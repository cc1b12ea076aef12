/*
 * Copies other contours into owning ones and appends points, leaving out those that would add a
 * zero-length line.
 */
#include "geometry/Contour.h"

namespace Galdrimon
{

CContour::CContour(const MContour& contour)
{
    m_closed = contour.IsClosed();
    AppendContour(contour.ContourAt(0));
}

void CContour::AppendPoint(const TOutlinePoint& point)
{
    if (!m_points.empty())
    {
        const TOutlinePoint& last = m_points.back();
        // Control points are kept even when repeated, because the curve they belong to needs its
        // full count.
        if (point.IsOnCurve() && last.IsOnCurve() && point.x == last.x && point.y == last.y)
            return;
    }
    m_points.push_back(point);
}

void COnCurveContour::AppendPoint(const TOutlinePoint& point)
{
    if (!m_points.empty() && m_points.back().x == point.x && m_points.back().y == point.y)
        return;
    m_points.emplace_back(point.x, point.y);
}

} // namespace Galdrimon
