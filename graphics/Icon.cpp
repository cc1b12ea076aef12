/*
 * Places icons along a path, each turned to the direction of its segment. DrawIconsAlongPath
 * converts pixel spacing and bounds to 1/64 pixel, then feeds the clipped path to a
 * TIconTraverser. The traverser walks each segment, calls the icon's DrawTransformed at every due
 * position and carries the remaining distance into the next segment. The first non-zero result
 * stops further placing and is returned.
 */
#include "graphics/Icon.h"

#include "geometry/ClipRegion.h"
#include "geometry/Path.h"
#include "graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

double CIcon::Radius() const
{
    const TRect b = Bounds();
    int64_t m = 0;
    for (int64_t v : {int64_t(b.minX), int64_t(b.minY), int64_t(b.maxX), int64_t(b.maxY)})
        m = std::max<int64_t>(m, v < 0 ? -v : v);
    // The factor 1.42 lies just above the square root of 2, so the rounded-up result also covers a
    // corner at (m, m): m = 10 gives 1519 / 100 = 15, against a true distance of about 14.14.
    return double((m * 142 + 99) / 100);
}

TIconTraverser::TIconTraverser(CIcon& icon, const TIconDrawParam& param, double interval, double start,
                               bool reverse, const TRectFP& clip) :
    m_icon(icon), m_param(param), m_interval(interval), m_distance(start), m_reverse(reverse), m_clip(clip)
{
    // A quarter of a pixel is well below what an icon's placement can show.
    SetTolerance(16);
}

void TIconTraverser::MoveTo(const TPointFP& point)
{
    // Only the position changes here; m_distance is kept, so the spacing runs on into the next
    // contour.
    m_previous = point;
}

void TIconTraverser::LineTo(const TPointFP& p)
{
    if (m_result != 0)
        return;
    const TPointFP q = m_previous;
    const double dx = p.x - q.x, dy = p.y - q.y;
    const double h = std::hypot(dx, dy);
    double angle = 0;
    if (h > 0)
        angle = m_reverse ? std::atan2(-dy, -dx) : std::atan2(dy, dx);
    double& l = m_distance;
    // Here l is the distance from the segment's measuring end to the next icon. Without an
    // interval the body runs once whatever l is, even on a segment of zero length.
    while (l < h || m_interval <= 0)
    {
        const double f = h > 0 ? l / h : 0;
        const TPointFP position = m_reverse ? TPointFP(p.x - dx * f, p.y - dy * f) : TPointFP(q.x + dx * f, q.y + dy * f);
        // A position outside the clip is skipped without an error, yet l still advances, so the
        // icons after it keep their places.
        if (position.x >= m_clip.minX && position.x <= m_clip.maxX && position.y >= m_clip.minY &&
            position.y <= m_clip.maxY)
        {
            TTransform transform;
            transform.Rotate(angle);
            transform.Translate(position.x, position.y);
            const int32_t result = m_icon.DrawTransformed(m_param, transform);
            if (result != 0)
            {
                m_result = result;
                return;
            }
        }
        if (m_interval <= 0)
            break;
        l += m_interval;
    }
    // With interval 640 and start 320, a segment of length 1000 gets icons at 320 and 960; l is
    // then 1600, and 600 is left for the next segment.
    l -= h;
    m_previous = p;
}

int32_t DrawIconsAlongPath(CIcon& icon, CGraphicsContext& context, CLabelGraphicsContext* labelContext,
                           const MPath& path, bool reverse, uint32_t flags, double spacing)
{
    TIconDrawParam param;
    param.context = &context;
    param.labelContext = labelContext;
    param.clip = context.Bounds();
    param.test = (flags & 2) != 0;
    param.unclipped = (flags & 4) != 0 && !(flags & 2);

    double c = -64 * icon.LeftEdge();
    if (c < 0)
        c = 0;
    else if (reverse)
        c = -c;
    // Half the spacing in 1/64 pixel is spacing * 32. For spacing 20 and a left edge of -5, c is
    // 320 and the start 960, or 320 when reversed.
    const double start = spacing > 0 ? spacing * 32 + c : c;

    const TRect bounds = context.Bounds();
    const double radius = icon.Radius();
    // Grown by the radius because an icon anchored just outside the bounds can still reach into
    // them.
    const TRectFP clip{(bounds.minX - radius) * 64, (bounds.minY - radius) * 64, (bounds.maxX + radius) * 64,
                       (bounds.maxY + radius) * 64};
    TIconTraverser traverser(icon, param, spacing * 64, start, reverse, clip);
    // Multiplied in 64 bits and clamped, since bounds of 33554432 pixels or more would overflow 32
    // bits.
    const TRect pathClip(int32_t(std::clamp<int64_t>(int64_t(bounds.minX) * 64, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(int64_t(bounds.minY) * 64, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(int64_t(bounds.maxX) * 64, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(int64_t(bounds.maxY) * 64, INT32_MIN, INT32_MAX)));
    const TClipRegion region(pathClip);
    if (spacing > 0)
        traverser.TraversePathClipped(path, &region);
    else if (path.ContourCount() > 0)
    {
        const TContour first = path.ContourAt(0);
        if (first.PointCount() >= 2)
        {
            // The traverser without an interval places one icon per segment, so it gets just the
            // first segment, as an open contour. A first contour with fewer than two points draws
            // nothing and gives 0.
            const TPoint segment[2] = {TPoint(first.PointAt(0)), TPoint(first.PointAt(1))};
            traverser.TraverseContourClipped(TContour(segment, 2, false), &region);
        }
    }
    return traverser.Result();
}

} // namespace Galdrimon
