// Operations that rebuild a path: smoothing polylines that follow smooth bends into
// quadratic curves, and thinning by an area tolerance.
#include <algorithm>
#include <cmath>

#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "geometry/Segment.h"
#include "geometry/SimplifyPointsByArea.h"

namespace Galdrimon
{

namespace
{

// The neighbourhood of point k of a contour of n points.
struct TPointWindow
{
    TOutlinePoint previous;
    TOutlinePoint current;
    TOutlinePoint next;
    bool hasPrevious = false;
    bool hasNext = false;
    bool gentle = false;
    bool turn = false;
};

// An index outside 0..n-1 wraps on a closed contour, so k = -1 with n = 5 reads point 4. On an
// open contour it yields an empty window whose gentle is false, which makes Smooth reject every
// pair it belongs to. The wrap divides by n, so n must be positive.
TPointWindow PointWindow(const TContour& contour, int64_t k, int64_t n)
{
    TPointWindow w;
    const bool closed = contour.IsClosed();
    if (k < 0 || k >= n)
    {
        if (!closed)
            return w;
        k = (k % n + n) % n;
    }
    w.current = contour.PointAt(size_t(k));
    if (k > 0 || closed)
    {
        w.previous = contour.PointAt(size_t(k > 0 ? k - 1 : n - 1));
        w.hasPrevious = true;
    }
    if (k < n - 1 || closed)
    {
        w.next = contour.PointAt(size_t((k + 1) % n));
        w.hasNext = true;
    }
    // An end of an open contour has no bend to measure, so it counts as gentle and leaves turn
    // false.
    if (!w.hasPrevious || !w.hasNext)
    {
        w.gentle = true;
        return w;
    }
    const int64_t inX = int64_t(w.current.x) - w.previous.x, inY = int64_t(w.current.y) - w.previous.y;
    const int64_t outX = int64_t(w.next.x) - w.current.x, outY = int64_t(w.next.y) - w.current.y;
    // Products in doubles: 64-bit integers could overflow for coordinates near the limits.
    const double dot = double(inX) * outX + double(inY) * outY;
    // A positive dot product also rules out zero-length edges, so the division below is defined.
    // 0.707 is about the cosine of 45 degrees: a step (10, 0) followed by (10, 5) gives 100 /
    // 111.8 = 0.894 and is gentle, while (10, 0) followed by (5, 10) gives 0.447 and is not.
    if (dot > 0)
    {
        const double lengths = std::hypot(double(inX), double(inY)) * std::hypot(double(outX), double(outY));
        w.gentle = dot / lengths >= 0.707;
    }
    // Only the side of the bend is kept: after a step (10, 0), a step (10, -5) gives 50 and true,
    // while (10, 5) gives -50 and false. A straight continuation gives 0 and counts as false.
    w.turn = double(outX) * inY - double(outY) * inX > 0;
    return w;
}

bool Smooth(const TPointWindow& a, const TPointWindow& b)
{
    return a.gentle && b.gentle && a.turn == b.turn;
}

} // namespace

// Slides four windows along the contour: w[1] and w[2] are the ends of the current segment, w[0]
// and w[3] the points beyond them. With a null target nothing is built and the first smooth
// segment settles the answer.
bool MPath::CleanUp(COutline* target) const
{
    bool result = false;
    for (size_t c = 0, contours = ContourCount(); c < contours; c++)
    {
        const TContour view = ContourAt(c);
        CContour* out = target ? &target->AppendContour() : nullptr;
        int64_t n = int64_t(view.PointCount());
        // A closing point that repeats the first is left out of n. Otherwise the wrap-around would
        // meet a zero-length edge there, and the joint could not be gentle.
        if (view.IsClosed() && n > 1 && view.PointAt(size_t(n - 1)) == view.PointAt(0))
            n--;
        if (n < 3)
        {
            if (out)
                out->AppendContour(view);
            continue;
        }
        // A closed contour has one more segment, from point n - 1 back to point 0, so its output
        // ends with the first point repeated.
        const int64_t segments = view.IsClosed() ? n : n - 1;
        TPointWindow w[4] = {PointWindow(view, -1, n), PointWindow(view, 0, n), PointWindow(view, 1, n),
                             PointWindow(view, 2, n)};
        if (out)
            out->AppendPoint(w[1].current);
        for (int64_t k = 0; k < segments; k++)
        {
            if (k > 0)
            {
                w[0] = w[1];
                w[1] = w[2];
                w[2] = w[3];
                w[3] = PointWindow(view, k + 2, n);
            }
            if (Smooth(w[1], w[2]))
            {
                result = true;
                if (!out)
                    return true;
                // The tangent lines at both ends of the segment. At the open ends of a
                // contour there is no neighbour: the chord itself stands in, which gives no
                // control point.
                const TPoint a0 = w[1].current, b0 = w[2].current;
                // Where the bend does not continue past an end, the adjoining edge gives the line
                // at that end instead of a tangent.
                TPoint a1 = Smooth(w[0], w[1]) ? TangentPoint(w[1].previous, w[1].current, w[1].next)
                                               : TPoint(w[1].hasPrevious ? w[1].previous : w[1].next);
                TPoint b1 = Smooth(w[2], w[3]) ? TangentPoint(w[2].previous, w[2].current, w[2].next)
                                               : TPoint(w[2].hasNext ? w[2].next : w[2].previous);
                TPoint control;
                // A control point equal to an end would add no curvature, so such a segment stays
                // a straight line.
                if (!SegmentIntersection(a0, a1, b0, b1, control) && !(control == a0) && !(control == b0))
                    out->AppendPoint(TOutlinePoint(control, KQuadraticControlPoint));
            }
            if (out)
                out->AppendPoint(w[1].next);
        }
    }
    return result;
}

bool MPath::NeedsCleanUp() const
{
    return CleanUp(nullptr);
}

COutline MPath::CleanedUpOutline() const
{
    COutline result;
    CleanUp(&result);
    return result;
}

void MWritableContour::Simplify(double areaTolerance)
{
    const size_t n = PointCount();
    size_t kept = n;
    if (TOutlinePoint* outline = OutlinePointData())
        kept = SimplifyOutlinePointsByArea(outline, n, IsClosed(), areaTolerance);
    else if (TPoint* points = PointData())
        kept = SimplifyPointsByArea(points, n, IsClosed(), areaTolerance);
    if (kept < n)
        Truncate(kept);
}

CContour MContour::Simplified(double tolerance) const
{
    CContour copy(*this);
    // The simplifier compares areas, so the linear tolerance is squared: 4 becomes 16. It works in
    // place on the copy, and the tail beyond the kept points is then cut off.
    const size_t kept = SimplifyOutlinePointsByArea(copy.Points().data(), copy.PointCount(), copy.IsClosed(),
                                                    tolerance * tolerance);
    copy.Truncate(kept);
    return copy;
}

} // namespace Galdrimon
