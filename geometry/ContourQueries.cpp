// The single-contour queries and derived contours of MContour.
#include "geometry/ContourQueries.h"

#include "geometry/Contour.h"
#include "geometry/ContourFP.h"
#include "geometry/ContourSegmentIterator.h"
#include "geometry/Segment.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Galdrimon
{

namespace
{

// Even-odd containment over n points read by `at`; the polygon is closed by the edge from
// the last point to the first.
template <class TAt>
bool EvenOddContains(size_t n, TAt at, double x, double y)
{
    if (n < 3)
        return false;
    // Each crossing flips the answer, so a place that the contour goes round twice counts as
    // outside. Starting from the last point makes the closing edge the first one tested.
    bool inside = false;
    TPointFP p = at(n - 1);
    for (size_t i = 0; i < n; ++i)
    {
        const TPointFP q = at(i);
        if (EdgeCrossesRay(p, q, x, y))
            inside = !inside;
        p = q;
    }
    return inside;
}

// The number of segments: n - 1, plus the closing segment of a closed contour whose last
// point does not repeat its first.
size_t SegmentCount(const TContour& c)
{
    const size_t n = c.PointCount();
    if (n < 2)
        return 0;
    // A closed square stored as 4 points has 4 segments, and so has one of 5 points whose last
    // repeats the first; an open line of 4 points has 3.
    return c.IsClosed() && c.PointAt(n - 1) != c.PointAt(0) ? n : n - 1;
}

double SegmentLength(const TContour& c, size_t k)
{
    const size_t n = c.PointCount();
    return VectorLength(c.PointFP((k + 1) % n) - c.PointFP(k));
}

bool InHalfOpenRect(double x, double y, double minX, double minY, double maxX, double maxY)
{
    return minX <= x && x < maxX && minY <= y && y < maxY;
}

} // namespace

bool MContour::IsAnticlockwise() const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (n < 3)
        return false;
    // The leftmost point, with the least y on ties, is a corner of the convex hull, so for a
    // contour that does not cross itself the turn there has the sense of the whole contour.
    size_t b = 0;
    TPoint best = c.XY(0);
    for (size_t i = 1; i < n; ++i)
    {
        const TPoint p = c.XY(i);
        if (p.x < best.x || (p.x == best.x && p.y < best.y))
        {
            best = p;
            b = i;
        }
    }
    size_t prev = b;
    // Repeats of the corner are skipped, as an edge of no length gives no turn. When all points
    // are equal the walk ends back at b, the product below is 0 and the answer is false.
    do
        prev = prev == 0 ? n - 1 : prev - 1;
    while (prev != b && c.XY(prev) == best);
    size_t next = b;
    do
        next = next + 1 == n ? 0 : next + 1;
    while (next != b && c.XY(next) == best);
    const TPointFP pb(best), pp = c.PointFP(prev), pn = c.PointFP(next);
    // For (0, 0), (10, 0), (0, 10) this is 100, so true. Points on one line give 0 and so false.
    return (pb.x - pp.x) * (pn.y - pp.y) - (pb.y - pp.y) * (pn.x - pp.x) > 0;
}

bool MContour::Contains(double x, double y) const
{
    const TContour c = ContourAt(0);
    // The closed flag plays no part: an open contour is tested as if it were closed.
    return EvenOddContains(c.PointCount(), [&c](size_t i) { return c.PointFP(i); }, x, y);
}

