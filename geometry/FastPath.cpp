/*
 * Keeps the points of all contours end to end in one vector, with a record of first index and
 * count for each contour. The two counters mark the part in use, while the vector sizes show how
 * much storage can be overwritten. Writes go to the last contour, whose points end the used part.
 */
#include "geometry/FastPath.h"

namespace Galdrimon
{

TContour CFastPath::ContourAt(size_t index) const
{
    // The view points into m_points, so growing or trimming that vector can leave it dangling.
    const TContourRecord& record = m_contours[index];
    return TContour(m_points.data() + record.first, record.count, record.closed);
}

size_t CFastPath::PointCount() const
{
    return m_contourCount ? Last().count : 0;
}

TOutlinePoint CFastPath::PointAt(size_t index) const
{
    return m_points[Last().first + index];
}

bool CFastPath::IsClosed() const
{
    return m_contourCount ? Last().closed : false;
}

void CFastPath::SetPoint(size_t index, const TOutlinePoint& point)
{
    m_points[Last().first + index] = point;
}

void CFastPath::Resize(size_t count)
{
    TContourRecord& last = Last();
    const size_t oldEnd = last.first + last.count;
    // With first = 10 and three points, Resize(5) moves the end to 15 and resets slots 13 and 14;
    // shrinking resets nothing.
    m_pointCount = last.first + count;
    if (m_points.size() < m_pointCount)
        m_points.resize(m_pointCount);
    // Slots kept from earlier use read as new points (0, 0) too.
    for (size_t i = oldEnd; i < m_pointCount; ++i)
        m_points[i] = TOutlinePoint();
    last.count = count;
}

void CFastPath::SetClosed(bool closed)
{
    if (m_contourCount)
        Last().closed = closed;
}

void CFastPath::AppendPoint(const TOutlinePoint& point)
{
    // The count in use never exceeds the vector's size, so push_back also lands at index
    // m_pointCount.
    if (m_pointCount < m_points.size())
        m_points[m_pointCount] = point;
    else
        m_points.push_back(point);
    ++m_pointCount;
    ++Last().count;
}

TOutlinePoint* CFastPath::OutlinePointData()
{
    return m_contourCount ? m_points.data() + Last().first : nullptr;
}

void CFastPath::Clear()
{
    m_pointCount = 0;
    m_contourCount = 0;
    if (m_points.size() > KKeptPoints)
    {
        // The vector must be cut down first, because shrink_to_fit cannot go below its size.
        m_points.resize(KKeptPoints);
        m_points.shrink_to_fit();
    }
    if (m_contours.size() > KKeptContours)
    {
        m_contours.resize(KKeptContours);
        m_contours.shrink_to_fit();
    }
}

void CFastPath::BeginContour(bool closed)
{
    const TContourRecord record{m_pointCount, 0, closed};
    if (m_contourCount < m_contours.size())
        m_contours[m_contourCount] = record;
    else
        m_contours.push_back(record);
    ++m_contourCount;
}

void CFastPath::TransformPoints(const TTransform& transform)
{
    for (size_t i = 0; i < m_pointCount; i++)
        transform.TransformPoint(m_points[i]);
}

} // namespace Galdrimon
