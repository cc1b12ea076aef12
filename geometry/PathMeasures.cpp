// Read-only measures of any MPath.
#include "geometry/ContourQueries.h"
#include "geometry/Geodesy.h"
#include "geometry/Path.h"
#include "geometry/Projection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Galdrimon
{

namespace
{

// Calls `visit` with the coordinates of every point of every contour, in order, until it
// returns false. Returns false when it was stopped.
template <class TVisit>
bool ForEachPoint(const MPath& path, TVisit visit)
{
    // The visitor is taken by value, so the lambdas passed in gather their results through
    // references. An empty path counts as visited to the end and gives true.
    const size_t contours = path.ContourCount();
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = path.ContourAt(c);
        const size_t n = view.PointCount();
        for (size_t i = 0; i < n; ++i)
            if (!visit(view.XY(i)))
                return false;
    }
    return true;
}

} // namespace

TRect MPath::Bounds() const
{
    if (ContourCount() == 0)
        return TRect();
    // The limits start inverted so that the first point sets all four. If there are contours but
    // none has points, the inverted rectangle is returned, with its minima above its maxima.
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    ForEachPoint(*this, [&](const TPoint& p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        return true;
    });
    return TRect(minX, minY, maxX, maxY);
}

// Sums the signed areas of all contours, so contours running in opposite directions subtract from
// each other. Open contours are measured as if closed.
double MPath::Area() const
{
    double total = 0;
    const size_t contours = ContourCount();
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = ContourAt(c);
        const size_t n = view.PointCount();
        if (n <= 2)
            continue;
        // Taking the last point as origin keeps the products small, and it makes prev = (0, 0) the
        // start of the closing edge. The square (0,0), (10,0), (10,10), (0,10) adds 200 in all,
        // which is halved to 100; the reverse order gives -100.
        const TPointFP origin = view.PointFP(n - 1);
        TPointFP prev(0, 0);
        for (size_t i = 0; i < n; ++i)
        {
            const TPointFP p = view.PointFP(i) - origin;
            total += (p.y - prev.y) * (p.x + prev.x);
            prev = p;
        }
    }
    return total / 2;
}

TPointFP MPath::Centroid() const
{
    const size_t contours = ContourCount();
    // One origin serves all contours, since their sums are combined below. It is the first point
    // found, which keeps the products small for paths far from zero.
    TPointFP origin;
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = ContourAt(c);
        if (view.PointCount())
        {
            origin = view.PointFP(0);
            break;
        }
    }
    double sx = 0, sy = 0, s = 0;
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = ContourAt(c);
        const size_t n = view.PointCount();
        if (n <= 2)
            continue;
        TPointFP prev = view.PointFP(n - 1) - origin;
        for (size_t i = 0; i < n; ++i)
        {
            const TPointFP cur = view.PointFP(i) - origin;
            // w is twice the signed area of the triangle formed by the origin and this edge, and
            // it weights that triangle's share of the centroid.
            const double w = prev.x * cur.y - cur.x * prev.y;
            sx += (cur.x + prev.x) * w;
            sy += (cur.y + prev.y) * w;
            s += w;
            prev = cur;
        }
    }
    // No enclosed area, or areas that cancel out, would mean a division by zero. The first point
    // is returned instead, or a default point if the path has none.
    if (s == 0)
        return origin;
    // s is twice the area, hence the factor 3 rather than 6. For a 10 by 10 square with a corner
    // at the origin, sx = 3000 and s = 200, which gives 3000 / 600 = 5.
    return TPointFP(sx / (3 * s) + origin.x, sy / (3 * s) + origin.y);
}

TPoint MPath::CentroidPoint() const
{
    return Centroid().Rounded();
}

// Walks the edges between successive points, contour after contour; the gaps between contours add
// no length. With a point requested, it stops in the segment that reaches the distance and returns
// the length up to that segment's end, not the total.
double MPath::LengthAndPointAt(double distance, TPointFP* point) const
{
    // Negative distances count as 0, and so does NaN, because the comparison inside std::max fails
    // for it.
    const double d = std::max(0.0, distance);
    double walked = 0;
    const size_t contours = ContourCount();
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = ContourAt(c);
        const size_t n = view.PointCount();
        if (n == 0)
            continue;
        // Set in advance for a distance beyond the end: the last point of the last contour that
        // has points then remains.
        if (point)
            *point = view.PointFP(n - 1);
        TPointFP a = view.PointFP(0);
        for (size_t i = 1; i < n; ++i)
        {
            const TPointFP b = view.PointFP(i);
            const double l = VectorLength(b - a);
            walked += l;
            // Steps back from b by the overshoot: from (0, 0) to (10, 0) with d = 4, walked is 10
            // and the point is b - 0.6 * (10, 0) = (4, 0). A zero-length segment gives a, since l
            // would be the divisor.
            if (point && d <= walked)
            {
                *point = l == 0 ? a : b - ((walked - d) / l) * (b - a);
                return walked;
            }
            a = b;
        }
    }
    return walked;
}

double MPath::Length() const
{
    // A null point keeps the walk from stopping early, so the result is the full length.
    return LengthAndPointAt(0, nullptr);
}