double MContour::DistanceToPoint(const TPointFP& point, TPointFP* nearest, double* distanceAlong, bool* leftSide,
                                 int32_t* segmentIndex, double* fractionalIndex, bool ignoreInside) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (leftSide)
        *leftSide = false;
    auto report = [&](const TPointFP& near, double along, int32_t segment, double fraction) {
        if (nearest)
            *nearest = near;
        if (distanceAlong)
            *distanceAlong = along;
        if (segmentIndex)
            *segmentIndex = segment;
        if (fractionalIndex)
            *fractionalIndex = fraction;
    };
    if (n == 0)
    {
        report(TPointFP(DBL_MAX, DBL_MAX), DBL_MAX, -1, 0);
        return DBL_MAX;
    }
    if (n == 1)
    {
        report(c.PointFP(0), 0, -1, 0);
        return VectorLength(point - c.PointFP(0));
    }
    // Inside a closed contour the point itself is the nearest one, with segment and index 0;
    // ignoreInside must be set to get the distance to the outline there.
    if (c.IsClosed() && n > 2 && !ignoreInside && c.Contains(point.x, point.y))
    {
        report(point, 0, 0, 0);
        return 0;
    }

    const size_t segments = SegmentCount(c);
    double best = 0;
    size_t bestSegment = 0;
    TPointFP bestNear;
    for (size_t k = 0; k < segments; ++k)
    {
        TPointFP near;
        const double d2 = SquaredDistanceToSegment(c.PointFP(k), c.PointFP((k + 1) % n), point, &near);
        // Squared distances are compared, and the root is taken once at the end. Of equally near
        // segments the first is kept.
        if (k == 0 || d2 < best)
        {
            best = d2;
            bestSegment = k;
            bestNear = near;
        }
    }

    const TPointFP a = c.PointFP(bestSegment);
    const TPointFP d = c.PointFP((bestSegment + 1) % n) - a;
    const double intoSegment = VectorLength(bestNear - a);
    const double segmentLength = VectorLength(d);
    double along = 0;
    if (distanceAlong)
    {
        for (size_t k = 0; k < bestSegment; ++k)
            along += SegmentLength(c, k);
        along += intoSegment;
    }
    // A nearest point 5 units into segment 2 of length 20 gives index 2.25, the form
    // PointAtFractionalIndex reads. A segment of no length gives its own number, which avoids a
    // division by 0.
    report(bestNear, along, int32_t(std::min<size_t>(bestSegment, INT32_MAX)),
           segmentLength == 0 ? double(bestSegment) : bestSegment + intoSegment / segmentLength);
    // This is the sign of the cross product of the segment with the way from its start to the
    // point. For a segment from (0, 0) to (10, 0) the point (3, 2) gives 20, so true; a point on
    // the line through the segment gives false.
    if (leftSide)
        *leftSide = (point.y - a.y) * d.x - (point.x - a.x) * d.y > 0;
    return std::sqrt(best);
}

TOutlinePoint MContour::PointAtFractionalIndex(double index) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (n == 0)
        return TOutlinePoint();
    // A closed contour reaches up to n along its closing segment, point n being point 0;
    // an open one stops at its last point. NaN counts as 0.
    const double last = c.IsClosed() ? double(n) : double(n - 1);
    if (!(index > 0))
        index = 0;
    else if (index > last)
        index = last;
    // With four points in a closed contour, 3.5 lies midway between point 3 and point 0, and 4
    // becomes point 0 itself.
    size_t i = size_t(index);
    const double fraction = index - double(i);
    if (i >= n)
        i = 0;
    // A whole index returns the stored point with its type; between points a new rounded point is
    // made.
    if (fraction == 0)
        return c.PointAt(i);
    const size_t next = i + 1 < n ? i + 1 : (c.IsClosed() ? 0 : n - 1);
    const TPointFP a = c.PointFP(i);
    return TOutlinePoint((a + fraction * (c.PointFP(next) - a)).Rounded());
}

TPointFP MContour::PointAtDistance(double distance, double offset, int32_t* segmentIndex) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (n == 0)
    {
        if (segmentIndex)
            *segmentIndex = -1;
        return TPointFP();
    }
    // No segment is looked at here, so the offset goes to y alone, as it would on a line along
    // growing x.
    if (n == 1 || distance <= 0)
    {
        if (segmentIndex)
            *segmentIndex = n == 1 ? -1 : 0;
        const TPointFP p = c.PointFP(0);
        return TPointFP(p.x, p.y + offset);
    }
    double walked = 0;
    size_t k = 0;
    double length = 0;
    // The walk stops at segment n - 2 at the latest, so the closing segment of a closed contour is
    // not walked.
    for (;; ++k)
    {
        length = SegmentLength(c, k);
        walked += length;
        if (walked >= distance || k + 2 == n)
            break;
    }
    if (segmentIndex)
        *segmentIndex = int32_t(std::min<size_t>(k, INT32_MAX));
    const TPointFP a = c.PointFP(k);
    const TPointFP b = c.PointFP(k + 1);
    const TPointFP d = b - a;
    // Beyond the end the point stays at the end.
    const double h = length == 0 ? 1 : std::max(0.0, (walked - distance) / length);
    // h is the part of the segment to go back from b. With segments of 10 and 20 and distance 15,
    // walked is 30, h is 0.75 and the point lies 5 into the second segment.
    TPointFP result = b - h * d;
    if (offset != 0)
    {
        const TPointFP left(-d.y, d.x);
        result = result + (length == 0 ? offset : offset / length) * left;
    }
    return result;
}

