/*
 * Computes point-to-segment and segment-to-segment distances, crossings of two lines, and points
 * placed along a segment or a tangent. A crossing is found as one parameter per line, 0 at its
 * first point and 1 at its second, and PositionCode turns each parameter into a code to branch on.
 * SquaredDistanceBetweenSegments and SegmentExceedsDistance rely on SquaredDistanceToSegment to
 * clamp to the ends. Lines count as parallel when the denominator is exactly zero, with no
 * tolerance.
 */
#include "geometry/Segment.h"

#include <algorithm>

namespace Galdrimon
{

double TSegment::Length() const
{
    // A negative m_length means not computed yet, so a zero length is cached too. The write
    // happens inside a const method, so two threads must not make the first call on one segment at
    // the same time.
    if (m_length < 0)
        m_length = VectorLength(m_end - m_start);
    return m_length;
}

TPointFP TSegment::PointAtDistance(double distance) const
{
    // Guards the division by Length(), which is zero when the ends coincide.
    if (m_start == m_end)
        return TPointFP(m_start.x + distance, m_start.y);
    return m_start + (distance / Length()) * (m_end - m_start);
}

double SquaredDistanceToSegment(const TPointFP& start, const TPointFP& end, const TPointFP& point, TPointFP* nearest)
{
    const TPointFP d = end - start;
    // Also catches start == end: d is then zero, the dot product is 0, and the function returns
    // before d2 can be a zero divisor.
    if (Dot(point - start, d) <= 0)
    {
        if (nearest)
            *nearest = start;
        return Dot(point - start, point - start);
    }
    const double along = Dot(end - point, d);
    if (along <= 0)
    {
        if (nearest)
            *nearest = end;
        return Dot(point - end, point - end);
    }
    // The point projects strictly between the ends here. For start (0,0), end (10,0) and point
    // (4,3), along is 60 and d2 is 100, so the nearest point is (10 - 0.6 * 10, 0) = (4,0) and the
    // result is 45 - 3600 / 100 = 9.
    const double d2 = Dot(d, d);
    if (nearest)
        *nearest = end - (along / d2) * d;
    // Rounding can take the difference a hair below zero.
    return std::max(0.0, Dot(point - end, point - end) - along * along / d2);
}

double SquaredDistanceToLine(const TPointFP& a, const TPointFP& b, const TPointFP& point)
{
    const TPointFP d = b - a;
    const double cross = Cross(d, point - a);
    return cross * cross / Dot(d, d);
}

namespace
{

int32_t PositionCode(double t)
{
    if (t < 0)
        return KSegmentPositionBeforeStart;
    if (t > 1)
        return KSegmentPositionBeyondEnd;
    return KSegmentPositionWithin;
}

} // namespace

double SquaredDistanceBetweenSegments(const TPointFP& p0, const TPointFP& p1, const TPointFP& q0, const TPointFP& q1,
                                      TPointFP* nearestP, TPointFP* nearestQ, uint64_t* codes)
{
    // Also zero when either segment has no length, so such input takes the parallel branch, where
    // SquaredDistanceToSegment copes with coinciding ends.
    const double denominator = (q1.y - q0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (q1.x - q0.x);
    int32_t codeT = KSegmentPositionParallel;
    int32_t codeU = KSegmentPositionParallel;
    double t = 0;
    if (denominator != 0)
    {
        t = ((p0.y - q0.y) * (q1.x - q0.x) - (p0.x - q0.x) * (q1.y - q0.y)) / denominator;
        const double u = ((p0.y - q0.y) * (p1.x - p0.x) - (p0.x - q0.x) * (p1.y - p0.y)) / denominator;
        codeT = PositionCode(t);
        codeU = PositionCode(u);
    }
    // Each code is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
    // crossing within both segments gives 0x200000002.
    if (codes)
        *codes = uint64_t(uint32_t(codeT)) | uint64_t(uint32_t(codeU)) << 32;

    TPointFP np, nq;
    double result;
    if (codeT == KSegmentPositionWithin && codeU == KSegmentPositionWithin)
    {
        np = nq = p0 + t * (p1 - p0);
        result = 0;
    }
    else if (codeT == KSegmentPositionWithin)
    {
        // The crossing lies on p but outside q. Moving along q away from the crossing cannot bring
        // it closer to p, so the q end nearer to the crossing is the one to measure.
        nq = codeU == KSegmentPositionBeforeStart ? q0 : q1;
        result = SquaredDistanceToSegment(p0, p1, nq, &np);
    }
    else if (codeU == KSegmentPositionWithin)
    {
        np = codeT == KSegmentPositionBeforeStart ? p0 : p1;
        result = SquaredDistanceToSegment(q0, q1, np, &nq);
    }
    else if (codeT != KSegmentPositionParallel)
    {
        np = codeT == KSegmentPositionBeforeStart ? p0 : p1;
        nq = codeU == KSegmentPositionBeforeStart ? q0 : q1;
        result = Dot(np - nq, np - nq);
    }
    else
    {
        // Parallel: the four end-to-segment distances; a later one wins only when strictly
        // smaller.
        TPointFP n;
        nq = q0;
        result = SquaredDistanceToSegment(p0, p1, q0, &np);
        double d = SquaredDistanceToSegment(p0, p1, q1, &n);
        if (d < result)
        {
            result = d;
            np = n;
            nq = q1;
        }
        d = SquaredDistanceToSegment(q0, q1, p0, &n);
        if (d < result)
        {
            result = d;
            np = p0;
            nq = n;
        }
        d = SquaredDistanceToSegment(q0, q1, p1, &n);
        if (d < result)
        {
            result = d;
            np = p1;
            nq = n;
        }
    }
    if (nearestP)
        *nearestP = np;
    if (nearestQ)
        *nearestQ = nq;
    return result;
}

namespace
{

// The shared part of both SegmentIntersection overloads: false for parallel lines, else the
// parameter t along a and the two codes.
bool LineParameters(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1, double& t,
                    int32_t* codeA, int32_t* codeB)
{
    const double dx1 = ax1 - ax0;
    const double dy1 = ay1 - ay0;
    const double dx2 = bx1 - bx0;
    const double dy2 = by1 - by0;
    const double denominator = dy2 * dx1 - dy1 * dx2;
    // t stays unset on this path, so a caller must not read it after false.
    if (denominator == 0)
    {
        if (codeA)
            *codeA = KSegmentPositionParallel;
        if (codeB)
            *codeB = KSegmentPositionParallel;
        return false;
    }
    t = ((ay0 - by0) * dx2 - (ax0 - bx0) * dy2) / denominator;
    const double u = ((ay0 - by0) * dx1 - (ax0 - bx0) * dy1) / denominator;
    if (codeA)
        *codeA = PositionCode(t);
    if (codeB)
        *codeB = PositionCode(u);
    return true;
}

} // namespace

TResult SegmentIntersection(const TPoint& a0, const TPoint& a1, const TPoint& b0, const TPoint& b1, TPoint& point,
                            int32_t* codeA, int32_t* codeB)
{
    double t;
    if (!LineParameters(a0.x, a0.y, a1.x, a1.y, b0.x, b0.y, b1.x, b1.y, t, codeA, codeB))
    {
        point = a0;
        return KErrorParallelLines;
    }
    const double dx1 = double(a1.x) - a0.x;
    const double dy1 = double(a1.y) - a0.y;
    // The offset from a0 is rounded before a0 is added: with a0.x = -3 and t * dx1 = 2.5 the
    // offset becomes 3 and x is 0.
    point = TPoint(RoundToInt32(a0.x + RoundHalfAway(t * dx1)), RoundToInt32(a0.y + RoundHalfAway(t * dy1)));
    return KErrorNone;
}

TResult SegmentIntersection(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1,
                            double& x, double& y, int32_t* codeA, int32_t* codeB)
{
    double t;
    if (!LineParameters(ax0, ay0, ax1, ay1, bx0, by0, bx1, by1, t, codeA, codeB))
    {
        x = ax1;
        y = ay1;
        return KErrorParallelLines;
    }
    x = ax0 + t * (ax1 - ax0);
    y = ay0 + t * (ay1 - ay0);
    return KErrorNone;
}

void PointAlongSegment(double x0, double y0, double x1, double y1, double distance, double& x, double& y)
{
    const TPointFP p = TSegment(TPointFP(x0, y0), TPointFP(x1, y1)).PointAtDistance(distance);
    x = p.x;
    y = p.y;
}

namespace
{

TPointFP UnitVector(const TPointFP& v)
{
    const double length = VectorLength(v);
    return length == 0 ? TPointFP(1, 0) : TPointFP(v.x / length, v.y / length);
}

} // namespace

TPointFP TangentPoint(const TPointFP& prev, const TPointFP& cur, const TPointFP& next)
{
    // Straight on, the unit vectors agree and the point lies 1024 from cur; at a full reversal
    // they cancel and it is cur itself. For (0,0), (10,0), (10,10) they add up to (1,1), giving
    // (522,512).
    return cur + 512.0 * (UnitVector(cur - prev) + UnitVector(next - cur));
}

TPoint TangentPoint(const TPoint& prev, const TPoint& cur, const TPoint& next)
{
    return TangentPoint(TPointFP(prev), TPointFP(cur), TPointFP(next)).Rounded();
}

bool PointInSegmentBounds(const TPoint& p0, const TPoint& p1, const TPoint& point)
{
    return point.x >= std::min(p0.x, p1.x) && point.x <= std::max(p0.x, p1.x) && point.y >= std::min(p0.y, p1.y) &&
           point.y <= std::max(p0.y, p1.y);
}

bool SegmentExceedsDistance(const TPointFP& start, const TPointFP& end, const TPointFP& point, double distance)
{
    // Comparing the root rather than squaring distance keeps the sign of distance: a negative one
    // is exceeded even by a point on the segment. A point exactly at the distance does not exceed
    // it.
    return std::sqrt(SquaredDistanceToSegment(start, end, point)) > distance;
}

bool SegmentExceedsDistance(const TPointFP& start, const TPointFP& end, const TPointFP& point1, const TPointFP& point2,
                            double distance)
{
    return SegmentExceedsDistance(start, end, point1, distance) || SegmentExceedsDistance(start, end, point2, distance);
}

} // namespace Galdrimon
