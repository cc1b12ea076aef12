// Splitting of quadratic and cubic Bezier curves, used to clip curves to rectangles while
// keeping them curves.
//
// Splitting at a line (SplitAtX, SplitAtY) does nothing and returns false unless the line
// value lies strictly between the start's and the end's coordinate on that axis.
// Otherwise the parameter t where the curve crosses the line is found by bisection until
// the curve's coordinate is within 0.25 of the line (at most 64 steps, which exhausts the
// precision of a double), and the curve is split there by de Casteljau's construction.
// keepFirst keeps the part from the start to the crossing, otherwise the part from the
// crossing to the end. The integer forms round every new point half away from zero.
// All operations work in place on the caller's points and allocate nothing.
#pragma once

#include "geometry/Point.h"
#include "geometry/Rect.h"

namespace Galdrimon
{

// A cubic of integer points. Points 0 to 3 are start, first control point, second control
// point and end; after SplitInHalf they hold the first half and points 3 to 6 the second.
struct TCubicBezier
{
    TPoint point[7];

    // Integer de Casteljau halving at t = 0.5; every mean is floor((a + b) / 2), computed
    // without overflow.
    void SplitInHalf();

    static void SplitAt(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, double t, bool keepFirst);
    static bool SplitAtX(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, double x, bool keepFirst);
    static bool SplitAtY(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, double y, bool keepFirst);
    // Cuts a curve that is monotone in x and y to the rectangle: false when no part of it
    // lies inside (a start on the maximum edge counts as outside), else the curve is
    // replaced by its inside part.
    static bool ClipToRect(TPoint& start, TPoint& control1, TPoint& control2, TPoint& end, const TRect& rect);
};

// The integer quadratic twins of the TCubicBezier operations.
void SplitQuadratic(TPoint& start, TPoint& control, TPoint& end, double t, bool keepFirst);
bool SplitQuadraticAtX(TPoint& start, TPoint& control, TPoint& end, double x, bool keepFirst);
bool SplitQuadraticAtY(TPoint& start, TPoint& control, TPoint& end, double y, bool keepFirst);
bool ClipQuadraticToRect(TPoint& start, TPoint& control, TPoint& end, const TRect& rect);

// Double-precision twins; the start is held in the record.
struct TQuadraticBezierD
{
    TPointFP start;

    void SplitAt(TPointFP& control, TPointFP& end, double t, bool keepFirst);
    bool SplitAtX(TPointFP& control, TPointFP& end, double x, bool keepFirst);
    bool SplitAtY(TPointFP& control, TPointFP& end, double y, bool keepFirst);
};

struct TCubicBezierD
{
    TPointFP start;

    void SplitAt(TPointFP& control1, TPointFP& control2, TPointFP& end, double t, bool keepFirst);
    bool SplitAtX(TPointFP& control1, TPointFP& control2, TPointFP& end, double x, bool keepFirst);
    bool SplitAtY(TPointFP& control1, TPointFP& control2, TPointFP& end, double y, bool keepFirst);
};

// De Casteljau's construction at t on the curve points[0..order] (order 2 or 3): the part
// from the start to t goes to first[0..order], the rest to second[0..order].
void SplitCurveInTwo(const TPointFP* points, int order, double t, TPointFP* first, TPointFP* second);

// The mean floor((a + b) / 2) of two integers, without overflow.
constexpr int32_t FloorMean(int32_t a, int32_t b)
{
    return (a >> 1) + (b >> 1) + (a & b & 1);
}

constexpr TPoint FloorMean(const TPoint& a, const TPoint& b)
{
    return TPoint(FloorMean(a.x, b.x), FloorMean(a.y, b.y));
}

} // namespace Galdrimon