TPointFP MPath::PointAtLength(double distance) const
{
    TPointFP point;
    LengthAndPointAt(distance, &point);
    return point;
}

TPoint MPath::LastPoint(bool* found) const
{
    // Searches backwards past contours without points. The decrement sits in the condition because
    // c is unsigned and could not go below 0 to end the loop.
    for (size_t c = ContourCount(); c-- > 0;)
    {
        const TContour view = ContourAt(c);
        if (const size_t n = view.PointCount())
        {
            if (found)
                *found = true;
            return view.XY(n - 1);
        }
    }
    if (found)
        *found = false;
    return TPoint();
}

// Radius of a circle around the coordinate origin that holds every point. It is derived from the
// largest absolute coordinate, so it is an upper bound and not the exact distance.
int32_t MPath::MaxCoordinateRadius() const
{
    int64_t m = 0;
    ForEachPoint(*this, [&m](const TPoint& p) {
        m = std::max({m, std::abs(int64_t(p.x)), std::abs(int64_t(p.y))});
        return true;
    });
    // In 64 bits, saturated: coordinates beyond about 15 million would overflow 32 bits.
    return int32_t(std::min<int64_t>((m * 142 + 99) / 100, INT32_MAX));
}

bool MPath::ExtentExceeds(int32_t size) const
{
    TRect extent(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    // The walk stops at the first point that makes either side larger than size, and that stop is
    // the positive answer. An extent equal to size does not exceed it, and a path without points
    // gives false.
    return !ForEachPoint(*this, [&extent, size](const TPoint& p) {
        extent.Combine(p);
        return extent.Width() <= size && extent.Height() <= size;
    });
}

bool MPath::Contains(double x, double y) const
{
    const size_t contours = ContourCount();
    if (contours == 0)
        return false;
    if (contours == 1)
        return ContourAt(0).Contains(x, y);
    // Even-odd rule over all contours together: a point inside an outer contour and inside its
    // hole flips twice and ends up outside.
    bool inside = false;
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = ContourAt(c);
        const size_t n = view.PointCount();
        if (n == 0)
            continue;
        // Starting from the last point includes the closing edge, so open contours count as closed
        // too.
        TPointFP p = view.PointFP(n - 1);
        for (size_t i = 0; i < n; ++i)
        {
            const TPointFP q = view.PointFP(i);
            if (EdgeCrossesRay(p, q, x, y))
                inside = !inside;
            p = q;
        }
    }
    return inside;
}

// All outputs describe the same contour, and segmentIndex and fractionalIndex count within it. For
// a path without contours the result is DBL_MAX and the outputs are left untouched.
double MPath::DistanceToPoint(const TPointFP& point, TPointFP* nearest, int32_t* contourIndex, int32_t* segmentIndex,
                              double* fractionalIndex, bool ignoreInside) const
{
    double best = DBL_MAX;
    const size_t contours = ContourCount();
    for (size_t c = 0; c < contours; ++c)
    {
        TPointFP near;
        int32_t segment = -1;
        double fraction = 0;
        const double d = ContourAt(c).DistanceToPoint(point, &near, nullptr, nullptr, &segment, &fraction, ignoreInside);
        // The strict comparison keeps the earliest contour when several are equally near.
        if (d < best)
        {
            best = d;
            if (nearest)
                *nearest = near;
            if (contourIndex)
                *contourIndex = int32_t(std::min<size_t>(c, INT32_MAX));
            if (segmentIndex)
                *segmentIndex = segment;
            if (fractionalIndex)
                *fractionalIndex = fraction;
            // Nothing can be nearer than 0, so the remaining contours are skipped.
            if (d == 0)
                break;
        }
    }
    return best;
}

