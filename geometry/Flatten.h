// Flattening of curves into straight segments and traversal of paths by distance.
//
// TFlattenTraverser walks a contour's outline points and turns quadratic and cubic pieces
// into line segments within a tolerance; its subclasses decide what to do with the
// segments (TFlatPathTraverser writes an outline, CFlattenedPath keeps a measured polyline;
// the stroker, the dasher and the icon placer derive their own). TPathIterator walks a path
// by distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "geometry/Segment.h"

namespace Galdrimon
{

class TClipRegion;

// Walks outline points into MoveTo and LineTo calls, flattening curves by midpoint
// subdivision until every control point lies within the tolerance of its chord. The
// subdivision stops at 16 halvings (at most 65536 segments a curve, so a curve spanning the
// whole coordinate range still comes within 2 units) and uses a fixed stack; nothing allocates.
class TFlattenTraverser
{
public:
    virtual ~TFlattenTraverser() = default;
    virtual void MoveTo(const TPointFP& point) = 0;
    virtual void LineTo(const TPointFP& point) = 0;

    // Convert to doubles, set the current point and call the virtual operation.
    void MoveTo(const TPoint& point);
    void LineTo(const TPoint& point);
    // Flatten one curve piece from the current point; the end becomes the current point.
    void QuadraticTo(const TPoint& control, const TPoint& end);
    void CubicTo(const TPoint& control1, const TPoint& control2, const TPoint& end);
    // Emits LineTo calls for the curve points[0..order] (order 2 or 3); the last one ends
    // exactly at the curve's end.
    void FlattenCurve(int order, const TPointFP* points);

    // Walks outline points (see OutlineWalk.h); nothing for fewer than 2 points.
    void TraverseContour(const TOutlinePoint* points, size_t count, bool closed);
    // Walks plain points; a closed contour gets a final line back to its first point.
    void TraversePoints(const TPoint* points, size_t count, bool closed);
    // Walks every contour; with a region (not unbounded) a contour that needs clipping is
    // first cut to the region's rectangle (contours of fewer than 2 points are skipped).
    void TraversePathClipped(const MPath& path, const TClipRegion* region);
    void TraverseContourClipped(const TContour& contour, const TClipRegion* region);

    double SquaredTolerance() const { return m_squaredTolerance; }
    void SetTolerance(double tolerance);

protected:
    double m_squaredTolerance = 1e-6;
    TPointFP m_current;
};

// Writes the flattened path into an outline: MoveTo starts a contour with the traverser's
// closed flag, LineTo appends the point rounded (repeats of the last point are dropped).
class TFlatPathTraverser : public TFlattenTraverser
{
public:
    explicit TFlatPathTraverser(COutline& output) : m_output(output) {}
    using TFlattenTraverser::LineTo;
    using TFlattenTraverser::MoveTo;
    void MoveTo(const TPointFP& point) override;
    void LineTo(const TPointFP& point) override;
    void SetClosed(bool closed) { m_closed = closed; }

private:
    COutline& m_output;
    CContour* m_contour = nullptr;
    bool m_closed = false;
};

// A flattened path as measured segments, in the source coordinates divided by 2^shift.
class CFlattenedPath
{
public:
    // Rebuilds from a path: shift 0 to 31, tolerance in the flattened units, an optional
    // clip region whose rectangle cuts contours that need clipping.
    void Set(const MPath& path, int32_t shift, double tolerance, const TClipRegion* region = nullptr);
    // The point at a distance along the segments; (0, 0) when there are none, the first
    // start for distances not above 0, the last end beyond the total.
    TPointFP PointAtDistance(double distance) const;
    // The stretch from `start` (negative counts as 0) of `length`, as a new open contour in
    // units of 1/64 of the flattened units.
    CContour SubContour(double start, double length) const;
    // One segment of `length` centred at the distance `centre`, on the line of the segment
    // holding the centre (extrapolated beyond its ends when needed).
    CFlattenedPath SubPath(double centre, double length) const;

    const std::vector<TSegment>& Segments() const { return m_segments; }
    double TotalLength() const { return m_totalLength; }

private:
    friend class TMyFlatPathTraverser;
    std::vector<TSegment> m_segments;
    double m_totalLength = 0;
};

// Fills a CFlattenedPath: coordinates are divided by the scale (a power of two).
class TMyFlatPathTraverser : public TFlattenTraverser
{
public:
    TMyFlatPathTraverser(CFlattenedPath& target, double scale) : m_target(target), m_scale(scale) {}
    using TFlattenTraverser::LineTo;
    using TFlattenTraverser::MoveTo;
    void MoveTo(const TPointFP& point) override;
    void LineTo(const TPointFP& point) override;

private:
    CFlattenedPath& m_target;
    TPointFP m_last;
    double m_scale;
};

// Walks a path (not owned; it must outlive the iterator and stay unchanged) by distance,
// segment by segment, contour after contour.
class TPathIterator
{
public:
    explicit TPathIterator(const MPath& path);

    // Moves forward; false when the path ended first (the iterator then stands at the
    // start of the last segment of the last contour).
    bool Forward(double distance);
    // Moves to the point of the path nearest to the given point.
    void MoveToNearestPoint(const TPointFP& point);
    // Moves to the start of the next contour, or to the last segment of the last contour;
    // false when already on that segment.
    bool SkipToNextContour();

    const TPoint& Position() const { return m_position; }
    size_t ContourIndex() const { return m_contourIndex; }
    size_t SegmentIndex() const { return m_segmentIndex; }
    double Offset() const { return m_offset; }
    double SegmentLength() const { return m_length; }
    // The direction of the current segment, atan2(-dx, dy), 0 for a zero-length segment.
    double Angle() const { return m_angle; }

private:
    void SetSegment();
    void UpdatePosition();

    const MPath& m_path;
    size_t m_contourIndex = 0;
    TContour m_contour;
    size_t m_segmentIndex = 0;
    TPoint m_position;
    double m_offset = 0;
    double m_length = 0;
    double m_angle = 0;
    double m_dx = 0;
    double m_dy = 0;
};

} // namespace Galdrimon
