// MPath::MeetsRect: whether a path meets a rectangle, in one pass over its points.
#include "geometry/Path.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Galdrimon
{

// The answer of COutline(rect).Intersects(path, &rect): the bounds of the path meet the
// rectangle and some contour does (IntersectsRect). Mostly one pass over the points instead
// of three (bounds, points and segments against the rectangle, the polygon test of its
// corner). A point strictly inside the rectangle settles it at once (the path's bounds hold
// that point, and so does the half-open rectangle each contour is tested against).
// Otherwise the pass gives the path's bounds, which must meet the rectangle, and tells for
// each contour whether any of its points lies in the half-open rectangle or any of its
// segments is not wholly beyond one side of it: only such a contour needs the full test;
// any other meets the rectangle only when it is closed and holds the rectangle's corner.
bool MPath::MeetsRect(const TRect& rect) const
{
    constexpr size_t KMostContours = 64;
    const size_t contours = ContourCount();
    if (contours == 0 || rect.IsEmpty())
        return false;
    if (contours > KMostContours)
    {
        if (!rect.Intersects(Bounds()))
            return false;
        for (size_t i = 0; i < contours; i++)
            if (ContourAt(i).IntersectsRect(rect))
                return true;
        return false;
    }
    bool candidate[KMostContours];
    const auto beyond = [&rect](const TPoint& a, const TPoint& b) {
        return (a.x < rect.minX && b.x < rect.minX) || (a.x > rect.maxX && b.x > rect.maxX) ||
               (a.y < rect.minY && b.y < rect.minY) || (a.y > rect.maxY && b.y > rect.maxY);
    };
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    // Over the points of one contour (plain or outline points, read straight from the
    // storage): true when one lies strictly inside; near tells whether the contour needs the
    // full test.
    const auto scan = [&](const auto* points, size_t n, bool& near) {
        TPoint previous;
        for (size_t j = 0; j < n; j++)
        {
            const TPoint p = points[j];
            if (rect.minX < p.x && p.x < rect.maxX && rect.minY < p.y && p.y < rect.maxY)
                return true;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
            if (!near && ((rect.minX <= p.x && p.x < rect.maxX && rect.minY <= p.y && p.y < rect.maxY) ||
                          (j > 0 && !beyond(previous, p))))
                near = true;
            previous = p;
        }
        return false;
    };
    for (size_t i = 0; i < contours; i++)
    {
        const TContour contour = ContourAt(i);
        const size_t n = contour.PointCount();
        bool near = false;
        if (contour.HasTypes() ? scan(contour.OutlinePoints(), n, near) : scan(contour.Points(), n, near))
            return true;
        if (!near && n >= 2 && contour.IsClosed() && !beyond(contour.XY(n - 1), contour.XY(0)))
            near = true;
        candidate[i] = near;
    }
    if (!rect.Intersects(TRect(minX, minY, maxX, maxY)))
        return false;
    for (size_t i = 0; i < contours; i++)
    {
        const TContour contour = ContourAt(i);
        if (candidate[i] ? contour.IntersectsRect(rect)
                         : contour.IsClosed() && contour.PointCount() >= 2 && contour.Contains(rect.minX, rect.minY))
            return true;
    }
    return false;
}

} // namespace Galdrimon
