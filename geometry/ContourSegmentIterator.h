// Iteration over the segments of a contour.
#pragma once

#include "geometry/Path.h"

namespace Galdrimon
{

// Walks the segments of a contour. For a closed contour whose last point differs from its
// first (x, y or type), the closing segment (last point to first point) comes first; then
// (point 0, point 1), (point 1, point 2) and so on. A contour of fewer than two points has
// no segments. The iterator holds a view: the contour must stay unchanged meanwhile.
//
//     TContourSegmentIterator it(contour);
//     while (it.Next())
//         Use(it.Start(), it.End());
class TContourSegmentIterator
{
public:
    explicit TContourSegmentIterator(const MContour& contour) : TContourSegmentIterator(contour.ContourAt(0)) {}
    explicit TContourSegmentIterator(const TContour& contour) : m_contour(contour)
    {
        const size_t n = m_contour.PointCount();
        if (n < 2)
            m_next = n; // no segments
        else if (m_contour.IsClosed() && m_contour.PointAt(n - 1) != m_contour.PointAt(0))
            m_next = size_t(-1); // start with the closing segment
    }

    // Moves to the next segment; false when there is none.
    bool Next()
    {
        const size_t n = m_contour.PointCount();
        if (m_next == size_t(-1))
        {
            m_startIndex = n - 1;
            m_endIndex = 0;
            m_next = 0;
            return true;
        }
        if (m_next + 1 >= n)
            return false;
        m_startIndex = m_next;
        m_endIndex = ++m_next;
        return true;
    }

    // The current segment, valid after Next returned true.
    size_t StartIndex() const { return m_startIndex; }
    size_t EndIndex() const { return m_endIndex; }
    TOutlinePoint Start() const { return m_contour.PointAt(m_startIndex); }
    TOutlinePoint End() const { return m_contour.PointAt(m_endIndex); }
    TPointFP StartFP() const { return m_contour.PointFP(m_startIndex); }
    TPointFP EndFP() const { return m_contour.PointFP(m_endIndex); }

private:
    TContour m_contour;
    size_t m_next = 0; // start index of the next regular segment; size_t(-1) for the closing one
    size_t m_startIndex = 0;
    size_t m_endIndex = 0;
};

} // namespace Galdrimon
