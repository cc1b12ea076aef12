/*
 * Computes candidate label positions without drawing or testing them. TPathLabelSearch is stepped
 * in a loop: Next names an offset along the path, and Failed must follow an unsuccessful attempt,
 * since it alone moves the two cursors outward. LabelPlacesBesideRect returns its whole list at
 * once, from a table of factors applied to the sizes of label and rectangle. MakePolygonLabelLine
 * lengthens a line within a limit.
 */
#include "draw/LabelPositions.h"

#include <cmath>
#include <span>

namespace Galdrimon
{

TPathLabelSearch::TPathLabelSearch(double pathLength, double labelWidth, int32_t pathPosition)
    : m_length(pathLength), m_width(labelWidth), m_centre(pathPosition == 0), m_zeroLength(pathLength == 0)
{
    double first = 0;
    if (!m_zeroLength)
    {
        const double fraction = pathPosition == 1 ? 0.2 : pathPosition == 2 ? 0.8 : 0.5;
        first = pathLength * fraction - labelWidth / 2;
    }
    m_down = m_up = first;
    m_towardStart = pathPosition != 1;
}

// A label of width 20 centred on a path of 100 is tried at 40, 61 and 19; then m_up is 82, too
// near the end, and m_down is -2. Without Failed in between, the same offset comes again.
bool TPathLabelSearch::Next(double& offset)
{
    if (m_done)
        return false;
    if (m_zeroLength)
    {
        offset = 0;
        return true;
    }
    // The cursors only move outward, so both flags stay true once set. A centred label of 30 on a
    // path of 20 starts at -5 with both set and gets no offset.
    if (m_length <= m_up + m_width)
        m_endReached = true;
    if (m_down < 0)
        m_startReached = true;
    if (m_towardStart && !m_startReached)
        offset = m_down;
    else if (m_endReached)
    {
        if (m_startReached)
        {
            m_done = true;
            return false;
        }
        m_towardStart = true;
        offset = m_down;
    }
    else
    {
        m_towardStart = false;
        offset = m_up;
    }
    return true;
}

// The offset must be exactly the value from Next: it is compared for equality, and another value
// would move neither cursor.
void TPathLabelSearch::Failed(double offset)
{
    if (m_zeroLength)
    {
        m_done = true;
        return;
    }
    // At the first attempt both cursors stand at the offset and both move.
    if (offset == m_down)
        m_down = offset - m_width - 1;
    if (offset == m_up)
        m_up = offset + m_width + 1;
    // Only a centred label changes sides after each failure; the others change in Next, once their
    // first side is used up.
    if (m_centre)
        m_towardStart = !m_towardStart;
}

std::vector<TLabelPlace> LabelPlacesBesideRect(double width, double ascent, double descent, const TRect& rect,
                                               const TPoint& anchor, int32_t triangleSize, bool pointOnly,
                                               const TPointFP& up)
{
    // Factors of one place: a0 for the label's width, a1 for half the rectangle's width plus the
    // gap, a2 for the descent, a3 for the ascent, a4 for half the height plus the gap. With width
    // 40, descent 3, half sizes of 8 and no gap, the row for above gives x = -20 and y = -3 - 8 =
    // -11.
    struct TRow
    {
        double a0, a1, a2, a3, a4;
    };
    static constexpr TRow KRows[] = {{0, 1, 0, 0, 0},       {-1, -1, 0, 0, 0},     {-0.5, 0, -1, 0, -1},
                                     {-0.5, 0, 0, 1, 1},    {-0.25, 0, -1, 0, -1}, {-0.25, 0, 0, 1, 1},
                                     {-0.75, 0, -1, 0, -1}, {-0.75, 0, 0, 1, 1}};
    static constexpr TRow KPointRow = {-0.5, 0, 0, 0, 0};

    const bool rotated = !(up.x == 0 && up.y == 1);
    double u = double(rect.Width()) / 2, t = double(rect.Height()) / 2;
    double cosA = 1, sinA = 0;
    if (rotated)
    {
        // Half the diagonal reaches the corners, so a turned place clears the rectangle whatever
        // the angle.
        u = t = std::hypot(double(rect.Width()), double(rect.Height())) / 2;
        const double angle = std::atan2(up.x, up.y);
        cosA = std::cos(angle);
        sinA = std::sin(angle);
    }
    auto rotate = [&](double& x, double& y)
    {
        const double rx = x * cosA - y * sinA;
        y = x * sinA + y * cosA;
        x = rx;
    };
    const bool pointer = triangleSize >= 1;
    const double v = pointer ? triangleSize : 0;
    const double cx = (double(rect.minX) + rect.maxX) / 2, cy = (double(rect.minY) + rect.maxY) / 2;

    std::vector<TLabelPlace> places;
    const bool single = pointOnly && !pointer;
    for (const TRow& row : single ? std::span<const TRow>(&KPointRow, 1) : std::span<const TRow>(KRows))
    {
        double x = row.a0 * width + row.a1 * (u + v);
        double y = row.a2 * descent + row.a3 * ascent + row.a4 * (t + v);
        if (!rect.IsEmpty())
        {
            x += row.a1 > 0 ? 1 : row.a1 < 0 ? -1 : 0;
            y += row.a4 > 0 ? 1 : row.a4 < 0 ? -1 : 0;
        }
        rotate(x, y);
        TLabelPlace place;
        place.origin = TPoint(RoundToInt32(cx + x), RoundToInt32(cy + y));
        if (pointer)
        {
            const double s = triangleSize;
            // Built pointing right, apex first: size 8 puts the base 544 units (8.5 pixels) out
            // and 256 (4 pixels) to each side. The loop below turns it to the row's side.
            std::array<TPointFP, 3> points = {TPointFP(0, 0), TPointFP(64 * s + 32, 32 * s),
                                              TPointFP(64 * s + 32, -32 * s)};
            for (TPointFP& p : points)
            {
                if (row.a1 < 0)
                    p.x = -p.x;
                else if (row.a4 < 0)
                    p = TPointFP(p.y, -p.x);
                else if (row.a4 > 0)
                    p = TPointFP(p.y, p.x);
            }
            for (size_t i = 0; i < 3; ++i)
            {
                double px = points[i].x / 64 + row.a1 * u, py = points[i].y / 64 + row.a4 * t;
                rotate(px, py);
                place.triangle[i] = TPoint(RoundToInt32(px * 64 + anchor.x), RoundToInt32(py * 64 + anchor.y));
            }
            place.hasTriangle = true;
        }
        places.push_back(place);
    }
    return places;
}

CContour MakePolygonLabelLine(const TPoint& p0, const TPoint& p1, double extra, double factor)
{
    const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
    const double r = std::hypot(dx, dy);
    if (2 * extra + r > r * factor)
        extra = (r * factor - r) / 2;
    CContour line;
    const double ux = r > 0 ? dx / r : 0, uy = r > 0 ? dy / r : 0;
    line.AppendPoint(TOutlinePoint(RoundToInt32(p0.x - ux * extra), RoundToInt32(p0.y - uy * extra)));
    line.AppendPoint(TOutlinePoint(RoundToInt32(p1.x + ux * extra), RoundToInt32(p1.y + uy * extra)));
    return line;
}

} // namespace Galdrimon
