/*
 * Splits and clips quadratic and cubic Bezier curves. The public forms, apart from the integer
 * halving, gather the caller's points into a small array, start first and end last, hand it to one
 * shared routine and write the result back through the same references. Integer curves are worked
 * on as doubles and rounded afterwards. A split at a line first finds the curve parameter by
 * bisection and then joins the path of a split at a given parameter, which ends in
 * SplitCurveInTwo. Clipping is a series of such line splits, first in x and then in y.
 */
#include "geometry/Bezier.h"

#include <cmath>
#include <initializer_list>

namespace Galdrimon
{

namespace
{

double Axis(const TPointFP& p, bool x) { return x ? p.x : p.y; }
int32_t Axis(const TPoint& p, bool x) { return x ? p.x : p.y; }

// The coordinate at t of a curve of the given order whose coordinates on one axis are v.
double CurveValueAt(const double* v, int order, double t)
{
    // The Bernstein form multiplied out into powers of t. For v = 0, 10, 40 at t = 0.5 this is 20
    // * 0.25 + 20 * 0.5 + 0 = 15.
    if (order == 2)
        return (v[0] - 2 * v[1] + v[2]) * t * t + (2 * v[1] - 2 * v[0]) * t + v[0];
    return (3 * v[1] - v[0] - 3 * v[2] + v[3]) * t * t * t + (3 * v[0] - 6 * v[1] + 3 * v[2]) * t * t +
           (3 * v[1] - 3 * v[0]) * t + v[0];
}

// The parameter where the curve's coordinate comes within 0.25 of value, by bisection.
double CrossingParameter(const double* v, int order, double value)
{
    // Lets one comparison serve rising and falling curves. Falling from 100 to 0 with value 30, a
    // coordinate of 50 gives -1 * 20, which is not above 0, so the search goes on towards the end.
    const double direction = v[order] < v[0] ? -1 : 1;
    double low = 0, high = 1, t = 0.5;
    // The value must lie strictly between the two end coordinates, which SplitCurveAt checks: then
    // low stays on the start's side of the line and high on the end's side. A curve that crosses
    // the line several times yields just one of the crossings.
    for (int step = 0; step < 64; step++)
    {
        t = (low + high) / 2;
        const double b = CurveValueAt(v, order, t);
        if (std::fabs(b - value) <= 0.25)
            break;
        if (direction * (b - value) > 0)
            high = t;
        else
            low = t;
    }
    return t;
}

// De Casteljau split of the curve p[0..order] at t, keeping one part in place.
void SplitCurve(TPointFP* p, int order, double t, bool keepFirst)
{
    // Room for four points, so order may be at most 3.
    TPointFP first[4], second[4];
    SplitCurveInTwo(p, order, t, first, second);
    for (int i = 0; i <= order; i++)
        p[i] = keepFirst ? first[i] : second[i];
}

bool SplitCurveAt(TPointFP* p, int order, bool xAxis, double value, bool keepFirst)
{
    const double a = Axis(p[0], xAxis), b = Axis(p[order], xAxis);
    // An end that lies on the line already is no crossing, and a value that is not a number fails
    // both comparisons; either way the points stay as they are.
    if (!((a < value && value < b) || (b < value && value < a)))
        return false;
    double v[4];
    for (int i = 0; i <= order; i++)
        v[i] = Axis(p[i], xAxis);
    // The new end is the curve's point at t, not moved onto the line. With a whole value, rounding
    // in the integer forms closes the gap of up to 0.25: 99.8 becomes 100.
    SplitCurve(p, order, CrossingParameter(v, order, value), keepFirst);
    return true;
}

// Integer curves are split in doubles and every point rounded back.
template <class F>
void OnIntegerCurve(TPoint** points, int order, F f)
{
    TPointFP p[4];
    for (int i = 0; i <= order; i++)
        p[i] = *points[i];
    f(p);
    // The points are written back even if f did not split. A double holds every int32 exactly, so
    // they keep their values.
    for (int i = 0; i <= order; i++)
        *points[i] = p[i].Rounded();
}

bool SplitIntegerAt(TPoint** points, int order, bool xAxis, double value, bool keepFirst)
{
    bool split = false;
    OnIntegerCurve(points, order, [&](TPointFP* p) { split = SplitCurveAt(p, order, xAxis, value, keepFirst); });
    return split;
}

// Cuts a curve monotone in x and y to the rectangle, axis by axis.
bool ClipIntegerCurve(TPoint** p, int order, const TRect& rect)
{
    // The y pass works on what the x pass left. When it returns false the points may already have
    // been cut in x, so use them only after true.
    for (const bool xAxis : {true, false})
    {
        const int32_t low = xAxis ? rect.minX : rect.minY;
        const int32_t high = xAxis ? rect.maxX : rect.maxY;
        const int32_t start = Axis(*p[0], xAxis), end = Axis(*p[order], xAxis);
        if (start < end)
        {
            // Touching an edge from outside with one end does not count as being inside.
            if (start >= high || low >= end)
                return false;
            if (start < low)
                SplitIntegerAt(p, order, xAxis, low, false);
            // Read again through p, because the cut at low has moved the start. With limits 0 and
            // 100, a curve from -50 to 150 first loses its beginning up to 0, then its end after
            // 100.
            if (Axis(*p[0], xAxis) < high && high < Axis(*p[order], xAxis))
                SplitIntegerAt(p, order, xAxis, high, true);
        }
        else
        {
            // Falling curves, with the roles of start and end exchanged. A curve with equal end
            // coordinates also comes here: it is outside when it lies on either edge, and
            // otherwise needs no cut on this axis.
            if (low >= start || end >= high)
                return false;
            if (end < low)
                SplitIntegerAt(p, order, xAxis, low, true);
            if (high < Axis(*p[0], xAxis) && Axis(*p[order], xAxis) < high)
                SplitIntegerAt(p, order, xAxis, high, false);
        }
    }
    return true;
}

} // namespace

void SplitCurveInTwo(const TPointFP* points, int order, double t, TPointFP* first, TPointFP* second)
{
    // Working on a copy allows first or second to be the same array as points.
    TPointFP work[4];
    for (int i = 0; i <= order; i++)
        work[i] = points[i];
    first[0] = work[0];
    second[order] = work[order];
    // Each level replaces neighbours by the point at t between them; the left edge of this
    // triangle is the first part, the right edge the second from its end backwards. For 0, 10, 40
    // at 0.5 the levels are 5, 25 and then 15, giving 0, 5, 15 and 15, 25, 40. The last level
    // stores one point in both parts, so they meet exactly.
    for (int level = 1; level <= order; level++)
    {
        // i must rise: work[i + 1] still has to hold the value of the level before.
        for (int i = 0; i + level <= order; i++)
            work[i] = work[i] + (work[i + 1] - work[i]) * t;
        first[level] = work[0];
        second[order - level] = work[order - level];
    }
}

void TCubicBezier::SplitInHalf()
{
    // Copies, since the results overwrite points 1 to 3.
    const TPoint p0 = point[0], p1 = point[1], p2 = point[2], p3 = point[3];
    const TPoint l1 = FloorMean(p0, p1), r2 = FloorMean(p3, p2), h = FloorMean(p1, p2);
    const TPoint l2 = FloorMean(l1, h), r1 = FloorMean(r2, h), m = FloorMean(r1, l2);
    point[0] = p0;
    point[1] = l1;
    point[2] = l2;
    point[3] = m;
    point[4] = r1;
    point[5] = r2;
    point[6] = p3;
}

void TCubicBezier::SplitAt(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, double t, bool keepFirst)
{
    TPoint* p[4] = {&start, &control1, &control2, &end};
    // t is used as given; outside 0 to 1 it extends the curve beyond its ends.
    OnIntegerCurve(p, 3, [&](TPointFP* q) { SplitCurve(q, 3, t, keepFirst); });
}

bool TCubicBezier::SplitAtX(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, double x, bool keepFirst)
{
    TPoint* p[4] = {&start, &control1, &control2, &end};
    return SplitIntegerAt(p, 3, true, x, keepFirst);
}

bool TCubicBezier::SplitAtY(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, double y, bool keepFirst)
{
    TPoint* p[4] = {&start, &control1, &control2, &end};
    return SplitIntegerAt(p, 3, false, y, keepFirst);
}

bool TCubicBezier::ClipToRect(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, const TRect& rect)
{
    TPoint* p[4] = {&start, &control1, &control2, &end};
    return ClipIntegerCurve(p, 3, rect);
}

void SplitQuadratic(TPoint& start, TPoint& control, TPoint& end, double t, bool keepFirst)
{
    TPoint* p[3] = {&start, &control, &end};
    OnIntegerCurve(p, 2, [&](TPointFP* q) { SplitCurve(q, 2, t, keepFirst); });
}

bool SplitQuadraticAtX(TPoint& start, TPoint& control, TPoint& end, double x, bool keepFirst)
{
    TPoint* p[3] = {&start, &control, &end};
    return SplitIntegerAt(p, 2, true, x, keepFirst);
}

bool SplitQuadraticAtY(TPoint& start, TPoint& control, TPoint& end, double y, bool keepFirst)
{
    TPoint* p[3] = {&start, &control, &end};
    return SplitIntegerAt(p, 2, false, y, keepFirst);
}

bool ClipQuadraticToRect(TPoint& start, TPoint& control, TPoint& end, const TRect& rect)
{
    TPoint* p[3] = {&start, &control, &end};
    return ClipIntegerCurve(p, 2, rect);
}

namespace
{

// Order is given explicitly, so the list of pointers must match it. The result of f is stored, so
// f must return a value even where the caller has no use for it.
template <int Order, class F>
auto OnDoubleCurve(TPointFP& start, TPointFP* const (&points)[Order], F f)
{
    TPointFP p[Order + 1] = {start};
    for (int i = 0; i < Order; i++)
        p[i + 1] = *points[i];
    auto result = f(p);
    // The start in the record moves to the split point when the second part is kept, so a
    // following split continues from there.
    start = p[0];
    for (int i = 0; i < Order; i++)
        *points[i] = p[i + 1];
    return result;
}

} // namespace

void TQuadraticBezierD::SplitAt(TPointFP& control, TPointFP& end, double t, bool keepFirst)
{
    OnDoubleCurve<2>(start, {&control, &end}, [&](TPointFP* p) { SplitCurve(p, 2, t, keepFirst); return true; });
}

bool TQuadraticBezierD::SplitAtX(TPointFP& control, TPointFP& end, double x, bool keepFirst)
{
    return OnDoubleCurve<2>(start, {&control, &end}, [&](TPointFP* p) { return SplitCurveAt(p, 2, true, x, keepFirst); });
}

bool TQuadraticBezierD::SplitAtY(TPointFP& control, TPointFP& end, double y, bool keepFirst)
{
    return OnDoubleCurve<2>(start, {&control, &end},
                            [&](TPointFP* p) { return SplitCurveAt(p, 2, false, y, keepFirst); });
}

void TCubicBezierD::SplitAt(TPointFP& control1, TPointFP& control2, TPointFP& end, double t, bool keepFirst)
{
    OnDoubleCurve<3>(start, {&control1, &control2, &end},
                     [&](TPointFP* p) { SplitCurve(p, 3, t, keepFirst); return true; });
}

bool TCubicBezierD::SplitAtX(TPointFP& control1, TPointFP& control2, TPointFP& end, double x, bool keepFirst)
{
    return OnDoubleCurve<3>(start, {&control1, &control2, &end},
                            [&](TPointFP* p) { return SplitCurveAt(p, 3, true, x, keepFirst); });
}

bool TCubicBezierD::SplitAtY(TPointFP& control1, TPointFP& control2, TPointFP& end, double y, bool keepFirst)
{
    return OnDoubleCurve<3>(start, {&control1, &control2, &end},
                            [&](TPointFP* p) { return SplitCurveAt(p, 3, false, y, keepFirst); });
}

} // namespace Galdrimon
