/*
 * Turns contours into the outline of a stroke of a given width. TStroker walks a contour, offsets
 * each line or curve piece to both sides and joins it to the segment before; one side grows in
 * m_outline, the other in m_work. Finish then runs the work side backwards, as a second contour
 * or, with caps, as the return half of a single closed one. The order is BeginContour on both
 * paths, AddPath, Close for closed contours, then Finish. Coordinates hold 64 units per unit of
 * line width, hence the factors 32 and 64.
 */
#include "geometry/Stroker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/ClipRegion.h"
#include "geometry/Bezier.h"
#include "geometry/ContourClip.h"
#include "geometry/Outline.h"
#include "geometry/OutlineWalk.h"
#include "geometry/Segment.h"

namespace Galdrimon
{

namespace
{

constexpr double KPi = 3.141592653589793;
constexpr double KArcEpsilon = 0.00001;
// The pending pieces of a curve being offset: at most 39 points, split only while at most
// 35 are pending.
constexpr size_t KCurveStackPoints = 39;
constexpr size_t KMaxPendingPoints = 35;

TPointFP Difference(const TPoint& a, const TPoint& b)
{
    return TPointFP(double(a.x) - b.x, double(a.y) - b.y);
}

void ReplaceLastPoint(CFastPath& path, const TPoint& point)
{
    path.SetPoint(path.PointCount() - 1, TOutlinePoint(point));
}

bool WithinTolerance(const TPoint& a, const TPoint& b, int32_t tolerance)
{
    return std::llabs(int64_t(a.x) - b.x) <= tolerance && std::llabs(int64_t(a.y) - b.y) <= tolerance;
}

// The intersection of the infinite lines a0-a1 and b0-b1; false when they are parallel.
bool LineIntersection(const TPoint& a0, const TPoint& a1, const TPoint& b0, const TPoint& b1, TPoint& result)
{
    return !SegmentIntersection(a0, a1, b0, b1, result);
}

TPoint Midpoint(const TPoint& a, const TPoint& b)
{
    return TPoint(int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2));
}

bool InBox(const TPoint& p, const TPoint& a, const TPoint& b)
{
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

// Feeds the stroker's walk: MoveTo, LineTo and curve pieces.
struct TStrokerSink
{
    TStroker& stroker;
    void MoveTo(const TPoint& p) { stroker.MoveTo(p); }
    void LineTo(const TPoint& p) { stroker.LineTo(p); }
    void QuadraticTo(const TPoint& c, const TPoint& e)
    {
        const TPoint points[2] = {c, e};
        stroker.CurveTo(points, 2);
    }
    void CubicTo(const TPoint& c1, const TPoint& c2, const TPoint& e)
    {
        const TPoint points[3] = {c1, c2, e};
        stroker.CurveTo(points, 3);
    }
};

} // namespace

// The tolerance is just under a quarter of the line width in coordinate units: width 1 gives 64 /
// 4 - 1 = 15, width 8 gives 127, and wider strokes stay at 127. Very thin strokes get -1, which
// makes WithinTolerance false even for equal points.
TStroker::TStroker(CEnvelope& envelope, const TStrokeParameters& parameters) :
    m_outline(envelope.Outline()),
    m_work(envelope.WorkPath()),
    m_lineWidth(parameters.lineWidth),
    m_cap(parameters.cap),
    m_join(parameters.join),
    m_miterLimit(parameters.miterLimit),
    m_halfWidth(parameters.lineWidth * 32),
    m_tolerance(parameters.lineWidth > 8 ? 127 : RoundToInt32(parameters.lineWidth * 64) / 4 - 1)
{
}

void TStroker::AddPath(const MContour& contour, const TClipRegion* clip)
{
    const TContour view = contour.ContourAt(0);
    if (clip && !clip->Rect().IsUnbounded() && view.ClipKind(*clip) != 0)
    {
        if (view.PointCount() < 2)
            return;
        const COutline pieces = ClipContourToRect(view, clip->Rect());
        // The pieces are added with no clip, so the recursion stops after one level.
        for (size_t i = 0; i < pieces.ContourCount(); i++)
            AddPath(pieces.ContourAt(i), nullptr);
        return;
    }
    m_closed = view.IsClosed();
    const size_t count = view.PointCount();
    if (view.HasTypes())
    {
        TStrokerSink sink{*this};
        WalkOutlinePoints(view.OutlinePoints(), count, m_closed, sink);
        return;
    }
    if (count < 2)
        return;
    MoveTo(view.XY(0));
    for (size_t i = 1; i < count; i++)
        LineTo(view.XY(i));
    // A contour whose last point repeats the first is already closed. Otherwise the closing side
    // is drawn here, which also brings m_current back to m_first as Close requires.
    if (m_closed && !(view.XY(count - 1) == view.XY(0)))
        LineTo(view.XY(0));
}

void TStroker::MoveTo(const TPoint& point)
{
    m_first = point;
    m_current = point;
    m_segmentCount = 0;
}

// Each side is the segment moved by half the width at right angles to its direction, side 1 by the
// exact opposite of side 0. For width 2 and a segment from (0,0) to (640,0), f is 64 and g is 0,
// so side 0 runs along y = 64 and side 1 along y = -64. With zero length f and g are 0 and both
// sides stay on the point.
void TStroker::Offsets(const TPoint& from, const TPoint& to, TOffsetSegment* sides) const
{
    const TPointFP v = Difference(to, from);
    const double length = v.x == 0 ? std::fabs(v.y) : v.y == 0 ? std::fabs(v.x) : std::sqrt(v.x * v.x + v.y * v.y);
    const double k = length == 0 ? 1 : m_halfWidth / length;
    const int64_t f = RoundToInt32(k * v.x), g = RoundToInt32(k * v.y);
    auto moved = [](const TPoint& p, int64_t dx, int64_t dy) {
        return TPoint(RoundToInt32(double(p.x + dx)), RoundToInt32(double(p.y + dy)));
    };
    sides[0] = {moved(from, -g, f), moved(to, -g, f)};
    sides[1] = {moved(from, g, -f), moved(to, g, -f)};
}

// The start of a segment: the first of the contour appends the offset starts, any other
// makes the join at its start.
void TStroker::StartOrJoin(const TPoint& from, const TPoint& to)
{
    if (m_segmentCount == 0)
    {
        m_firstSegmentStart = from;
        m_firstSegmentEnd = to;
        m_outline.AppendPoint(TOutlinePoint(m_offsets[0].start));
        m_work.AppendPoint(TOutlinePoint(m_offsets[1].start));
    }
    else
        Join(from);
}

void TStroker::LineTo(const TPoint& point)
{
    if (point == m_current)
        return;
    m_previousVector = m_vector;
    m_vector = Difference(point, m_current);
    Offsets(m_current, point, m_offsets);
    // The join compares the new vector and offsets with the previous ones and asks whether the
    // previous segment was a curve, so m_previousOffsets and m_afterCurve may change only after
    // it.
    StartOrJoin(m_current, point);
    m_outline.AppendPoint(TOutlinePoint(m_offsets[0].end));
    m_work.AppendPoint(TOutlinePoint(m_offsets[1].end));
    m_current = point;
    m_previousOffsets[0] = m_offsets[0];
    m_previousOffsets[1] = m_offsets[1];
    m_afterCurve = false;
    m_segmentCount++;
}

void TStroker::CurveTo(const TPoint* points, size_t n)
{
    if (n != 2 && n != 3)
        return;
    const size_t order = n;
    // Pending pieces share their end points: the stack holds the last piece's points on top.
    TPoint stack[KCurveStackPoints];
    size_t top = 0;
    // Pushed in reverse so that the piece starting at the current point is on top.
    for (size_t i = n; i > 0; i--)
        stack[top++] = points[i - 1];
    stack[top++] = m_current;
    while (top > order)
    {
        TPoint piece[4];
        for (size_t i = 0; i <= order; i++)
            piece[i] = stack[top - 1 - i];
        // Flat enough: no leg (of those longer than the tolerance) turns back against the next.
        TPointFP legs[3];
        size_t legCount = 0;
        for (size_t i = 0; i < order; i++)
            if (!WithinTolerance(piece[i], piece[i + 1], m_tolerance))
                legs[legCount++] = Difference(piece[i + 1], piece[i]);
        bool flat = true;
        for (size_t i = 0; i + 1 < legCount; i++)
            flat = flat && Dot(legs[i], legs[i + 1]) >= 0;
        // A split adds order points to the stack, so this test bounds it: a cubic grows 4, 7, 10
        // and so on to 34, a quadratic 3, 5, 7 and so on to 35. A piece met at that depth is
        // offset even if it is not flat, which ends the loop.
        if (!flat && top + order <= KMaxPendingPoints)
        {
            TPoint halves[7];
            if (order == 3)
            {
                TCubicBezier cubic{{piece[0], piece[1], piece[2], piece[3]}};
                cubic.SplitInHalf();
                std::copy(cubic.point, cubic.point + 7, halves);
            }
            else
            {
                const TPoint sc = FloorMean(piece[0], piece[1]), ce = FloorMean(piece[1], piece[2]);
                const TPoint m = FloorMean(sc, ce);
                halves[0] = piece[0], halves[1] = sc, halves[2] = m, halves[3] = ce, halves[4] = piece[2];
            }
            // Replace the piece by its two halves, the first on top.
            top -= order + 1;
            for (size_t i = 2 * order + 1; i > 0; i--)
                stack[top++] = halves[i - 1];
            continue;
        }
        OffsetCurvePiece(piece, order);
        top -= order; // the piece's end stays as the next piece's start
    }
}

// Offsets the control polygon instead of the curve itself: each leg is moved to both sides, and
// neighbouring moved legs are crossed to find the new control points. A piece with a single leg
// left is a straight line and gets no control points.
void TStroker::OffsetCurvePiece(const TPoint* piece, size_t order)
{
    // The legs of the control polygon that have a length.
    TPoint from[3], to[3];
    size_t legs = 0;
    for (size_t i = 0; i < order; i++)
        if (!(piece[i] == piece[i + 1]))
        {
            from[legs] = piece[i];
            to[legs] = piece[i + 1];
            legs++;
        }
    if (legs == 0)
        return;
    const int32_t controlType = order == 2 ? KQuadraticControlPoint : KCubicControlPoint;
    TOffsetSegment legOffsets[3][2];
    for (size_t i = 0; i < legs; i++)
        Offsets(from[i], to[i], legOffsets[i]);
    m_previousVector = m_vector;
    m_vector = Difference(to[0], from[0]);
    m_offsets[0] = legOffsets[0][0];
    m_offsets[1] = legOffsets[0][1];
    StartOrJoin(from[0], to[0]);
    if (legs > 1)
    {
        CFastPath* paths[2] = {&m_outline, &m_work};
        for (size_t side = 0; side < 2; side++)
        {
            TPoint controls[2];
            for (size_t i = 0; i + 1 < legs; i++)
            {
                const TOffsetSegment& a = legOffsets[i][side];
                const TOffsetSegment& b = legOffsets[i + 1][side];
                // Neighbouring legs in the same direction have parallel offset lines with no
                // single crossing, so the point between the end of one and the start of the next
                // serves as control.
                if (!LineIntersection(a.start, a.end, b.start, b.end, controls[i]))
                    controls[i] = Midpoint(a.end, b.start);
            }
            // A cubic whose polygon lost a leg keeps its kind with one control point doubled.
            const size_t wanted = order == 2 ? 1 : 2;
            for (size_t i = 0; i < wanted; i++)
                paths[side]->AppendPoint(TOutlinePoint(controls[std::min(i, legs - 2)], controlType));
        }
    }
    m_outline.AppendPoint(TOutlinePoint(legOffsets[legs - 1][0].end));
    m_work.AppendPoint(TOutlinePoint(legOffsets[legs - 1][1].end));
    // The next join must see the direction in which the curve ends, not that of its first leg.
    m_vector = Difference(to[legs - 1], from[legs - 1]);
    m_previousOffsets[0] = legOffsets[legs - 1][0];
    m_previousOffsets[1] = legOffsets[legs - 1][1];
    m_current = piece[order];
    m_afterCurve = true;
    m_segmentCount++;
}

// Picks the inner side by the sign of the turn. From direction (1,0) to (0,1) turn is -1, and side
// 0, which is moved toward (0,1), lies inside. At zero the path goes straight on or doubles back,
// so there is no inner side and both get the outer join.
void TStroker::Join(const TPoint& vertex)
{
    if (m_offsets[0].start == m_previousOffsets[0].end && m_offsets[1].start == m_previousOffsets[1].end)
        return;
    const double turn = m_previousVector.y * m_vector.x - m_previousVector.x * m_vector.y;
    if (turn < 0)
    {
        InnerJoin(m_outline, m_previousOffsets[0], m_offsets[0]);
        OuterJoin(m_work, vertex, m_previousOffsets[1], m_offsets[1]);
    }
    else if (turn > 0)
    {
        OuterJoin(m_outline, vertex, m_previousOffsets[0], m_offsets[0]);
        InnerJoin(m_work, m_previousOffsets[1], m_offsets[1]);
    }
    else
    {
        OuterJoin(m_outline, vertex, m_previousOffsets[0], m_offsets[0]);
        OuterJoin(m_work, vertex, m_previousOffsets[1], m_offsets[1]);
    }
}

// Trims two offset sides that overlap. With width 2 and the path (0,0), (640,0), (640,640), side 0
// has (0,64)-(640,64) and (576,0)-(576,640). They cross at (576,64), inside both boxes, so that
// point replaces the end (640,64).
void TStroker::InnerJoin(CFastPath& path, const TOffsetSegment& previous, const TOffsetSegment& current)
{
    if (WithinTolerance(previous.end, current.start, m_tolerance))
        return;
    if (m_afterCurve)
        path.AppendPoint(TOutlinePoint(current.start));
    TPoint x;
    if (!LineIntersection(previous.start, previous.end, current.start, current.end, x))
        x = Midpoint(previous.end, current.start);
    // A crossing of the two lines already lies on both, so a box test is enough to tell whether it
    // falls between a segment's ends.
    if (!InBox(x, previous.start, previous.end))
        path.AppendPoint(TOutlinePoint(current.start));
    else if (m_afterCurve)
        path.AppendPoint(TOutlinePoint(x));
    else if (InBox(x, current.start, current.end))
        ReplaceLastPoint(path, x);
    else
        path.AppendPoint(TOutlinePoint(previous.end));
}

// Fills the gap outside a turn. Joins other than round extend both offset lines to their crossing
// x: in the corner (0,0), (640,0), (640,640) at width 2, side 1 ends at (640,-64), restarts at
// (704,0) and gets x = (704,-64). The restart point is left out, as it lies between x and the end
// of the new segment.
void TStroker::OuterJoin(CFastPath& path, const TPoint& vertex, const TOffsetSegment& previous,
                         const TOffsetSegment& current)
{
    if (WithinTolerance(previous.end, current.start, m_tolerance))
        return;
    if (m_join == KStrokeJoinRound)
    {
        AppendRoundJoin(path, vertex, previous.end, current.start, 0, false);
        return;
    }
    TPoint x;
    if (!LineIntersection(previous.start, previous.end, current.start, current.end, x))
        x = Midpoint(previous.end, current.start);
    const TPointFP toMiter = Difference(x, vertex);
    const double miterLength = VectorLength(toMiter);
    // Compares the limit with miter length over width. In the corner above the vertex is 90.5 from
    // x, so the ratio is 2 * (90.5 / 64) / 2 = 1.41 and a limit of 2 keeps the miter. On a full
    // reversal x is the vertex and the length 0, so a limit of zero or more never reaches the
    // division below.
    if (m_miterLimit < 2 * (miterLength / 64) / m_lineWidth)
    {
        // Cut the miter by the line through Y, perpendicular to the vertex-to-X direction.
        const TPointFP y = TPointFP(vertex) + toMiter * (m_miterLimit * m_lineWidth * 32 / miterLength);
        const TPoint y0 = y.Rounded();
        const TPoint y1 = (y + TPointFP(-toMiter.y, toMiter.x)).Rounded();
        TPoint cutPrevious, cutCurrent;
        if (!LineIntersection(previous.start, previous.end, y0, y1, cutPrevious))
            return;
        // After a curve the last point is the curve's own end, and replacing it would bend the
        // curve. After a line it can slide along that line to the cut.
        if (m_afterCurve)
            path.AppendPoint(TOutlinePoint(cutPrevious));
        else
            ReplaceLastPoint(path, cutPrevious);
        if (LineIntersection(current.start, current.end, y0, y1, cutCurrent))
            path.AppendPoint(TOutlinePoint(cutCurrent));
        return;
    }
    path.AppendPoint(TOutlinePoint(x));
}

void TStroker::Close()
{
    if (!(m_current == m_first) || m_segmentCount == 0)
        return;
    m_previousVector = m_vector;
    m_vector = Difference(m_firstSegmentEnd, m_firstSegmentStart);
    Offsets(m_firstSegmentStart, m_firstSegmentEnd, m_offsets);
    Join(m_first);
    // The join left its final point at the end of each side. Copying it over point 0 makes the
    // first segment start at the joined corner rather than at its raw offset.
    for (CFastPath* path : {&m_outline, &m_work})
        if (path->PointCount() > 0)
            path->SetPoint(0, path->PointAt(path->PointCount() - 1));
}

void TStroker::Finish(bool addCaps)
{
    if (m_outline.PointCount() == 0 && m_work.PointCount() == 0)
        return;
    const TContour work = m_work.ContourAt(m_work.ContourCount() - 1);
    const size_t workCount = work.PointCount();
    if (m_closed || !addCaps)
    {
        m_outline.SetClosed(m_closed);
        m_outline.BeginContour(m_closed);
        for (size_t i = workCount; i > 0; i--)
            m_outline.AppendPoint(work.PointAt(i - 1));
        return;
    }
    if (workCount == 0 || m_outline.PointCount() == 0)
        return;
    TOutlinePoint* outlinePoints = m_outline.OutlinePointData();
    const size_t outlineCount = m_outline.PointCount();
    // Taken as copies, since a square cap moves them while m_work stays unchanged. The return loop
    // below skips both ends of the work side for that reason.
    TOutlinePoint workFirst = work.PointAt(0), workLast = work.PointAt(workCount - 1);
    if (m_cap == KStrokeCapSquare)
    {
        // Half the width along the line: the outline-to-work vector turned a quarter turn.
        auto extend = [](TOutlinePoint& a, TOutlinePoint& b, int sign) {
            // At the end of a line to (640,0) with width 2 the half vector across is (0,-64), and
            // sign 1 turns it into (64,0), forward. At the start, sign -1 gives (-64,0), backward.
            const int64_t dx = (int64_t(b.x) - a.x) / 2, dy = (int64_t(b.y) - a.y) / 2;
            const int64_t ex = -dy * sign, ey = dx * sign;
            a = TOutlinePoint(RoundToInt32(double(a.x + ex)), RoundToInt32(double(a.y + ey)), a.type);
            b = TOutlinePoint(RoundToInt32(double(b.x + ex)), RoundToInt32(double(b.y + ey)), b.type);
        };
        extend(outlinePoints[0], workFirst, -1);
        extend(outlinePoints[outlineCount - 1], workLast, 1);
    }
    const TPoint outlineFirst = outlinePoints[0];
    const TPoint outlineLast = outlinePoints[outlineCount - 1];
    if (m_cap == KStrokeCapRound)
        m_outline.AppendRoundCap(Midpoint(outlineLast, workLast), outlineLast, workLast, false);
    else
        m_outline.AppendPoint(TOutlinePoint(TPoint(workLast)));
    for (size_t i = workCount - 1; i > 1; i--)
        m_outline.AppendPoint(work.PointAt(i - 1));
    if (workCount > 1)
        m_outline.AppendPoint(TOutlinePoint(TPoint(workFirst)));
    if (m_cap == KStrokeCapRound)
        m_outline.AppendRoundCap(Midpoint(TPoint(workFirst), outlineFirst), TPoint(workFirst), outlineFirst, false);
    else
        m_outline.AppendPoint(TOutlinePoint(outlineFirst));
    m_outline.SetClosed(true);
}

// Draws the arc from start to end as cubic pieces of about a quarter turn at most. Mode 0 takes
// the shorter way, 1 the other way round, 2 forces a positive sweep and 3 rules one out. A sweep
// of 90 degrees stays 90 in modes 0 and 2 and becomes -270 in modes 1 and 3.
void TStroker::AppendRoundJoin(MWritableContour& target, const TPoint& centre, const TPoint& start, const TPoint& end,
                               int32_t mode, bool appendStart)
{
    if (start == end)
        return;
    if (start == centre || end == centre)
        target.AppendPoint(TOutlinePoint(end));
    const TPointFP s = Difference(start, centre) * (1.0 / 64), e = Difference(end, centre) * (1.0 / 64);
    auto angle = [](const TPointFP& v) { return v.x == 0 && v.y == 0 ? 0.0 : std::atan2(v.y, v.x); };
    // Brought into the range from -pi to pi: from 170 to -170 degrees the difference is -340, and
    // adding 360 leaves 20. KArcEpsilon lets a half turn stay positive despite rounding.
    double sweep = angle(e) - angle(s);
    if (sweep < 0)
        sweep += 2 * KPi;
    if (sweep > KPi + KArcEpsilon)
        sweep -= 2 * KPi;
    if ((mode == 1 || mode == 2) && sweep <= 0)
        sweep += 2 * KPi;
    else if ((mode == 1 || mode == 3) && sweep > 0)
        sweep -= 2 * KPi;
    // A quarter turn gives 1 part, a half turn 2 and a zero sweep 1; KArcEpsilon keeps rounding
    // from adding a part at exact multiples.
    const int parts = 1 + int((std::fabs(sweep) - KArcEpsilon) / (KPi / 2));
    const double theta = sweep / parts;
    // Start and end in the same direction (different radii) sweep nothing: straight controls.
    const double c = theta == 0 ? 0 : (1 - std::cos(theta / 2)) * 4 / (3 * std::sin(theta / 2));
    const size_t old = target.PointCount();
    const size_t added = size_t(3 * parts) + (appendStart ? 1 : 0);
    target.Resize(old + added);
    TOutlinePoint* out = target.OutlinePointData();
    if (!out)
        return;
    out += old;
    if (appendStart)
        *out++ = TOutlinePoint(start);
    if (parts == 1)
    {
        // Ten-bit fixed point: a quarter turn has c = 0.5523 and j = 566. About centre (0,0),
        // start (64,0) and end (0,64) give the controls (64,35) and (35,64). Each end uses its own
        // radius, so the piece meets both exactly.
        const int64_t j = int64_t(c * 1024 + 0.5);
        const int64_t dx = int64_t(start.x) - centre.x, dy = int64_t(start.y) - centre.y;
        const int64_t ex = int64_t(end.x) - centre.x, ey = int64_t(end.y) - centre.y;
        auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        out[0] = TOutlinePoint(clamp32(start.x - ((dy * j) >> 10)), clamp32(start.y + ((dx * j) >> 10)), KCubicControlPoint);
        out[1] = TOutlinePoint(clamp32(end.x + ((ey * j) >> 10)), clamp32(end.y - ((ex * j) >> 10)), KCubicControlPoint);
        out[2] = TOutlinePoint(end);
        return;
    }
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    auto rotate = [cosT, sinT](const TPointFP& p) { return TPointFP(p.x * cosT - p.y * sinT, p.x * sinT + p.y * cosT); };
    // Only the first part is worked out, from start; the loop turns its three points by theta for
    // each further part.
    TPointFP c1 = s + TPointFP(-s.y, s.x) * c;
    TPointFP c2 = rotate(s - TPointFP(-s.y, s.x) * c);
    TPointFP p = rotate(s);
    auto place = [&centre](const TPointFP& v) {
        return TPoint(RoundToInt32(centre.x + 64 * v.x), RoundToInt32(centre.y + 64 * v.y));
    };
    for (int i = 0; i < parts; i++)
    {
        *out++ = TOutlinePoint(place(c1), KCubicControlPoint);
        *out++ = TOutlinePoint(place(c2), KCubicControlPoint);
        *out++ = TOutlinePoint(place(p));
        c1 = rotate(c1);
        c2 = rotate(c2);
        p = rotate(p);
    }
}

// The path must not be one of the envelope's own, as both are cleared before it is read. Each
// contour gets a fresh TStroker, so no join state carries over.
void StrokePath(CEnvelope& envelope, const MPath& path, const TStrokeParameters& parameters, const TClipRegion* clip)
{
    if (clip && clip->Rect().IsUnbounded())
        clip = nullptr;
    envelope.Outline().Clear();
    envelope.WorkPath().Clear();
    for (size_t i = 0, n = path.ContourCount(); i < n; i++)
    {
        const TContour view = path.ContourAt(i);
        if (view.PointCount() <= (view.IsClosed() ? 2u : 1u))
            continue;
        TStroker stroker(envelope, parameters);
        envelope.Outline().BeginContour(false);
        envelope.WorkPath().BeginContour(false);
        stroker.AddPath(view, clip);
        if (view.IsClosed())
            stroker.Close();
        stroker.Finish(true);
    }
}

void StrokeContourSides(CEnvelope& envelope, const MContour& contour, double width, const TClipRegion* clip)
{
    envelope.Outline().Clear();
    envelope.WorkPath().Clear();
    // The cap and the miter limit have no effect here: Finish(false) adds no caps, and round joins
    // do not consult the limit.
    TStroker stroker(envelope, TStrokeParameters{width, KStrokeCapRound, KStrokeJoinRound, 2.0});
    envelope.Outline().BeginContour(false);
    envelope.WorkPath().BeginContour(false);
    stroker.AddPath(contour, clip);
    if (contour.IsClosed())
        stroker.Close();
    stroker.Finish(false);
    // When nothing was drawn, Finish returns early and leaves the empty contour begun above.
    // Clearing it gives an empty result no contours at all.
    if (envelope.Outline().ContourCount() == 1 && envelope.Outline().PointCount() == 0)
        envelope.Outline().Clear();
}

} // namespace Galdrimon