bool MContour::IntersectsRect(const TRect& rect) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (rect.IsEmpty())
        return false;
    // A segment with both ends beyond the same side of the rectangle cannot meet it: ClipLine
    // says no to it at once, so it is passed over without the clipping arithmetic.
    const auto meets = [&rect](const TPoint& a, const TPoint& b) {
        if ((a.x < rect.minX && b.x < rect.minX) || (a.x > rect.maxX && b.x > rect.maxX) ||
            (a.y < rect.minY && b.y < rect.minY) || (a.y > rect.maxY && b.y > rect.maxY))
            return false;
        return rect.ClipLine(a, b);
    };
    // A point inside, or a segment meeting the rectangle, in one pass over the points.
    TPoint previous;
    for (size_t i = 0; i < n; ++i)
    {
        const TPoint p = c.XY(i);
        if (InHalfOpenRect(p.x, p.y, rect.minX, rect.minY, rect.maxX, rect.maxY))
            return true;
        if (i > 0 && meets(previous, p))
            return true;
        previous = p;
    }
    if (n < 2)
        return false;
    if (c.IsClosed() && meets(c.XY(n - 1), c.XY(0)))
        return true;
    // With no point inside and no segment meeting the rectangle, the rectangle lies wholly inside
    // or wholly outside the contour, so one corner decides.
    return c.IsClosed() && c.Contains(rect.minX, rect.minY);
}

bool MContour::BoundsIntersectRect(const TRect& rect) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (n == 0)
        return false;
    if (n == 1)
    {
        const TPoint p = c.XY(0);
        return InHalfOpenRect(p.x, p.y, rect.minX, rect.minY, rect.maxX, rect.maxY);
    }
    // The flags may come from different points: (-10, -10) and (20, 20) meet a rectangle from 0 to
    // 10 although neither lies in it.
    if (c.IsClosed())
    {
        bool right = false, left = false, above = false, below = false;
        for (size_t i = 0; i < n; ++i)
        {
            const TPoint p = c.XY(i);
            right |= p.x >= rect.minX;
            left |= p.x < rect.maxX;
            above |= p.y >= rect.minY;
            below |= p.y < rect.maxY;
            if (right && left && above && below)
                return true;
        }
        return false;
    }
    // Each segment's box, widened by one unit at its maxima (in 64 bits: a coordinate may be
    // INT32_MAX), against the rectangle by the strict intersection test.
    for (size_t i = 0; i + 1 < n; ++i)
    {
        // Going segment by segment means that an open line bent round the rectangle does not
        // count, though its whole box overlaps. The added unit lets a segment lying on a minimum
        // edge of the rectangle count.
        const TPoint a = c.XY(i), b = c.XY(i + 1);
        const int64_t minX = std::min(a.x, b.x), minY = std::min(a.y, b.y);
        const int64_t maxX = int64_t(std::max(a.x, b.x)) + 1, maxY = int64_t(std::max(a.y, b.y)) + 1;
        if (minX < rect.maxX && rect.minX < maxX && minY < rect.maxY && rect.minY < maxY)
            return true;
    }
    return false;
}

