// Clipping of single contours to axis-aligned rectangles, keeping curves as curves.
//
// A closed contour stays one closed contour: it is clipped in doubles against the two
// vertical edges, then against the two horizontal ones (one TSlabClipper stage per axis,
// after Sutherland and Hodgman); the stretches outside become runs along the rectangle's
// edges. An open contour falls apart into one open piece per visible stretch, clipped in
// integers by TOpenContourClipper. A curve crossing a clip line is cut where it crosses
// (within 0.25 of the line, see Bezier.h) and only its inner part is kept.
//
// Limits: curves that are not monotone are halved until they are, at most 32 times deep;
// deeper than that (only for degenerate input) the rest of the curve is taken as a line.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/ClipRegion.h"
#include "geometry/Outline.h"
#include "geometry/OutlineWalk.h"
#include "geometry/Rect.h"

namespace Galdrimon
{

class TTransform;

// One stage of the clip of closed contours: clips everything fed to it to lo <= value <= hi
// on one axis, writing points with their types to Output().
class TSlabClipper
{
public:
    // A stage on x (xAxis) or y of the rectangle, which also serves to reject curves wholly
    // outside it quickly.
    TSlabClipper(const TRectFP& rect, bool xAxis);

    void MoveTo(const TPointFP& point);
    void LineTo(const TPointFP& point);
    void QuadraticTo(const TPointFP& control, const TPointFP& point);
    void CubicTo(const TPointFP& control1, const TPointFP& control2, const TPointFP& point);

    // Feeding: each contour of a path, one contour (cut first to the rectangle of the clip
    // region when it has one that needs clipping), and arrays of points.
    void AddPath(const MPath& path, const TClipRegion* region = nullptr);
    void AddContour(const TContour& contour, const TClipRegion* region = nullptr);
    void AddPoints(const TPoint* points, size_t count, bool closed);
    void AddOutlinePoints(const TOutlinePoint* points, size_t count, bool closed);
    void AddOutlinePointsD(const TOutlinePointD* points, size_t count, bool closed);

    const std::vector<TOutlinePointD>& Output() const { return m_output; }
    // Room for that many output points, so that a stage fed a long contour does not grow
    // its output step by step.
    void Reserve(size_t points) { m_output.reserve(points); }

private:
    double Axis(const TPointFP& p) const { return m_xAxis ? p.x : p.y; }
    bool Inside(double value) const { return m_low <= value && value <= m_high; }
    TPointFP Crossing(const TPointFP& a, const TPointFP& b, double value) const;
    void Emit(const TPointFP& p, int32_t type) { m_output.push_back({p.x, p.y, type}); }
    bool CurveMissesRect(const TPointFP* points, int count) const;
    void ClipCurve(TPointFP* points, int order, int depth);

    std::vector<TOutlinePointD> m_output;
    TRectFP m_rect;
    bool m_xAxis;
    double m_low;
    double m_high;
    TPointFP m_current;
};

// The clip of open contours: appends one open contour to the output per visible stretch.
class TOpenContourClipper
{
public:
    TOpenContourClipper(COutline& output, const TRect& rect) : m_output(output), m_rect(rect) {}

    // Takes the point as current point; no piece is open afterwards.
    void MoveTo(const TPoint& point);
    void LineTo(const TPoint& point);
    void QuadraticTo(const TPoint& control, const TPoint& point);
    void CubicTo(const TPoint& control1, const TPoint& control2, const TPoint& point);

    void AddPath(const MPath& path, const TClipRegion* region = nullptr);
    void AddContour(const TContour& contour, const TClipRegion* region = nullptr);
    void AddPoints(const TPoint* points, size_t count, bool closed);
    void AddOutlinePoints(const TOutlinePoint* points, size_t count, bool closed);

private:
    // Half-open: the maximum edges are outside.
    bool Outside(const TPoint& p) const
    {
        return p.x < m_rect.minX || p.y < m_rect.minY || p.x >= m_rect.maxX || p.y >= m_rect.maxY;
    }
    void ClipQuadratic(TPoint start, TPoint control, TPoint end, int depth);
    void ClipCubic(TPoint start, TPoint control1, TPoint control2, TPoint end, int depth);
    CContour& Piece(const TPoint& start);

    COutline& m_output;
    CContour* m_piece = nullptr;
    TRect m_rect;
    TPoint m_current;
};

// A new outline holding MContour::ClipToRect of the contour.
COutline ClipContourToRect(const MContour& contour, const TRect& rect);

// Polygons of doubles (closed, without a flag), used by the perspective view.
class TPolygonSetD
{
public:
    using TPolygon = std::vector<TPointFP>;

    // Clips one polygon to the rectangle: a set of zero or one polygon (at least 3 points).
    static TPolygonSetD ClipToRect(const TPolygon& polygon, const TRectFP& rect);
    // The bounds of all points; all zeros when there are none.
    TRectFP Bounds() const;

    std::vector<TPolygon>& Polygons() { return m_polygons; }
    const std::vector<TPolygon>& Polygons() const { return m_polygons; }

private:
    std::vector<TPolygon> m_polygons;
};

// The bounds of one polygon; all zeros when it is empty.
TRectFP PolygonBoundsD(const TPolygonSetD::TPolygon& polygon);

// Maps a point of doubles through the transform, multiplies it by 64, rounds it half away
// from zero and appends it without the repeated-point check.
void AppendTransformedPoint(CContour& contour, const TTransform& transform, const TPointFP& point, int32_t type);
void AppendTransformedPoint(COnCurveContour& contour, const TTransform& transform, const TPointFP& point);

} // namespace Galdrimon
