/*
 * Compares paths point by point and appends the points of a view to an editable contour. Appending
 * grows the target first, then fills the new places by the fastest route its storage allows.
 */
#include "geometry/Path.h"

#include <cstring>

namespace Galdrimon
{

bool MPath::operator==(const MPath& other) const
{
    const size_t contourCount = ContourCount();
    if (contourCount != other.ContourCount())
        return false;
    for (size_t c = 0; c < contourCount; ++c)
    {
        const TContour a = ContourAt(c);
        const TContour b = other.ContourAt(c);
        const size_t n = a.PointCount();
        if (n != b.PointCount())
            return false;
        // PointAt gives plain points type 0, so a plain contour can equal a typed one whose points
        // are all on-curve.
        for (size_t i = 0; i < n; ++i)
            if (a.PointAt(i) != b.PointAt(i))
                return false;
    }
    return true;
}

void MWritableContour::AppendContour(const TContour& view)
{
    const size_t n = view.PointCount();
    if (n == 0)
        return;
    const size_t old = PointCount();
    Resize(old + n);
    // The count is read back because some contours cannot grow; only places that really exist are
    // filled. The storage pointers are fetched after Resize, which may move the points.
    const size_t added = PointCount() - old;
    if (added == 0)
        return;
    if (TOutlinePoint* outline = OutlinePointData())
    {
        if (view.HasTypes())
            std::memcpy(outline + old, view.OutlinePoints(), added * sizeof(TOutlinePoint));
        else
            for (size_t i = 0; i < added; ++i)
                outline[old + i] = TOutlinePoint(view.Points()[i]);
    }
    else if (TPoint* plain = PointData())
    {
        // Assigning to a plain point keeps x and y and drops the type, so control points become
        // ordinary vertices.
        if (view.HasTypes())
            for (size_t i = 0; i < added; ++i)
                plain[old + i] = view.OutlinePoints()[i];
        else
            std::memcpy(plain + old, view.Points(), added * sizeof(TPoint));
    }
    else
    {
        for (size_t i = 0; i < added; ++i)
            SetPoint(old + i, view.PointAt(i));
    }
}

} // namespace Galdrimon