bool MContour::IsRectangle(TRect* rect) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (!c.IsClosed() || !(n == 4 || (n == 5 && c.PointAt(4) == c.PointAt(0))))
        return false;
    const TPoint p0 = c.XY(0), p1 = c.XY(1), p2 = c.XY(2), p3 = c.XY(3);
    // The corners may start with a vertical or a horizontal side and run either way round. A
    // rectangle of no width or height passes too.
    const bool verticalFirst = p0.x == p1.x && p1.y == p2.y && p2.x == p3.x && p3.y == p0.y;
    const bool horizontalFirst = p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x;
    if (!verticalFirst && !horizontalFirst)
        return false;
    if (rect)
        *rect = TRect(std::min(p0.x, p2.x), std::min(p0.y, p2.y), std::max(p0.x, p2.x), std::max(p0.y, p2.y));
    return true;
}

TPathIntersectionType MContour::DistanceToContour(const MContour& other, double* distance, TPointFP* nearest,
                                                  TPointFP* otherNearest) const
{
    const TContour a = ContourAt(0);
    const TContour b = other.ContourAt(0);
    auto report = [&](double d, const TPointFP& na, const TPointFP& nb, TPathIntersectionType type) {
        if (distance)
            *distance = d;
        if (nearest)
            *nearest = na;
        if (otherNearest)
            *otherNearest = nb;
        return type;
    };
    const size_t n = a.PointCount();
    const size_t m = b.PointCount();
    if (n == 0 || m == 0)
        return report(DBL_MAX, TPointFP(DBL_MAX, DBL_MAX), TPointFP(DBL_MAX, DBL_MAX), KSeparate);
    // The same contour, or two views of the same storage.
    const bool sameStorage = a.HasTypes() == b.HasTypes() && n == m &&
                             (a.HasTypes() ? a.OutlinePoints() == b.OutlinePoints() : a.Points() == b.Points());
    if (this == &other || sameStorage)
        return report(0, a.PointFP(0), a.PointFP(0), KIntersects);
    // A single point has no segments for the search below. Any distance of 0 counts as contained,
    // even where the point lies on the other contour's outline.
    if (n == 1)
    {
        TPointFP near;
        const TPointFP p = a.PointFP(0);
        const double d = b.DistanceToPoint(p, &near);
        return report(d, p, near, d == 0 ? KContained : KSeparate);
    }
    if (m == 1)
    {
        TPointFP near;
        const TPointFP q = b.PointFP(0);
        const double d = a.DistanceToPoint(q, &near);
        return report(d, near, q, d == 0 ? KContains : KSeparate);
    }

    double best = DBL_MAX;
    TPointFP bestA, bestB;
    bool first = true;
    const TRectFP otherBounds(b.Bounds());
    TContourSegmentIterator itA(a);
    while (itA.Next())
    {
        const TPointFP a0 = itA.StartFP(), a1 = itA.EndFP();
        // A segment whose box lies farther from the other contour's box than the best so
        // far cannot give a strictly smaller distance. The bound is eased by a relative
        // hair so that rounding in the exact distances can never be cut off.
        if (!first)
        {
            // The gap is 0 on an axis where the boxes overlap. best is a squared distance, so the
            // gaps are squared as well.
            const double gapX = std::max({0.0, otherBounds.minX - std::max(a0.x, a1.x), std::min(a0.x, a1.x) - otherBounds.maxX});
            const double gapY = std::max({0.0, otherBounds.minY - std::max(a0.y, a1.y), std::min(a0.y, a1.y) - otherBounds.maxY});
            if ((gapX * gapX + gapY * gapY) * (1 - 1e-9) > best)
                continue;
        }
        TContourSegmentIterator itB(b);
        while (itB.Next())
        {
            TPointFP na, nb;
            const double d2 = SquaredDistanceBetweenSegments(a0, a1, itB.StartFP(), itB.EndFP(), &na, &nb);
            if (first || d2 < best)
            {
                first = false;
                best = d2;
                bestA = na;
                bestB = nb;
                // Nothing is nearer than 0, so the first touching pair ends the search.
                if (d2 == 0)
                    return report(0, bestA, bestB, KIntersects);
            }
        }
    }
    // With no segments meeting, a contour lies wholly inside or wholly outside a closed one, so
    // one point decides. Without this test a contour nested in another would be reported as
    // separate.
    if (a.IsClosed() && a.Contains(b.PointFP(0)))
        return report(0, b.PointFP(0), b.PointFP(0), KContains);
    if (b.IsClosed() && b.Contains(a.PointFP(0)))
        return report(0, a.PointFP(0), a.PointFP(0), KContained);
    return report(std::sqrt(best), bestA, bestB, KSeparate);
}

