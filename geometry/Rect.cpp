#include "geometry/Rect.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// Limits a double to the 32-bit range before rounding it.
int32_t ClampAndRound(double value)
{
    if (value < -2147483648.0)
        return INT32_MIN;
    return RoundToInt32(std::min(value, 2147483647.0));
}

} // namespace

TRect::TRect(const TRectFP& rect) :
    minX(ClampAndRound(rect.minX)), minY(ClampAndRound(rect.minY)), maxX(ClampAndRound(rect.maxX)), maxY(ClampAndRound(rect.maxY))
{
}

TRect TRectFP::Rounded() const
{
    return TRect(RoundToInt32(minX), RoundToInt32(minY), RoundToInt32(maxX), RoundToInt32(maxY));
}

void TRect::Combine(const TRect& other)
{
    if (other.IsEmpty())
        return;
    if (IsEmpty())
    {
        *this = other;
        return;
    }
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
}

void TRect::Combine(const TPoint& point)
{
    minX = std::min(minX, point.x);
    minY = std::min(minY, point.y);
    maxX = std::max(maxX, point.x);
    maxY = std::max(maxY, point.y);
}

void TRect::Intersection(const TRect& other)
{
    minX = std::max(minX, other.minX);
    minY = std::max(minY, other.minY);
    maxX = std::min(maxX, other.maxX);
    maxY = std::min(maxY, other.maxY);
}

bool TRect::ClipLine(const TPoint& a, const TPoint& b, TPoint* clippedA, TPoint* clippedB) const
{
    const TRectFP rect(*this);
    if (!clippedA || !clippedB)
        return rect.ClipLine(a, b);
    TPointFP ca, cb;
    if (!rect.ClipLine(a, b, &ca, &cb))
        return false;
    *clippedA = ca.Rounded();
    *clippedB = cb.Rounded();
    return true;
}

bool TRectFP::ClipLine(const TPointFP& a, const TPointFP& b, TPointFP* clippedA, TPointFP* clippedB) const
{
    if (maxX <= minX || minY >= maxY)
        return false;
    double t0 = 0;
    double t1 = 1;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;

    // One edge: p is the change of the segment across the edge's axis measured outwards,
    // q the distance of the start inside the edge (negative when outside).
    auto clipEdge = [&](double p, double q, double qEnd) {
        if (q < 0 && qEnd < 0)
            return false; // both ends strictly outside
        if (p == 0)
            return q >= 0; // parallel: keep unless the start is outside
        const double t = q / p;
        if (p < 0)
        {
            // Entering the half-plane.
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        }
        else
        {
            // Leaving the half-plane.
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
        return true;
    };

    if (!clipEdge(-dx, a.x - minX, b.x - minX) || !clipEdge(dx, maxX - a.x, maxX - b.x) ||
        !clipEdge(-dy, a.y - minY, b.y - minY) || !clipEdge(dy, maxY - a.y, maxY - b.y))
        return false;

    if (clippedA && clippedB)
    {
        *clippedA = t0 > 0 ? a + t0 * (b - a) : a;
        *clippedB = t1 < 1 ? a + t1 * (b - a) : b;
    }
    return true;
}

} // namespace Galdrimon