// Compares every contour of this path with every contour of the other, keeps the closest pair and
// derives one relation from the single results. The relation is seen from this path: KContained
// means that it lies inside the other.
TPathIntersectionType MPath::DistanceAndRelation(const MPath& other, double* distance, TPointFP* nearest,
                                                 TPointFP* otherNearest) const
{
    const size_t contours = ContourCount();
    const size_t otherContours = other.ContourCount();
    if (contours == 0 || otherContours == 0)
    {
        if (distance)
            *distance = DBL_MAX;
        if (nearest)
            *nearest = TPointFP(DBL_MAX, DBL_MAX);
        if (otherNearest)
            *otherNearest = TPointFP(DBL_MAX, DBL_MAX);
        return KSeparate;
    }
    if (contours == 1 && otherContours == 1)
        return ContourAt(0).DistanceToContour(other.ContourAt(0), distance, nearest, otherNearest);

    double best = DBL_MAX;
    TPointFP bestNear(DBL_MAX, DBL_MAX), bestOtherNear(DBL_MAX, DBL_MAX);
    // Containment has to hold for whole paths, so it is gathered per contour: otherContained marks
    // the contours of the other path that lie in some contour of this one, and everyContourInside
    // stays true while each contour of this path lies in some contour of the other.
    std::vector<bool> otherContained(otherContours, false);
    bool everyContourInside = true;
    TPathIntersectionType result = KSeparate;
    for (size_t a = 0; a < contours && result != KIntersects; ++a)
    {
        const TContour contour = ContourAt(a);
        bool inside = false;
        for (size_t b = 0; b < otherContours; ++b)
        {
            double d = DBL_MAX;
            TPointFP near, otherNear;
            const TPathIntersectionType r = contour.DistanceToContour(other.ContourAt(b), &d, &near, &otherNear);
            if (d < best)
            {
                best = d;
                bestNear = near;
                bestOtherNear = otherNear;
            }
            // One intersecting pair settles the relation for both paths. The break leaves the
            // inner loop, and the outer loop's condition ends the rest.
            if (r == KIntersects)
            {
                best = 0;
                result = KIntersects;
                break;
            }
            if (r == KContains)
                otherContained[b] = true;
            else if (r == KContained)
                inside = true;
        }
        everyContourInside = everyContourInside && inside;
    }
    // Being contained is tested first and wins if both conditions hold. If only some contours are
    // contained, the paths stay KSeparate.
    if (result != KIntersects)
    {
        if (everyContourInside)
            result = KContained;
        else if (std::all_of(otherContained.begin(), otherContained.end(), [](bool b) { return b; }))
            result = KContains;
    }
    if (distance)
        *distance = best;
    if (nearest)
        *nearest = bestNear;
    if (otherNearest)
        *otherNearest = bestOtherNear;
    return result;
}

double DistanceBetweenPaths(const MPath& a, const MPath& b, TPointFP* nearestA, TPointFP* nearestB,
                            TPathIntersectionType* type)
{
    double distance = DBL_MAX;
    const TPathIntersectionType t = a.DistanceAndRelation(b, &distance, nearestA, nearestB);
    if (type)
        *type = t;
    return distance;
}

TPathIntersectionInfo MPath::IntersectionInfo(const MPath& other) const
{
    TPathIntersectionInfo info;
    info.type = DistanceAndRelation(other, &info.distance, &info.nearest, &info.otherNearest);
    return info;
}

bool MPath::IntersectsRect(const TRect& rect) const
{
    const size_t contours = ContourCount();
    for (size_t c = 0; c < contours; ++c)
        if (ContourAt(c).IntersectsRect(rect))
            return true;
    return false;
}

// Contours without points do not count, so a path can be empty although ContourCount is not 0.
bool MPath::IsEmpty() const
{
    const size_t contours = ContourCount();
    for (size_t c = 0; c < contours; ++c)
        if (ContourAt(c).PointCount())
            return false;
    return true;
}

bool MPath::IsSinglePoint() const
{
    return ContourCount() == 1 && ContourAt(0).PointCount() == 1;
}

bool MPath::IsRectangle(TRect* rect) const
{
    return ContourCount() == 1 && ContourAt(0).IsRectangle(rect);
}

bool MPath::IsInsideRect(const TRect& rect) const
{
    // Points on the edges count as inside, and so does a path without points. An unbounded
    // rectangle needs no look at the points.
    return rect.IsUnbounded() || ForEachPoint(*this, [&rect](const TPoint& p) {
               return p.x >= rect.minX && p.x <= rect.maxX && p.y >= rect.minY && p.y <= rect.maxY;
           });
}

bool MPath::HasOffCurvePoints() const
{
    const size_t contours = ContourCount();
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = ContourAt(c);
        // Only contours with types have an array of outline points to read; the others hold no
        // control points.
        if (!view.HasTypes())
            continue;
        const TOutlinePoint* points = view.OutlinePoints();
        const size_t n = view.PointCount();
        for (size_t i = 0; i < n; ++i)
            if (points[i].type != KOnCurvePoint)
                return true;
    }
    return false;
}

// Sums over all contours. Either output may be null and is then not computed, but not both.
void MPath::GeodesicAreaAndLength(const CProjection& projection, double* area, double* length) const
{
    if (!area && !length)
        throw TResult(KErrorInvalidArgument);
    if (area)
        *area = 0;
    if (length)
        *length = 0;
    const size_t contours = ContourCount();
    for (size_t c = 0; c < contours; ++c)
    {
        const TContour view = ContourAt(c);
        const size_t n = view.PointCount();
        // A single point has neither area nor length.
        if (n <= 1)
            continue;
        // The point source: the contour's points converted to degrees one at a time.
        size_t index = 0;
        TPointFP degrees;
        // Each call overwrites the same degrees variable, so a returned pointer is good only until
        // the next call. Null marks the end of the contour.
        auto nextPoint = [&]() -> const TPointFP* {
            if (index >= n)
                return nullptr;
            degrees = projection.MapPointToDegrees(view.PointFP(index++));
            return &degrees;
        };
        double contourArea = 0;
        double contourLength = 0;
        GeodesicAreaAndPerimeter(nextPoint, !view.IsClosed(), area ? &contourArea : nullptr,
                                 length ? &contourLength : nullptr);
        if (area)
            *area += contourArea;
        if (length)
            *length += contourLength;
    }
}

} // namespace Galdrimon
