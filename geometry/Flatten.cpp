/*
 * Turns contours of lines and Bezier curves into straight pieces and measures along them. A
 * traverser clips a contour if asked, walks its points and halves each curve until it is flat,
 * passing the results to the floating-point MoveTo and LineTo. One traverser writes these to a new
 * outline, the other to the measured segments of CFlattenedPath, which answer queries by distance.
 * TPathIterator stands apart: it steps along the stored points of a path without flattening
 * curves.
 */
#include "geometry/Flatten.h"

#include <cmath>

#include "geometry/Bezier.h"
#include "geometry/ClipRegion.h"
#include "geometry/ContourClip.h"
#include "geometry/OutlineWalk.h"

namespace Galdrimon
{

namespace
{

// At most 16 halvings (65536 segments a curve): a tolerance finer than the curve's size
// calls for would otherwise make millions of segments of one curve spanning the coordinate
// range (2^33 units flattened to within 0.001 needs 22 halvings). Sixteen still keep such a
// curve within 2 units, and a curve of ordinary size never comes near the limit.
constexpr size_t KFlattenMaxDepth = 16;
// The pending pieces of a cubic share their ends: one piece of four points and one more of
// three per level.
constexpr size_t KFlattenStackPoints = 4 + 3 * KFlattenMaxDepth;

// Feeds the outline walk into a traverser's integer operations.
struct TTraverserSink
{
    TFlattenTraverser& traverser;
    void MoveTo(const TPoint& p) { traverser.MoveTo(p); }
    void LineTo(const TPoint& p) { traverser.LineTo(p); }
    void QuadraticTo(const TPoint& c, const TPoint& e) { traverser.QuadraticTo(c, e); }
    void CubicTo(const TPoint& c1, const TPoint& c2, const TPoint& e) { traverser.CubicTo(c1, c2, e); }
};

double SquaredToleranceOf(double tolerance)
{
    // Zero, negative and very small tolerances all count as 0.001. The value is kept squared to
    // match the squared distances it is compared with.
    return tolerance < 0.001 ? 1e-6 : tolerance * tolerance;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TFlattenTraverser

void TFlattenTraverser::SetTolerance(double tolerance)
{
    m_squaredTolerance = SquaredToleranceOf(tolerance);
}

void TFlattenTraverser::MoveTo(const TPoint& point)
{
    m_current = TPointFP(point);
    MoveTo(m_current);
}

void TFlattenTraverser::LineTo(const TPoint& point)
{
    m_current = TPointFP(point);
    LineTo(m_current);
}

void TFlattenTraverser::QuadraticTo(const TPoint& control, const TPoint& end)
{
    // A curve starts where the last integer operation ended. The start is copied before m_current
    // moves on to the end, ready for the next operation.
    const TPointFP points[3] = {m_current, TPointFP(control), TPointFP(end)};
    m_current = TPointFP(end);
    FlattenCurve(2, points);
}

void TFlattenTraverser::CubicTo(const TPoint& control1, const TPoint& control2, const TPoint& end)
{
    const TPointFP points[4] = {m_current, TPointFP(control1), TPointFP(control2), TPointFP(end)};
    m_current = TPointFP(end);
    FlattenCurve(3, points);
}

void TFlattenTraverser::FlattenCurve(int order, const TPointFP* points)
{
    if (order != 2 && order != 3)
        return;
    const size_t n = size_t(order);
    // Pending pieces share their ends; the top piece starts at stack[top - 1], and
    // depths[pieces - 1] is its number of halvings. Depth first, each level leaves at most
    // one piece pending, so the stack holds the pieces of one path from the top level down.
    TPointFP stack[KFlattenStackPoints];
    size_t depths[KFlattenMaxDepth + 1];
    size_t top = 0, pieces = 0;
    // Pushed in reverse so that the start is on top: a cubic lies as end, control 2, control 1,
    // start.
    for (size_t i = n + 1; i > 0; i--)
        stack[top++] = points[i - 1];
    depths[pieces++] = 0;
    while (pieces > 0)
    {
        const TPointFP* piece = &stack[top - 1 - n]; // piece[n] is the start, piece[0] the end
        const TPointFP& start = piece[n];
        const TPointFP& end = piece[0];
        const size_t depth = depths[pieces - 1];
        bool flat = true;
        // A Bezier curve stays within the hull of its points, so control points this close to the
        // chord keep the whole curve as close. Measuring to the segment, not the endless line,
        // also catches control points beyond its ends.
        for (size_t i = 1; i < n && flat; i++)
            flat = SquaredDistanceToSegment(start, end, piece[i]) <= m_squaredTolerance;
        if (flat || depth == KFlattenMaxDepth)
        {
            LineTo(end);
            // Drops n points, not n + 1: the end of this piece stays on the stack as the start of
            // the next pending one.
            top -= n;
            pieces--;
            continue;
        }
        // De Casteljau at t = 0.5; the halves replace the piece, the first half on top.
        TPointFP curve[4], first[4], second[4];
        // Copied out, start first, because piece points into the stack that the halves are about
        // to overwrite.
        for (size_t i = 0; i <= n; i++)
            curve[i] = piece[n - i];
        SplitCurveInTwo(curve, order, 0.5, first, second);
        top -= n + 1;
        for (size_t i = n + 1; i > 0; i--)
            stack[top++] = second[i - 1];
        // Dropped here and pushed again as the end of the first half, so splitting a cubic turns
        // four stacked points into seven.
        top--; // the middle point is shared
        for (size_t i = n + 1; i > 0; i--)
            stack[top++] = first[i - 1];
        // The slot of the split piece now belongs to the second half, and the new slot above it to
        // the first.
        depths[pieces - 1] = depth + 1;
        depths[pieces++] = depth + 1;
    }
}

void TFlattenTraverser::TraverseContour(const TOutlinePoint* points, size_t count, bool closed)
{
    TTraverserSink sink{*this};
    WalkOutlinePoints(points, count, closed, sink);
}

void TFlattenTraverser::TraversePoints(const TPoint* points, size_t count, bool closed)
{
    // A single point makes no line, so not even a MoveTo is sent.
    if (count < 2)
        return;
    MoveTo(points[0]);
    for (size_t i = 1; i < count; i++)
        LineTo(points[i]);
    // A contour that already repeats its first point gets no extra closing line of zero length.
    if (closed && !(points[count - 1] == points[0]))
        LineTo(points[0]);
}

void TFlattenTraverser::TraverseContourClipped(const TContour& contour, const TClipRegion* region)
{
    // Clipping uses only the region's rectangle, and is skipped when that is unbounded or ClipKind
    // gives 0.
    if (region && !region->Rect().IsUnbounded() && contour.ClipKind(*region) != 0)
    {
        if (contour.PointCount() < 2)
            return;
        // The pieces own the points that the views below refer to, so they must outlive the loop.
        // A null region keeps them from being clipped again.
        const COutline pieces = ClipContourToRect(contour, region->Rect());
        for (size_t i = 0; i < pieces.ContourCount(); i++)
            TraverseContourClipped(pieces.ContourAt(i), nullptr);
        return;
    }
    if (contour.HasTypes())
        TraverseContour(contour.OutlinePoints(), contour.PointCount(), contour.IsClosed());
    else
        TraversePoints(contour.Points(), contour.PointCount(), contour.IsClosed());
}

void TFlattenTraverser::TraversePathClipped(const MPath& path, const TClipRegion* region)
{
    for (size_t i = 0, n = path.ContourCount(); i < n; i++)
        TraverseContourClipped(path.ContourAt(i), region);
}

// ---------------------------------------------------------------------------------------
// TFlatPathTraverser and MPath::Flatten

void TFlatPathTraverser::MoveTo(const TPointFP& point)
{
    // Each MoveTo opens a new output contour, which takes the closed flag set beforehand.
    m_contour = &m_output.AppendContour();
    m_contour->SetClosed(m_closed);
    m_contour->AppendPoint(TOutlinePoint(point.Rounded()));
}

void TFlatPathTraverser::LineTo(const TPointFP& point)
{
    if (m_contour)
        m_contour->AppendPoint(TOutlinePoint(point.Rounded()));
}

COutline MPath::Flatten(double tolerance) const
{
    COutline result;
    TFlatPathTraverser traverser(result);
    traverser.SetTolerance(tolerance);
    for (size_t i = 0, n = ContourCount(); i < n; i++)
    {
        const TContour view = ContourAt(i);
        // Must come before the traversal, since MoveTo reads the flag. The closing line is written
        // out too: a closed triangle without point types becomes four points, the last equal to
        // the first.
        traverser.SetClosed(view.IsClosed());
        traverser.TraverseContourClipped(view, nullptr);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// CFlattenedPath

void TMyFlatPathTraverser::MoveTo(const TPointFP& point)
{
    // Only remembers the start, so the jump between two contours adds no segment and no length.
    m_last = point * (1 / m_scale);
}

void TMyFlatPathTraverser::LineTo(const TPointFP& point)
{
    const TPointFP p = point * (1 / m_scale);
    m_target.m_segments.emplace_back(m_last, p);
    m_target.m_totalLength += m_target.m_segments.back().Length();
    m_last = p;
}

void CFlattenedPath::Set(const MPath& path, int32_t shift, double tolerance, const TClipRegion* region)
{
    m_segments.clear();
    m_totalLength = 0;
    // Only the low five bits of the shift count: 6 gives a scale of 64, and so does 38.
    const double scale = std::ldexp(1.0, shift & 31);
    TMyFlatPathTraverser traverser(*this, scale);
    // The tolerance is meant in the scaled-down units of the result, but curves are flattened in
    // path units: with shift 6, 0.5 becomes 32.
    traverser.SetTolerance(scale * tolerance);
    traverser.TraversePathClipped(path, region);
}

// Treats all segments, across contours, as one run of length. With lengths 3 and 4, distance 5 is
// 2 along the second segment; distances past either end give the first or last point.
TPointFP CFlattenedPath::PointAtDistance(double distance) const
{
    if (m_segments.empty())
        return TPointFP();
    if (distance <= 0)
        return m_segments.front().Start();
    double walked = 0;
    for (const TSegment& segment : m_segments)
    {
        const double length = segment.Length();
        if (walked + length >= distance)
            return segment.PointAtDistance(distance - walked);
        walked += length;
    }
    return m_segments.back().End();
}

// Cuts out the stretch from start to start + length, keeping the corners between, in 1/64 units.
// With two segments of length 10, start 4 and length 10 give the points at distances 4, 10 and 14.
CContour CFlattenedPath::SubContour(double start, double length) const
{
    CContour result;
    // A negative start moves to 0 without shortening the stretch: start -5 with length 10 covers 0
    // to 10.
    const double s = std::max(0.0, start), e = s + length;
    double walked = 0;
    auto append = [&result](const TPointFP& p) { result.Points().push_back(TOutlinePoint((p * 64).Rounded())); };
    for (const TSegment& segment : m_segments)
    {
        if (!(walked < e))
            break;
        const double end = walked + segment.Length();
        if (s < end)
        {
            // True only in the segment that holds the start; later segments add just their end or
            // the cut point.
            if (walked <= s)
                append(walked < s ? segment.PointAtDistance(s - walked) : segment.Start());
            append(end > e ? segment.PointAtDistance(e - walked) : segment.End());
        }
        walked = end;
    }
    return result;
}

// Gives one straight segment centred on the given distance, laid along the segment found there, so
// it does not bend at corners. With lengths 10 and 10, centre 12 and length 4 run from 0 to 4
// along the second segment.
CFlattenedPath CFlattenedPath::SubPath(double centre, double length) const
{
    CFlattenedPath result;
    if (m_segments.empty())
        return result;
    size_t index = 0;
    double before = 0;
    if (centre > 0)
    {
        // Stays in force when the centre lies beyond the total length.
        index = m_segments.size() - 1;
        double walked = 0;
        for (size_t i = 0; i < m_segments.size(); i++)
        {
            if (walked + m_segments[i].Length() >= centre)
            {
                index = i;
                break;
            }
            walked += m_segments[i].Length();
        }
        before = walked;
        if (index == m_segments.size() - 1)
        {
            // If the search ran off the end, walked includes the last segment too, so the length
            // before it is summed afresh.
            before = 0;
            for (size_t i = 0; i + 1 < m_segments.size(); i++)
                before += m_segments[i].Length();
        }
    }
    const TSegment& segment = m_segments[index];
    const double o = centre - before;
    result.m_segments.emplace_back(segment.PointAtDistance(o - length / 2), segment.PointAtDistance(o + length / 2));
    result.m_totalLength = result.m_segments.back().Length();
    return result;
}

// ---------------------------------------------------------------------------------------
// TPathIterator

TPathIterator::TPathIterator(const MPath& path) : m_path(path)
{
    if (path.ContourCount() > 0)
    {
        m_contour = path.ContourAt(0);
        SetSegment();
    }
    UpdatePosition();
}

void TPathIterator::SetSegment()
{
    m_dx = m_dy = m_length = m_angle = 0;
    // A contour of one point has no segment and keeps the zeros set above.
    if (m_segmentIndex + 1 < m_contour.PointCount())
    {
        const TPoint a = m_contour.XY(m_segmentIndex), b = m_contour.XY(m_segmentIndex + 1);
        // Widened before subtracting, as the difference of two 32-bit coordinates can overflow.
        m_dx = double(b.x) - a.x;
        m_dy = double(b.y) - a.y;
        m_length = std::sqrt(m_dx * m_dx + m_dy * m_dy);
        // The angle is 0 towards positive y and -pi/2 towards positive x.
        m_angle = m_length == 0 ? 0 : std::atan2(-m_dx, m_dy);
    }
}

void TPathIterator::UpdatePosition()
{
    if (m_segmentIndex >= m_contour.PointCount())
        return;
    m_position = m_contour.XY(m_segmentIndex);
    // From (0, 0) to (30, 40) the length is 50, so offset 25 gives (15, 20). A segment of zero
    // length skips this, which avoids dividing by zero.
    if (m_length != 0)
        m_position = TPoint(RoundToInt32(m_position.x + RoundHalfAway(m_offset / m_length * m_dx)),
                            RoundToInt32(m_position.y + RoundHalfAway(m_offset / m_length * m_dy)));
}

// Uses up the distance segment by segment: at offset 8 of a segment of length 10, moving 5 spends
// 2 there and 3 on the next. Passing to another contour costs no distance, and false means the
// path ended first.
bool TPathIterator::Forward(double distance)
{
    if (!(distance > 0))
        return true;
    double step = std::min(m_length - m_offset, distance);
    m_offset += step;
    distance -= step;
    while (distance > 0)
    {
        m_offset = 0;
        // Segment k joins points k and k + 1, so a following segment needs point k + 2 to exist.
        if (m_segmentIndex + 2 < m_contour.PointCount())
            m_segmentIndex++;
        else if (m_contourIndex + 1 < m_path.ContourCount())
        {
            m_contourIndex++;
            m_contour = m_path.ContourAt(m_contourIndex);
            m_segmentIndex = 0;
        }
        else
        {
            UpdatePosition();
            return false;
        }
        SetSegment();
        // A segment of zero length takes a step of 0, and the loop simply moves on to the next.
        step = std::min(m_length - m_offset, distance);
        m_offset += step;
        distance -= step;
    }
    UpdatePosition();
    return true;
}

void TPathIterator::MoveToNearestPoint(const TPointFP& point)
{
    double best = 0;
    bool found = false;
    size_t bestContour = 0;
    int32_t bestSegment = 0;
    TPointFP bestPoint;
    for (size_t c = 0, n = m_path.ContourCount(); c < n; c++)
    {
        TPointFP nearest;
        int32_t segment = 0;
        const double d = m_path.ContourAt(c).DistanceToPoint(point, &nearest, nullptr, nullptr, &segment);
        // On a tie the earlier contour wins.
        if (!found || d < best)
        {
            found = true;
            best = d;
            bestContour = c;
            bestSegment = segment;
            bestPoint = nearest;
        }
        if (d == 0)
            break;
    }
    m_position = found ? bestPoint.Rounded() : TPoint();
    m_offset = m_length = m_angle = m_dx = m_dy = 0;
    m_contour = TContour();
    if (!found)
        return;
    m_contourIndex = bestContour;
    m_contour = m_path.ContourAt(bestContour);
    m_segmentIndex = bestSegment > 0 ? size_t(bestSegment) : 0;
    if (m_contour.PointCount() >= 2)
    {
        // Only segments between neighbouring stored points can be walked, so with four points the
        // index is held to 2.
        if (m_segmentIndex + 1 >= m_contour.PointCount())
            m_segmentIndex = m_contour.PointCount() - 2;
        SetSegment();
        const TPoint start = m_contour.XY(m_segmentIndex);
        // Measured from the rounded position, so that a later Forward sets out from there.
        m_offset = std::hypot(double(m_position.x) - start.x, double(m_position.y) - start.y);
    }
}

// On the last contour this goes to its final segment instead, and returns false once it is already
// there.
bool TPathIterator::SkipToNextContour()
{
    if (m_contourIndex + 1 < m_path.ContourCount())
    {
        m_contourIndex++;
        m_contour = m_path.ContourAt(m_contourIndex);
        m_segmentIndex = 0;
    }
    else
    {
        if (m_contour.PointCount() < 2 || m_segmentIndex + 2 >= m_contour.PointCount())
            return false;
        m_segmentIndex = m_contour.PointCount() - 2;
    }
    SetSegment();
    return true;
}

} // namespace Galdrimon
