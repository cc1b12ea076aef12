/*
 * Fills an outline with its own copies of another path's contours or with a rectangle. Each
 * constructor hands over to the method that can also refill an existing outline, and the source is
 * read through views, so any kind of path will do.
 */
#include "geometry/Outline.h"

namespace Galdrimon
{

COutline::COutline(const MPath& path)
{
    Assign(path);
}

COutline::COutline(const TRect& rect)
{
    SetToRect(rect);
}

void COutline::Assign(const MPath& path)
{
    if (&path == this)
        return;
    // Build aside first: the path may be one of this outline's own contours.
    std::vector<CContour> contours;
    const size_t count = path.ContourCount();
    contours.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const TContour view = path.ContourAt(i);
        CContour& contour = contours.emplace_back();
        // The flag is copied here because AppendContour transfers points only.
        contour.SetClosed(view.IsClosed());
        contour.AppendContour(view);
    }
    m_contours = std::move(contours);
}

void COutline::SetToRect(const TRect& rect)
{
    m_contours.clear();
    CContour& contour = AppendContour();
    contour.SetClosed(true);
    // The corners run anticlockwise with y up: a rectangle from (0, 0) to (10, 5) gives (0, 0),
    // (10, 0), (10, 5), (0, 5).
    contour.AppendPoint(TPoint(rect.minX, rect.minY));
    contour.AppendPoint(TPoint(rect.maxX, rect.minY));
    contour.AppendPoint(TPoint(rect.maxX, rect.maxY));
    contour.AppendPoint(TPoint(rect.minX, rect.maxY));
}

CContour& COutline::AppendContour()
{
    return m_contours.emplace_back();
}

CContour& COutline::AppendContour(const CContour& contour)
{
    return m_contours.emplace_back(contour);
}

CContour& COutline::AppendContour(CContour&& contour)
{
    return m_contours.emplace_back(std::move(contour));
}

} // namespace Galdrimon