TPathIntersectionInfo MContour::IntersectionInfo(const MContour& other) const
{
    TPathIntersectionInfo info;
    info.type = DistanceToContour(other, &info.distance, &info.nearest, &info.otherNearest);
    return info;
}

double MContour::DistanceTo(const MContour& other, TPointFP* nearest, TPointFP* otherNearest,
                            TPathIntersectionType* type) const
{
    double distance = 0;
    const TPathIntersectionType t = DistanceToContour(other, &distance, nearest, otherNearest);
    if (type)
        *type = t;
    return distance;
}

CContour MContour::SubContour(double start, double end) const
{
    const size_t n = PointCount();
    // A range over all points gives a copy of the contour. Other ranges are capped at n - 1, so
    // they do not reach into the closing segment of a closed contour.
    if (n == 0 || (start <= 0 && end >= double(n - 1)))
        return CContour(*this);
    CContour result;
    start = std::max(start, 0.0);
    end = std::min(end, double(n - 1));
    result.AppendPoint(PointAtFractionalIndex(start));
    // Also reached when start lies beyond the last point, since only end is capped. The second
    // point is pushed directly, so there are two points even when they are equal.
    if (start > end)
    {
        result.Points().push_back(PointAtFractionalIndex(end));
        return result;
    }
    double position = start;
    while (position < end)
    {
        const double floor = std::floor(position);
        // From 1.3 to 3.6 the positions are 1.3, 2, 3 and 3.6, so the stored points in between are
        // taken over with their types.
        position = std::min(floor == position ? position + 1 : floor + 1, end);
        result.AppendPoint(PointAtFractionalIndex(position));
    }
    // A result of one point is doubled, so that it still forms a segment.
    if (result.PointCount() == 1)
        result.Points().push_back(TOutlinePoint(result.Points()[0]));
    return result;
}

CContour MContour::SubContourBetweenPoints(const TPointFP* start, const TPointFP* end) const
{
    const size_t n = PointCount();
    if ((!start && !end) || n == 0)
        return CContour(*this);
    // A missing point stands for that end of the contour. When the place found for start comes
    // after the one for end, SubContour joins the two by a straight line.
    double from = 0;
    double to = double(n - 1);
    if (start)
        DistanceToPoint(*start, nullptr, nullptr, nullptr, nullptr, &from);
    if (end)
        DistanceToPoint(*end, nullptr, nullptr, nullptr, nullptr, &to);
    return SubContour(from, to);
}

CContour MContour::Trimmed(double startLength, double endLength) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    CContour result;
    if (n < 2)
        return result;
    // A negative length removes nothing (it must not extend the line).
    startLength = std::max(startLength, 0.0);
    endLength = std::max(endLength, 0.0);
    const size_t lastIndex = n - 1;
    size_t i = 0;
    // Whole segments are used up first, and what remains of the length is applied to segment i.
    // With segments of 10 and a length of 15, i becomes 1 and 5 is left.
    while (i < lastIndex && startLength > 0)
    {
        const double length = VectorLength(c.PointFP(i + 1) - c.PointFP(i));
        if (length > startLength)
            break;
        startLength -= length;
        ++i;
    }
    size_t j = lastIndex;
    while (i < j && endLength > 0)
    {
        const double length = VectorLength(c.PointFP(j) - c.PointFP(j - 1));
        if (length > endLength)
            break;
        endLength -= length;
        --j;
    }
    // The two lengths used up all the segments, so the result is point i twice, a line of no
    // length.
    if (i == j)
    {
        result.Points().assign(2, c.PointAt(i));
        return result;
    }
    auto along = [&c](size_t from, size_t to, double distance) {
        return TOutlinePoint(TSegment(c.PointFP(from), c.PointFP(to)).PointAtDistance(distance).Rounded());
    };
    result.AppendPoint(along(i, i + 1, startLength));
    for (size_t k = i + 1; k < j; ++k)
        result.AppendPoint(c.PointAt(k));
    result.AppendPoint(along(j, j - 1, endLength));
    return result;
}

