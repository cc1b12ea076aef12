// Line segments of doubles and the free functions on segments: nearest points, distances,
// intersection of two lines and points along a segment.
#pragma once

#include "base/Result.h"
#include "geometry/Point.h"

#include <cstdint>

namespace Galdrimon
{

// Where an intersection parameter falls relative to its segment. The codes of both
// segments are 0 when the lines are parallel.
enum : int32_t
{
    KSegmentPositionParallel = 0,
    KSegmentPositionBeforeStart = 1,
    KSegmentPositionWithin = 2,
    KSegmentPositionBeyondEnd = 3
};

// A segment of doubles with its length, computed on first use.
class TSegment
{
public:
    TSegment() = default;
    TSegment(const TPointFP& start, const TPointFP& end) : m_start(start), m_end(end) {}

    const TPointFP& Start() const { return m_start; }
    const TPointFP& End() const { return m_end; }
    double Length() const;
    // The point at a distance from the start toward the end, not clamped: a distance beyond
    // the length extrapolates. A zero-length segment gives (start x + distance, start y).
    TPointFP PointAtDistance(double distance) const;

private:
    TPointFP m_start;
    TPointFP m_end;
    mutable double m_length = -1;
};

// The squared distance from `point` to the closed segment start-end; `nearest` receives
// the nearest point of the segment.
double SquaredDistanceToSegment(const TPointFP& start, const TPointFP& end, const TPointFP& point,
                                TPointFP* nearest = nullptr);

// The squared distance from `point` to the infinite line through a and b (a != b).
double SquaredDistanceToLine(const TPointFP& a, const TPointFP& b, const TPointFP& point);

// The squared distance between the segments p0-p1 and q0-q1, with the nearest point on each.
// `codes` receives the position codes of the crossing of the two lines: p's in the low
// 32 bits, q's in the high 32 bits (both 0 when parallel).
double SquaredDistanceBetweenSegments(const TPointFP& p0, const TPointFP& p1, const TPointFP& q0, const TPointFP& q1,
                                      TPointFP* nearestP = nullptr, TPointFP* nearestQ = nullptr,
                                      uint64_t* codes = nullptr);

// The crossing of the infinite lines through a0-a1 and b0-b1. Returns 0, or 19 when the
// lines are parallel (the point is then a0 and both codes 0). The codes tell where the
// crossing lies on each segment. The point is rounded half away from zero, saturating at
// the 32-bit range.
TResult SegmentIntersection(const TPoint& a0, const TPoint& a1, const TPoint& b0, const TPoint& b1, TPoint& point,
                            int32_t* codeA = nullptr, int32_t* codeB = nullptr);
// The same on doubles; for parallel lines the point is a1.
TResult SegmentIntersection(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1,
                            double& x, double& y, int32_t* codeA = nullptr, int32_t* codeB = nullptr);

// The point at `distance` from (x0, y0) toward (x1, y1); see TSegment::PointAtDistance.
void PointAlongSegment(double x0, double y0, double x1, double y1, double distance, double& x, double& y);

// cur + 512 (unit(cur - prev) + unit(next - cur)): a point on the tangent at cur. The unit
// vector of a zero-length segment is (1, 0).
TPointFP TangentPoint(const TPointFP& prev, const TPointFP& cur, const TPointFP& next);
TPoint TangentPoint(const TPoint& prev, const TPoint& cur, const TPoint& next);

// True when the point lies within the bounding box of the segment p0-p1, edges included.
bool PointInSegmentBounds(const TPoint& p0, const TPoint& p1, const TPoint& point);

// True when a point lies farther than `distance` from the closed segment start-end.
bool SegmentExceedsDistance(const TPointFP& start, const TPointFP& end, const TPointFP& point, double distance);
bool SegmentExceedsDistance(const TPointFP& start, const TPointFP& end, const TPointFP& point1, const TPointFP& point2,
                            double distance);

} // namespace Galdrimon
