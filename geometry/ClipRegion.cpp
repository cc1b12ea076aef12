/*
 * Builds clip regions from rectangles or paths and tells whether a path reaches beyond one. Both
 * constructors leave a rectangle and an outline that agree, and the test then needs only the
 * rectangle.
 */
#include "geometry/ClipRegion.h"

#include <utility>

namespace Galdrimon
{

TClipRegion::TClipRegion(const TRect& rect) : m_rect(rect)
{
    // Ordered before the outline is made from it; ClipKind also relies on min <= max.
    if (m_rect.minX > m_rect.maxX)
        std::swap(m_rect.minX, m_rect.maxX);
    if (m_rect.minY > m_rect.maxY)
        std::swap(m_rect.minY, m_rect.maxY);
    m_outline.SetToRect(m_rect);
}

TClipRegion::TClipRegion(const MPath& path)
{
    // IsRectangle fills m_rect here; for other paths Bounds sets it below.
    if (path.ContourCount() == 1 && path.ContourAt(0).IsRectangle(&m_rect))
    {
        m_outline.SetToRect(m_rect);
        return;
    }
    m_outline.Assign(path);
    m_rect = path.Bounds();
    m_rectangular = false;
}

int32_t MPath::ClipKind(const TClipRegion& region) const
{
    return ClipKind(region.Rect());
}

// Returns 0 when no point is outside, 1 when one is and no off-curve point was found, 2 when there
// are both. Points on the edge count as inside.
int32_t MPath::ClipKind(const TRect& r) const
{
    const size_t contours = ContourCount();
    if (r.IsUnbounded() || contours == 0)
        return 0;
    auto outside = [&r](const TPoint& p) { return p.x < r.minX || p.x > r.maxX || p.y < r.minY || p.y > r.maxY; };
    if (!SupportsCurves())
    {
        for (size_t c = 0; c < contours; c++)
        {
            const TContour view = ContourAt(c);
            for (size_t i = 0, n = view.PointCount(); i < n; i++)
                if (outside(view.XY(i)))
                    return 1;
        }
        return 0;
    }
    bool offCurve = false, anyOutside = false;
    for (size_t c = 0; c < contours; c++)
    {
        const TContour view = ContourAt(c);
        const TOutlinePoint* points = view.OutlinePoints();
        for (size_t i = 0, n = view.PointCount(); i < n; i++)
        {
            if (points && points[i].type != KOnCurvePoint)
                offCurve = true;
            if (!anyOutside && outside(view.XY(i)))
                anyOutside = true;
            // The two findings may come from different points or contours. Nothing exceeds 2, so
            // the search can stop.
            if (offCurve && anyOutside)
                return 2;
        }
    }
    return anyOutside ? 1 : 0;
}

bool MPath::NeedsClipping(const TClipRegion& region) const
{
    return ClipKind(region) != 0;
}

} // namespace Galdrimon