void MContour::EndAngles(double distance, double& startAngle, double& endAngle) const
{
    startAngle = endAngle = 0;
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    if (n < 2 || !(distance > 0))
        return;
    const double length = c.Length();
    // Both angles look from an end into the contour: a straight line from (0, 0) to (100, 0) with
    // distance 10 gives 0 and pi.
    const TPointFP toStart = c.PointAtDistance(distance) - c.PointFP(0);
    const TPointFP toEnd = c.PointAtDistance(length - distance) - c.PointFP(n - 1);
    startAngle = std::atan2(toStart.y, toStart.x);
    endAngle = std::atan2(toEnd.y, toEnd.x);
}

bool MContour::PrincipalAxis(TPointFP& centre, TPointFP& axis) const
{
    const TContour c = ContourAt(0);
    const size_t n = c.PointCount();
    centre = c.Centroid();
    axis = TPointFP(1, 0);
    if (n < 3)
        return false;
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const TPointFP r = c.PointFP(i) - centre;
        const TPointFP prev = c.PointFP(i == 0 ? n - 1 : i - 1) - centre;
        const TPointFP next = c.PointFP(i + 1 == n ? 0 : i + 1) - centre;
        const TPointFP m1 = 0.5 * (prev + r);
        const TPointFP m2 = 0.5 * (r + next);
        // The weight of a point comes from the triangles between the centre and the halves of its
        // two edges, so it follows area rather than the number of points. Its sign follows the
        // winding.
        const double w = Cross(m1, r) + Cross(r, m2);
        sxx += w * r.x * r.x;
        syy += w * r.y * r.y;
        sxy -= w * r.x * r.y;
    }
    // lambda is the smaller eigenvalue of the matrix of second moments, and v is a vector for the
    // larger one. For the corners (2, 1), (-2, 1), (-2, -1), (2, -1) the sums are 64, 16 and 0,
    // lambda is 16 and v is (48, 0), the long axis.
    const double lambda = ((sxx + syy) - std::sqrt(4 * sxy * sxy + (sxx - syy) * (sxx - syy))) / 2;
    const TPointFP v(sxx - lambda - sxy, syy - lambda - sxy);
    const double length = VectorLength(v);
    if (length != 0)
        axis = TPointFP(v.x / length, v.y / length);
    const bool anticlockwise = c.IsAnticlockwise();
    // Clockwise contours have negative weights, which swaps the roles of the two eigenvalues and
    // makes v the short axis, so it is turned by a quarter. The same corners in reverse give
    // lambda -64 and v (0, 48), turned to (-1, 0).
    if (!anticlockwise)
        axis = TPointFP(-axis.y, axis.x);
    return anticlockwise;
}

bool TContourFP::Contains(const TPointFP& point) const
{
    return EvenOddContains(PointCount(), [this](size_t i) { return begin[i]; }, point.x, point.y);
}

bool TContourFP::IntersectsRect(const TRectFP& rect) const
{
    const size_t n = PointCount();
    if (rect.IsEmpty())
        return false;
    // All points are tried before the first ClipLine, so a contour with a point inside is settled
    // without clipping.
    for (size_t i = 0; i < n; ++i)
        if (InHalfOpenRect(begin[i].x, begin[i].y, rect.minX, rect.minY, rect.maxX, rect.maxY))
            return true;
    if (n < 2)
        return false;
    if (closed && rect.ClipLine(begin[n - 1], begin[0]))
        return true;
    for (size_t i = 0; i + 1 < n; ++i)
        if (rect.ClipLine(begin[i], begin[i + 1]))
            return true;
    return closed && Contains(TPointFP(rect.minX, rect.minY));
}

} // namespace Galdrimon
