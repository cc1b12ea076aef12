// The stroker: builds the outline of a stroked line as the two sides of the line offset by
// half the width, joined at vertices and, for open lines, capped at the ends. Curves are
// offset as curves. Positions are 32-bit integers in 64ths of a pixel; widths are pixels.
//
// The result goes to a CEnvelope (geometry/FastPath.h): the side to the right of the
// direction of travel (display y pointing down) is built in the outline path, the other
// side in the work path, and Finish joins them in the outline path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/FastPath.h"
#include "geometry/Path.h"

namespace Galdrimon
{

class TClipRegion;

// Line ends and vertex joins of a stroke.
enum : int32_t
{
    KStrokeCapButt = 0,
    KStrokeCapRound = 1,
    KStrokeCapSquare = 2,
    // Join 0 is round; any other value (bevel included) is a miter cut at the miter limit.
    KStrokeJoinRound = 0,
    KStrokeJoinBevel = 1,
    KStrokeJoinMiter = 2
};

// The shape of a stroke: line width (pixels), cap, join and miter limit. The stroke style
// of graphics contexts (TStrokeStyle, graphics/Paint.h) is these with a dash array.
struct TStrokeParameters
{
    double lineWidth = 1;
    int32_t cap = KStrokeCapButt;
    int32_t join = KStrokeJoinRound;
    double miterLimit = 2;
};

// Strokes one contour at a time into an envelope. A value object, one per contour; the
// envelope must not be used by two strokers at once.
class TStroker
{
public:
    // A stroker writing to the envelope's current contours (the caller begins them), for a
    // line of the given shape.
    TStroker(CEnvelope& envelope, const TStrokeParameters& parameters);

    // Feeds one contour: cut first to the clip region's rectangle when it needs clipping
    // (each piece fed with its own closed flag), then walked as outline points. A closed
    // contour is closed back to its first point.
    void AddPath(const MContour& contour, const TClipRegion* clip = nullptr);
    // The first point of a contour.
    void MoveTo(const TPoint& point);
    // A straight segment from the current point.
    void LineTo(const TPoint& point);
    // A curve piece from the current point: n = 2 control polygon points (control, end) for
    // a quadratic, n = 3 (two controls, end) for a cubic.
    void CurveTo(const TPoint* points, size_t n);
    // The closing join of a closed contour whose walk has come back to its first point.
    void Close();
    // Completes the outline: closed contours (or addCaps false) give two contours of
    // opposite direction, open contours with caps one closed contour round the stroke.
    void Finish(bool addCaps);

    // Appends a circular arc from start to end around the centre (64ths) to the target's
    // outline-point storage: cubic parts of at most a quarter turn; mode 0 the shorter way
    // round, 1 the other way, 2 with increasing angle, 3 with decreasing angle. With
    // appendStart the start point is appended first, on-curve.
    static void AppendRoundJoin(MWritableContour& target, const TPoint& centre, const TPoint& start, const TPoint& end,
                                int32_t mode, bool appendStart);

private:
    struct TOffsetSegment
    {
        TPoint start;
        TPoint end;
    };

    void Offsets(const TPoint& from, const TPoint& to, TOffsetSegment* sides) const;
    void StartOrJoin(const TPoint& from, const TPoint& to);
    void Join(const TPoint& vertex);
    void InnerJoin(CFastPath& path, const TOffsetSegment& previous, const TOffsetSegment& current);
    void OuterJoin(CFastPath& path, const TPoint& vertex, const TOffsetSegment& previous, const TOffsetSegment& current);
    void OffsetCurvePiece(const TPoint* piece, size_t order);

    CFastPath& m_outline;
    CFastPath& m_work;
    bool m_closed = false;
    double m_lineWidth;
    int32_t m_cap;
    int32_t m_join;
    double m_miterLimit;
    double m_halfWidth;
    int32_t m_tolerance;
    size_t m_segmentCount = 0;
    TPoint m_first;
    TPoint m_current;
    TPointFP m_vector;
    TPointFP m_previousVector;
    TPoint m_firstSegmentStart;
    TPoint m_firstSegmentEnd;
    // Offset segments of the current and previous segment: [0] the outline side, [1] the
    // work side.
    TOffsetSegment m_offsets[2];
    TOffsetSegment m_previousOffsets[2];
    bool m_afterCurve = false;
};

// Strokes every contour of the path into the envelope with the given line shape, each
// contour separately, finishing with caps. A clip region whose rectangle is unbounded
// counts as none.
void StrokePath(CEnvelope& envelope, const MPath& path, const TStrokeParameters& parameters,
                const TClipRegion* clip = nullptr);

// The two sides of a contour at +-width / 2 (round joins, miter limit 2, no caps): clears
// the envelope, then leaves in its outline path contour 0, the side to the right of the
// direction of travel (y down), and contour 1, the other side in reverse order. A contour
// that strokes to nothing (fewer than 2 distinct points) leaves the envelope empty.
void StrokeContourSides(CEnvelope& envelope, const MContour& contour, double width, const TClipRegion* clip = nullptr);

} // namespace Galdrimon
