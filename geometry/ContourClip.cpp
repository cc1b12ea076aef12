/*
 * Cuts contours, curves included, to a rectangle. Closed contours go through two slab passes in
 * doubles, one per axis, with the points of the first pass feeding the second, and come out as one
 * closed contour. Open contours go through a clipper in integer coordinates that begins a new
 * output contour when the path comes back in. Both clippers keep a current point from which the
 * next segment starts, so a move must come before lines and curves. Polygons of doubles get the
 * same two passes, without curves.
 */
#include "geometry/ContourClip.h"

#include <algorithm>
#include <cmath>

#include "geometry/Bezier.h"

namespace Galdrimon
{

namespace
{

// Limits how deep a curve is halved in search of monotone pieces, so the recursion ends even if
// the halves never become monotone.
constexpr int KMaxCurveDepth = 32;

// Accepts the ends in either order and includes them, so a control point level with an end still
// counts as monotone.
template <class T>
bool Between(T a, T value, T b)
{
    return (a <= value && value <= b) || (b <= value && value <= a);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TSlabClipper

TSlabClipper::TSlabClipper(const TRectFP& rect, bool xAxis) :
    m_rect(rect), m_xAxis(xAxis), m_low(xAxis ? rect.minX : rect.minY), m_high(xAxis ? rect.maxX : rect.maxY)
{
}

// The clip axis gets the value itself rather than a computed one, so rounding cannot push the
// point off the clip line. For a = (5, 0), b = (15, 20) and x = 10 the fraction is 0.5 and the
// result (10, 10). The two points must differ on the clip axis, or this divides by zero.
TPointFP TSlabClipper::Crossing(const TPointFP& a, const TPointFP& b, double value) const
{
    if (m_xAxis)
        return TPointFP(value, a.y + (value - a.x) / (b.x - a.x) * (b.y - a.y));
    return TPointFP(a.x + (value - a.y) / (b.y - a.y) * (b.x - a.x), value);
}

// A start outside the slab is remembered but not emitted; the segment that enters later emits its
// own crossing point.
void TSlabClipper::MoveTo(const TPointFP& point)
{
    m_current = point;
    if (Inside(Axis(point)))
        Emit(point, KOnCurvePoint);
}

void TSlabClipper::LineTo(const TPointFP& point)
{
    const TPointFP start = m_current;
    const double a = Axis(start), b = Axis(point);
    m_current = point;
    // Nothing is emitted for a segment beyond one clip line. When the path returns over that line,
    // the new crossing follows the last one in the output, so the closed shape runs along the clip
    // line between them.
    if ((a < m_low && b < m_low) || (a > m_high && b > m_high))
        return;
    if (Inside(a) && Inside(b))
    {
        Emit(point, KOnCurvePoint);
        return;
    }
    // One of these may lie beyond the segment's ends; the cases below use just those really
    // crossed. Ends equal on this axis have returned above, so the division is by a non-zero
    // length.
    const TPointFP low = Crossing(start, point, m_low), high = Crossing(start, point, m_high);
    // A segment passing right through gives both crossings in the direction of travel. With a slab
    // from 0 to 10, going from -5 to 15 emits 0 and then 10, and the reverse emits 10 and then 0.
    if (a < m_low && b > m_high)
    {
        Emit(low, KOnCurvePoint);
        Emit(high, KOnCurvePoint);
        return;
    }
    if (a > m_high && b < m_low)
    {
        Emit(high, KOnCurvePoint);
        Emit(low, KOnCurvePoint);
        return;
    }
    // Exactly one end is inside here. Leaving emits the crossing alone; entering emits the
    // crossing and then the end point.
    Emit(a < m_low || b < m_low ? low : high, KOnCurvePoint);
    if (!Inside(a))
        Emit(point, KOnCurvePoint);
}

// Tests the box around the control points, which encloses the whole curve. It looks at both axes
// although a pass cuts on one, so a curve beside the rectangle on the other axis is also
// simplified. Touching an edge counts as missing.
bool TSlabClipper::CurveMissesRect(const TPointFP* points, int count) const
{
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (int i = 1; i < count; i++)
    {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    return !(m_rect.maxX > minX && m_rect.minX < maxX && m_rect.maxY > minY && m_rect.minY < maxY);
}

// Handles a curve of 2 (quadratic) or 3 (cubic) order, with order + 1 points in p, which the cuts
// overwrite. On entry m_current must equal p[0], since the fallback to LineTo starts there; each
// way out leaves it at the curve's original end, which is what lets the second half follow the
// first.
void TSlabClipper::ClipCurve(TPointFP* p, int order, int depth)
{
    const int32_t controlType = order == 2 ? KQuadraticControlPoint : KCubicControlPoint;
    // A curve that misses the rectangle can become a straight line, because its exact shape does
    // not show, but its end still matters for the closed outline.
    if (CurveMissesRect(p, order + 1) || depth > KMaxCurveDepth)
    {
        LineTo(p[order]);
        return;
    }
    bool allInside = true;
    for (int i = 0; i <= order; i++)
        allInside = allInside && Inside(Axis(p[i]));
    // A curve stays within the hull of its control points, so if those are inside, no cut is
    // needed. The start is not emitted, as the move or segment before it has done that.
    if (allInside)
    {
        for (int i = 1; i < order; i++)
            Emit(p[i], controlType);
        Emit(p[order], KOnCurvePoint);
        m_current = p[order];
        return;
    }
    const double s = Axis(p[0]), e = Axis(p[order]);
    // A curve monotone on the clip axis meets each clip line at most once, which the single cuts
    // below rely on. Other curves are halved until this holds.
    const bool monotone = order == 2 ? Between(s, Axis(p[1]), e)
                                     : (s <= Axis(p[1]) && Axis(p[1]) <= Axis(p[2]) && Axis(p[2]) <= e) ||
                                           (s >= Axis(p[1]) && Axis(p[1]) >= Axis(p[2]) && Axis(p[2]) >= e);
    if (!monotone)
    {
        TPointFP first[4], second[4];
        SplitCurveInTwo(p, order, 0.5, first, second);
        ClipCurve(first, order, depth + 1);
        ClipCurve(second, order, depth + 1);
        return;
    }
    // Set before the cuts change p, so that the next segment starts from the true end and not from
    // the clip line.
    m_current = p[order];
    // Cut at each clip line the curve crosses strictly, keeping the inner part.
    auto split = [&](double value, bool keepFirst) {
        if (order == 2)
        {
            TQuadraticBezierD curve{p[0]};
            curve.SplitAtX(p[1], p[2], value, keepFirst);
            p[0] = curve.start;
        }
        else
        {
            TCubicBezierD curve{p[0]};
            curve.SplitAtX(p[1], p[2], p[3], value, keepFirst);
            p[0] = curve.start;
        }
    };
    auto splitY = [&](double value, bool keepFirst) {
        if (order == 2)
        {
            TQuadraticBezierD curve{p[0]};
            curve.SplitAtY(p[1], p[2], value, keepFirst);
            p[0] = curve.start;
        }
        else
        {
            TCubicBezierD curve{p[0]};
            curve.SplitAtY(p[1], p[2], p[3], value, keepFirst);
            p[0] = curve.start;
        }
    };
    auto cut = [&](double value, bool keepFirst) { m_xAxis ? split(value, keepFirst) : splitY(value, keepFirst); };
    // For a slab from 0 to 10 and a curve from -5 to 15, the cut at 0 keeps the later part and the
    // cut at 10 the earlier part, leaving 0 to 10. A falling curve swaps which part is kept. The
    // values s and e are from before the cuts, but remain valid for both tests.
    if (e > s)
    {
        if (s < m_low && m_low < e)
            cut(m_low, false);
        if (s < m_high && m_high < e)
            cut(m_high, true);
    }
    else
    {
        if (e < m_low && m_low < s)
            cut(m_low, true);
        if (e < m_high && m_high < s)
            cut(m_high, false);
    }
    // After a cut the start is a new point on the clip line and has to be emitted. If the curve
    // began inside, this can repeat the previous point; MContour::ClipToRect loses such repeats
    // when it appends to a CContour.
    Emit(p[0], KOnCurvePoint);
    for (int i = 1; i < order; i++)
        Emit(p[i], controlType);
    Emit(p[order], KOnCurvePoint);
}

void TSlabClipper::QuadraticTo(const TPointFP& control, const TPointFP& point)
{
    TPointFP p[3] = {m_current, control, point};
    ClipCurve(p, 2, 0);
}

void TSlabClipper::CubicTo(const TPointFP& control1, const TPointFP& control2, const TPointFP& point)
{
    TPointFP p[4] = {m_current, control1, control2, point};
    ClipCurve(p, 3, 0);
}

void TSlabClipper::AddPath(const MPath& path, const TClipRegion* region)
{
    for (size_t i = 0, n = path.ContourCount(); i < n; i++)
        AddContour(path.ContourAt(i), region);
}

namespace
{

// Feeds a contour to a clipper, first cutting it to a clip region's rectangle when needed.
template <class Clipper>
void FeedContour(Clipper& clipper, const TContour& contour, const TClipRegion* region)
{
    // The pieces are fed back without a region, so the recursion goes one level deep. A region
    // that is unbounded, or for which ClipKind gives 0, costs no intermediate outline.
    if (region && !region->Rect().IsUnbounded() && contour.ClipKind(*region) != 0)
    {
        if (contour.PointCount() < 2)
            return;
        const COutline pieces = ClipContourToRect(contour, region->Rect());
        for (size_t i = 0; i < pieces.ContourCount(); i++)
            FeedContour(clipper, pieces.ContourAt(i), nullptr);
        return;
    }
    if (contour.HasTypes())
        clipper.AddOutlinePoints(contour.OutlinePoints(), contour.PointCount(), contour.IsClosed());
    else
        clipper.AddPoints(contour.Points(), contour.PointCount(), contour.IsClosed());
}

template <class Clipper>
void FeedPoints(Clipper& clipper, const TPoint* points, size_t count, bool closed)
{
    if (count < 2)
        return;
    clipper.MoveTo(points[0]);
    for (size_t i = 1; i < count; i++)
        clipper.LineTo(points[i]);
    // A closed contour normally does not repeat its first point, so the closing line is added
    // here, unless the points already end where they began.
    if (closed && !(points[count - 1] == points[0]))
        clipper.LineTo(points[0]);
}

} // namespace

void TSlabClipper::AddContour(const TContour& contour, const TClipRegion* region)
{
    FeedContour(*this, contour, region);
}

void TSlabClipper::AddPoints(const TPoint* points, size_t count, bool closed)
{
    FeedPoints(*this, points, count, closed);
}

void TSlabClipper::AddOutlinePoints(const TOutlinePoint* points, size_t count, bool closed)
{
    WalkOutlinePoints(points, count, closed, *this);
}

void TSlabClipper::AddOutlinePointsD(const TOutlinePointD* points, size_t count, bool closed)
{
    WalkOutlinePoints(points, count, closed, *this);
}

// ---------------------------------------------------------------------------------------
// TOpenContourClipper

CContour& TOpenContourClipper::Piece(const TPoint& start)
{
    // A null m_piece means that the path is between pieces. The start point is used just when a
    // new contour is opened; otherwise the open contour already ends there.
    if (!m_piece)
    {
        m_piece = &m_output.AppendContour();
        m_piece->AppendPoint(TOutlinePoint(start));
    }
    return *m_piece;
}

void TOpenContourClipper::MoveTo(const TPoint& point)
{
    m_current = point;
    m_piece = nullptr;
}

void TOpenContourClipper::LineTo(const TPoint& point)
{
    const TPoint start = m_current;
    m_current = point;
    TPoint a, b;
    // On a hit, a and b are the ends of the part that is kept.
    bool hit = m_rect.ClipLine(start, point, &a, &b);
    // A segment lying on the minimum edge is kept: retry with that edge moved out by one.
    if (!hit && start.x == point.x && point.x == m_rect.minX && m_rect.minX > INT32_MIN)
    {
        TRect widened = m_rect;
        widened.minX--;
        hit = widened.ClipLine(start, point, &a, &b);
    }
    else if (!hit && start.y == point.y && point.y == m_rect.minY && m_rect.minY > INT32_MIN)
    {
        TRect widened = m_rect;
        widened.minY--;
        hit = widened.ClipLine(start, point, &a, &b);
    }
    if (hit)
        Piece(a).AppendPoint(TOutlinePoint(b));
    // Once the path ends a segment outside, the next visible part must open a new contour, or the
    // two would be joined by a line that the input does not have.
    if (Outside(m_current))
        m_piece = nullptr;
}

// The points are taken by value, so clipping them here leaves the caller's curve alone.
void TOpenContourClipper::ClipQuadratic(TPoint s, TPoint c, TPoint e, int depth)
{
    if (!Outside(s) && !Outside(c) && !Outside(e))
    {
        // Wholly inside: kept unchanged, without halving.
        m_current = e;
        CContour& piece = Piece(s);
        piece.AppendPoint(TOutlinePoint(c, KQuadraticControlPoint));
        piece.AppendPoint(TOutlinePoint(e));
        return;
    }
    // Both axes must be monotone here, because this clipper cuts against the whole rectangle at
    // once.
    const bool monotone = Between(s.x, c.x, e.x) && Between(s.y, c.y, e.y);
    if (!monotone && depth < KMaxCurveDepth)
    {
        // Halves the curve at its middle by repeated means. For x values 0, 10, 0 the means are 5
        // and 5 and the middle is 5, giving 0, 5, 5 and 5, 5, 0, both monotone. The halves share m
        // exactly, so they join without a gap.
        const TPoint sc = FloorMean(s, c), ce = FloorMean(c, e), m = FloorMean(sc, ce);
        ClipQuadratic(s, sc, m, depth + 1);
        ClipQuadratic(m, ce, e, depth + 1);
        return;
    }
    m_current = e;
    if (!monotone)
        LineTo(e);
    else if (ClipQuadraticToRect(s, c, e, m_rect))
    {
        CContour& piece = Piece(s);
        piece.AppendPoint(TOutlinePoint(c, KQuadraticControlPoint));
        piece.AppendPoint(TOutlinePoint(e));
    }
    // Tests the original end kept in m_current; e may have been cut back to the edge by now and
    // would not show that the path left.
    if (Outside(m_current))
        m_piece = nullptr;
}

void TOpenContourClipper::ClipCubic(TPoint s, TPoint c1, TPoint c2, TPoint e, int depth)
{
    if (!Outside(s) && !Outside(c1) && !Outside(c2) && !Outside(e))
    {
        // Wholly inside: kept unchanged, without halving.
        m_current = e;
        CContour& piece = Piece(s);
        piece.AppendPoint(TOutlinePoint(c1, KCubicControlPoint));
        piece.AppendPoint(TOutlinePoint(c2, KCubicControlPoint));
        piece.AppendPoint(TOutlinePoint(e));
        return;
    }
    // Tells whether four values run in one direction, equal neighbours allowed.
    auto ordered = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        return (a <= b && b <= c && c <= d) || (a >= b && b >= c && c >= d);
    };
    const bool monotone = ordered(s.x, c1.x, c2.x, e.x) && ordered(s.y, c1.y, c2.y, e.y);
    if (!monotone && depth < KMaxCurveDepth)
    {
        TCubicBezier halves{{s, c1, c2, e}};
        halves.SplitInHalf();
        const TCubicBezier h = halves;
        // The split gives seven points, with point 3 as the end of the first half and the start of
        // the second.
        ClipCubic(h.point[0], h.point[1], h.point[2], h.point[3], depth + 1);
        ClipCubic(h.point[3], h.point[4], h.point[5], h.point[6], depth + 1);
        return;
    }
    m_current = e;
    if (!monotone)
        LineTo(e);
    else if (TCubicBezier::ClipToRect(s, c1, c2, e, m_rect))
    {
        CContour& piece = Piece(s);
        piece.AppendPoint(TOutlinePoint(c1, KCubicControlPoint));
        piece.AppendPoint(TOutlinePoint(c2, KCubicControlPoint));
        piece.AppendPoint(TOutlinePoint(e));
    }
    if (Outside(m_current))
        m_piece = nullptr;
}

void TOpenContourClipper::QuadraticTo(const TPoint& control, const TPoint& point)
{
    ClipQuadratic(m_current, control, point, 0);
}

void TOpenContourClipper::CubicTo(const TPoint& control1, const TPoint& control2, const TPoint& point)
{
    ClipCubic(m_current, control1, control2, point, 0);
}

void TOpenContourClipper::AddPath(const MPath& path, const TClipRegion* region)
{
    for (size_t i = 0, n = path.ContourCount(); i < n; i++)
        AddContour(path.ContourAt(i), region);
}

void TOpenContourClipper::AddContour(const TContour& contour, const TClipRegion* region)
{
    FeedContour(*this, contour, region);
}

void TOpenContourClipper::AddPoints(const TPoint* points, size_t count, bool closed)
{
    FeedPoints(*this, points, count, closed);
}

void TOpenContourClipper::AddOutlinePoints(const TOutlinePoint* points, size_t count, bool closed)
{
    WalkOutlinePoints(points, count, closed, *this);
}

// ---------------------------------------------------------------------------------------
// Contour operations

void MContour::ClipToRect(COutline& output, const TRect& rect) const
{
    // An open contour may give several pieces, or none, all appended to the output. A closed one
    // gives at most one contour, even if the rectangle cuts its shape into separate parts; those
    // stay linked along the rectangle's edges.
    const TContour view = ContourAt(0);
    if (!view.IsClosed())
    {
        TOpenContourClipper clipper(output, rect);
        clipper.AddContour(view);
        return;
    }
    // Each stage gives about as many points as it is fed, a few more where it cuts.
    TSlabClipper stageX(TRectFP(rect), true);
    stageX.Reserve(view.PointCount() + 8);
    stageX.AddContour(view);
    const std::vector<TOutlinePointD>& between = stageX.Output();
    TSlabClipper stageY(TRectFP(rect), false);
    stageY.Reserve(between.size() + 8);
    // The first pass does not mark its output as closed, so it is passed as closed here to have
    // the line from the last point to the first clipped too.
    stageY.AddOutlinePointsD(between.data(), between.size(), true);
    const std::vector<TOutlinePointD>& result = stageY.Output();
    if (result.size() < 2)
        return;
    CContour& contour = output.AppendContour();
    contour.SetClosed(true);
    contour.Reserve(result.size());
    // Rounding can bring neighbours together, as with 3.2 and 3.4; AppendPoint then drops the
    // repeated on-curve point, so the contour can be shorter than the reserved size.
    for (const TOutlinePointD& p : result)
        contour.AppendPoint(TOutlinePoint(RoundToInt32(p.x), RoundToInt32(p.y), p.type));
}

COutline ClipContourToRect(const MContour& contour, const TRect& rect)
{
    COutline output;
    contour.ClipToRect(output, rect);
    return output;
}

// ---------------------------------------------------------------------------------------
// Polygons of doubles

namespace
{

// One pass of the polygon clip on one axis.
std::vector<TPointFP> ClipPolygonOnAxis(const std::vector<TPointFP>& in, bool xAxis, double low, double high)
{
    std::vector<TPointFP> out;
    const size_t n = in.size();
    if (n < 2)
        return out;
    auto axis = [xAxis](const TPointFP& p) { return xAxis ? p.x : p.y; };
    auto crossing = [&](const TPointFP& s, const TPointFP& e, double v) {
        const double t = (v - axis(s)) / (axis(e) - axis(s));
        return xAxis ? TPointFP(v, s.y + t * (e.y - s.y)) : TPointFP(s.x + t * (e.x - s.x), v);
    };
    // Takes the edges in turn, with j % n closing the polygon. An edge adds its end but not its
    // start, which the edge before has added; the first edge has none before it and adds its own.
    // If the first point is inside, the last edge adds it again, and ClipToRect removes that copy.
    for (size_t j = 1; j <= n; j++)
    {
        const TPointFP& s = in[j - 1];
        const TPointFP& e = in[j % n];
        const double a = axis(s), b = axis(e);
        if ((a < low && b < low) || (a > high && b > high))
            continue;
        const bool sInside = low <= a && a <= high, eInside = low <= b && b <= high;
        if (sInside && eInside)
        {
            if (j == 1)
                out.push_back(s);
            out.push_back(e);
            continue;
        }
        if ((a < low && b > high) || (a > high && b < low))
        {
            if (a < low)
            {
                out.push_back(crossing(s, e, low));
                out.push_back(crossing(s, e, high));
            }
            else
            {
                out.push_back(crossing(s, e, high));
                out.push_back(crossing(s, e, low));
            }
            continue;
        }
        // One end is inside and the other outside. With limits 0 and 10, an edge from 5 to 15
        // gives the crossing at 10, preceded by 5 if it is the first edge; from 15 to 5 it gives
        // 10 and then 5.
        if (j == 1 && !eInside)
            out.push_back(s);
        out.push_back(crossing(s, e, a < low || b < low ? low : high));
        if (!sInside)
            out.push_back(e);
    }
    return out;
}

} // namespace

TPolygonSetD TPolygonSetD::ClipToRect(const TPolygon& polygon, const TRectFP& rect)
{
    TPolygonSetD result;
    if (polygon.size() < 2)
        return result;
    TPolygon clipped = ClipPolygonOnAxis(ClipPolygonOnAxis(polygon, true, rect.minX, rect.maxX), false, rect.minY,
                                         rect.maxY);
    // Repeated points (where the polygon runs along an edge or touches a corner) are
    // dropped, so that a polygon cut down to a point or a sliver gives no polygon.
    clipped.erase(std::unique(clipped.begin(), clipped.end()), clipped.end());
    // std::unique compares neighbours but not the last point with the first, so that pair is
    // checked here. One removal is enough, since no equal neighbours remain.
    if (clipped.size() > 1 && clipped.back() == clipped.front())
        clipped.pop_back();
    if (clipped.size() >= 3)
        result.m_polygons.push_back(std::move(clipped));
    return result;
}

TRectFP PolygonBoundsD(const TPolygonSetD::TPolygon& polygon)
{
    // An empty polygon has no first point to start the bounds from, so it gets a default
    // rectangle.
    if (polygon.empty())
        return TRectFP();
    TRectFP r(polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y);
    for (const TPointFP& p : polygon)
    {
        r.minX = std::min(r.minX, p.x);
        r.minY = std::min(r.minY, p.y);
        r.maxX = std::max(r.maxX, p.x);
        r.maxY = std::max(r.maxY, p.y);
    }
    return r;
}

TRectFP TPolygonSetD::Bounds() const
{
    bool any = false;
    TRectFP r;
    for (const TPolygon& polygon : m_polygons)
    {
        if (polygon.empty())
            continue;
        const TRectFP b = PolygonBoundsD(polygon);
        // The first non-empty polygon replaces the default rectangle instead of being merged with
        // it, so the default cannot widen the bounds. Empty polygons are skipped for the same
        // reason, and a set without points returns the default.
        if (!any)
            r = b;
        else
        {
            r.minX = std::min(r.minX, b.minX);
            r.minY = std::min(r.minY, b.minY);
            r.maxX = std::max(r.maxX, b.maxX);
            r.maxY = std::max(r.maxY, b.maxY);
        }
        any = true;
    }
    return r;
}

} // namespace Galdrimon
