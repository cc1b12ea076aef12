// The walk over the points of one outline contour that turns on-curve points, runs of
// quadratic control points and pairs of cubic control points into line, quadratic and
// cubic pieces. The clippers, the flattening traversers and the stroker all walk contours
// this way.
//
// The start point S is the first point, unless the first point is a quadratic control
// point: then S is the last point when that is on-curve (and the last point is not
// visited again), else the midpoint of the last and first points. From S:
// - an on-curve point is a line to it;
// - each quadratic control point followed by another is a quadratic piece to the midpoint
//   of the two; one followed by an on-curve point is a quadratic piece to that point;
// - a cubic control point takes the next point as second control point and the one after
//   as end; when the second control point is the last point visited the cubic ends at S
//   (closed contours only);
// - any other sequence (a point of unknown type, a cubic control point inside a quadratic
//   run, a cubic control point without a second one) ends the walk at once, unclosed.
// A closed contour is closed back to S: a run of quadratic control points that reaches the
// end of the walk ends with a quadratic piece to S (S is then the on-curve point implied
// after the last control point), and a contour whose walk stops elsewhere than at S gets a
// final line to S. An open contour drops a trailing run of quadratic control points.
// Midpoints of integer points are computed in 64 bits and truncated toward zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/Point.h"

namespace Galdrimon
{

// An outline point of doubles: x, y and the same point types as TOutlinePoint.
struct TOutlinePointD
{
    double x = 0;
    double y = 0;
    int32_t type = KOnCurvePoint;

    constexpr bool operator==(const TOutlinePointD&) const = default;
};

inline TPoint OutlineMidpoint(const TPoint& a, const TPoint& b)
{
    return TPoint(int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2));
}

inline TPointFP OutlineMidpoint(const TPointFP& a, const TPointFP& b)
{
    return TPointFP((a.x + b.x) / 2, (a.y + b.y) / 2);
}

inline TPoint OutlinePosition(const TOutlinePoint& p) { return TPoint(p.x, p.y); }
inline TPointFP OutlinePosition(const TOutlinePointD& p) { return TPointFP(p.x, p.y); }

// Walks count points of type P (TOutlinePoint or TOutlinePointD) into the sink, which has
// MoveTo(Q), LineTo(Q), QuadraticTo(Q, Q) and CubicTo(Q, Q, Q) with Q the matching point
// type (TPoint or TPointFP). Nothing happens for fewer than 2 points.
template <class P, class Sink>
void WalkOutlinePoints(const P* points, size_t count, bool closed, Sink& sink)
{
    using Q = decltype(OutlinePosition(points[0]));
    if (count < 2)
        return;
    size_t index = 1;
    size_t end = count; // one past the last point visited
    Q start = OutlinePosition(points[0]);
    const P& last = points[count - 1];
    if (points[0].type == KQuadraticControlPoint)
    {
        index = 0;
        if (last.type == KOnCurvePoint)
        {
            start = OutlinePosition(last);
            end = count - 1;
        }
        else
            start = OutlineMidpoint(OutlinePosition(last), OutlinePosition(points[0]));
    }
    sink.MoveTo(start);
    Q current = start;
    while (index < end)
    {
        const P& p = points[index];
        if (p.type == KOnCurvePoint)
        {
            current = OutlinePosition(p);
            sink.LineTo(current);
            index++;
        }
        else if (p.type == KQuadraticControlPoint)
        {
            for (;;)
            {
                const Q control = OutlinePosition(points[index]);
                if (index + 1 >= end)
                {
                    // The run reaches the end of the walk: a closed contour closes on S.
                    if (!closed)
                        return;
                    sink.QuadraticTo(control, start);
                    return;
                }
                const P& next = points[index + 1];
                if (next.type == KQuadraticControlPoint)
                {
                    current = OutlineMidpoint(control, OutlinePosition(next));
                    sink.QuadraticTo(control, current);
                    index++;
                }
                else if (next.type == KOnCurvePoint)
                {
                    current = OutlinePosition(next);
                    sink.QuadraticTo(control, current);
                    index += 2;
                    break;
                }
                else
                    return;
            }
        }
        else if (p.type == KCubicControlPoint)
        {
            if (index + 1 >= end || points[index + 1].type != KCubicControlPoint)
                return;
            const Q c1 = OutlinePosition(p), c2 = OutlinePosition(points[index + 1]);
            if (index + 2 >= end)
            {
                if (closed)
                    sink.CubicTo(c1, c2, start);
                return;
            }
            current = OutlinePosition(points[index + 2]);
            sink.CubicTo(c1, c2, current);
            index += 3;
        }
        else
            return;
    }
    if (closed && !(current == start))
        sink.LineTo(start);
}

} // namespace Galdrimon
