// The geometric parts of a polygon's central path: the principal axis in integer arithmetic
// and the longest interior chord along a line.
#include "geometry/ContourClip.h"
#include "geometry/Outline.h"
#include "geometry/Path.h"
#include "geometry/Segment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Galdrimon
{

namespace
{

// 32-bit arithmetic that wraps instead of overflowing.
int32_t Wrap(int64_t value)
{
    return int32_t(uint32_t(uint64_t(value)));
}

TPoint Midpoint(const TPoint& a, const TPoint& b)
{
    return TPoint(int32_t(a.x + (int64_t(b.x) - a.x) / 2), int32_t(a.y + (int64_t(b.y) - a.y) / 2));
}

TPoint ShiftRight(const TPoint& p, int k)
{
    return TPoint(p.x >> k, p.y >> k);
}

// Collects the crossings of a contour's edges with the line through two points.
class TLineCrossings
{
public:
    struct TEntry
    {
        TPoint crossing;
        TPoint edgeStart;
    };

    TLineCrossings(const TPoint& a, const TPoint& b) : m_a(a), m_b(b) {}

    // Feeds the on-curve points of a contour; a closed contour gets its closing edge.
    void AddContour(const TContour& contour)
    {
        bool first = true;
        TPoint start;
        for (size_t i = 0; i < contour.PointCount(); ++i)
        {
            const TOutlinePoint p = contour.PointAt(i);
            if (!p.IsOnCurve())
                continue;
            if (first)
            {
                m_previous = p;
                start = p;
                first = false;
            }
            else
                AddPoint(p);
        }
        if (!first && contour.IsClosed())
            AddPoint(start);
    }

    void AddPoint(const TPoint& p)
    {
        TPoint crossing;
        if (!SegmentIntersection(m_a, m_b, m_previous, p, crossing) && PointInSegmentBounds(m_previous, p, crossing))
        {
            if (m_entries.empty() || !(m_entries.back().crossing == crossing))
                m_entries.push_back({crossing, m_previous});
        }
        m_previous = p;
    }

    std::vector<TEntry>& Entries() { return m_entries; }

private:
    TPoint m_a;
    TPoint m_b;
    TPoint m_previous;
    std::vector<TEntry> m_entries;
};

} // namespace

TPoint MContour::PrincipalAxisDirection(const TPoint& centre) const
{
    const size_t n = PointCount();
    if (n == 0)
        return TPoint(0, 1);
    std::vector<TPoint> r(n);
    int64_t f = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const TOutlinePoint p = PointAt(i);
        r[i] = TPoint(Wrap(int64_t(p.x) - centre.x), Wrap(int64_t(p.y) - centre.y));
        f = std::max({f, std::abs(int64_t(r[i].x)), std::abs(int64_t(r[i].y))});
    }
    // Shift the coordinates down until the moments fit in 32 bits.
    int k = 0;
    const double rootN = std::floor(std::sqrt(double(n))) + 1;
    while (rootN * double(f) * double(f) > 46340 && k < 31)
    {
        ++k;
        f >>= 1;
    }
    int32_t sxx = 0, syy = 0, sxy = 0;
    TPoint m1 = Midpoint(r[n - 1], r[0]);
    for (size_t i = 0; i < n; ++i)
    {
        const TPoint m2 = Midpoint(r[i], r[(i + 1) % n]);
        const TPoint p = ShiftRight(r[i], k), a = ShiftRight(m1, k), b = ShiftRight(m2, k);
        const int32_t w = Wrap(int64_t(p.y) * (a.x - b.x) - int64_t(p.x) * (a.y - b.y));
        syy = Wrap(int64_t(syy) + int64_t(w) * Wrap(int64_t(p.y) * p.y));
        sxx = Wrap(int64_t(sxx) + int64_t(w) * Wrap(int64_t(p.x) * p.x));
        sxy = Wrap(int64_t(sxy) - int64_t(w) * Wrap(int64_t(p.x) * p.y));
        m1 = m2;
    }
    auto outside = [](int32_t v, int32_t limit) { return v < -limit || v > limit; };
    while (outside(sxx, 16383) || outside(syy, 16383) || outside(sxy, 16383))
    {
        sxx >>= 1;
        syy >>= 1;
        sxy >>= 1;
    }
    const int64_t d = int64_t(sxx - syy);
    const int32_t lambda = int32_t((int64_t(syy) + sxx - int64_t(std::sqrt(double(d * d + 4 * int64_t(sxy) * sxy)))) / 2);
    TPoint direction(sxx - lambda - sxy, syy - lambda - sxy);
    if (direction.x == 0 && direction.y == 0)
        return TPoint(0, 1);
    while (outside(direction.x, 2047) || outside(direction.y, 2047))
    {
        direction.x /= 2;
        direction.y /= 2;
    }
    return direction;
}

void MContour::LongestInteriorChord(const TPoint& a, const TPoint& b, const TRect* clip, TPoint& end1,
                                    TPoint& end2) const
{
    TLineCrossings crossings(a, b);
    if (clip && !IsInsideRect(*clip))
    {
        const COutline cut = ClipContourToRect(*this, *clip);
        for (size_t i = 0; i < cut.ContourCount(); ++i)
            crossings.AddContour(cut.ContourAt(i));
    }
    else
        crossings.AddContour(ContourAt(0));

    std::vector<TLineCrossings::TEntry>& entries = crossings.Entries();
    std::sort(entries.begin(), entries.end(), [](const auto& p, const auto& q) {
        return p.crossing.x != q.crossing.x ? p.crossing.x < q.crossing.x : p.crossing.y < q.crossing.y;
    });
    end1 = end2 = a;
    if (entries.size() < 2)
        return;

    // The side of the line on which each crossed edge starts (0: on the line).
    const double angle = std::atan2(-(double(b.y) - a.y), double(b.x) - a.x);
    const double s = std::sin(angle), c = std::cos(angle);
    std::vector<int> side(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const double dx = double(entries[i].edgeStart.x) - a.x, dy = double(entries[i].edgeStart.y) - a.y;
        const double y = std::round(s * dx + c * dy);
        side[i] = y > 0 ? 1 : y < 0 ? -1 : 0;
    }

    // Walk along the line: an edge starting on the other side than the one before it
    // enters or leaves the contour; the longest stretch from an entry to the next exit wins
    // (later ones on ties).
    size_t start = 0;
    bool inside = side[0] != 0;
    int current = side[0];
    double best = -1;
    const size_t n = entries.size();
    for (size_t i = 1; i < n; ++i)
    {
        const bool last = i + 1 == n;
        if (side[i] == 0 && !last)
            continue;
        if (side[i] == current)
        {
            if (!inside)
                start = i;
            if (!last)
                continue;
        }
        current = side[i];
        const bool wasInside = inside;
        inside = !inside;
        if (!wasInside)
        {
            start = i;
            if (!last)
                continue;
        }
        const TPoint& p = entries[start].crossing;
        const TPoint& q = entries[i].crossing;
        const double length = std::hypot(double(q.x) - p.x, double(q.y) - p.y);
        if (length >= best)
        {
            best = length;
            end1 = p;
            end2 = q;
        }
    }
}

} // namespace Galdrimon
