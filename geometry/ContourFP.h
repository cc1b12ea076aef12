// TContourFP: a view of a contour of double-precision points.
#pragma once

#include "geometry/Rect.h"

namespace Galdrimon
{

// A non-owning view of points of doubles [begin, end) and a closed flag. Its tests follow
// the rules of the integer contour tests (MContour::IntersectsRect and MContour::Contains).
struct TContourFP
{
    const TPointFP* begin = nullptr;
    const TPointFP* end = nullptr;
    bool closed = false;

    size_t PointCount() const { return size_t(end - begin); }
    // Exact test against a half-open rectangle.
    bool IntersectsRect(const TRectFP& rect) const;
    // Even-odd containment, the contour taken as closed; fewer than three points contain
    // nothing.
    bool Contains(const TPointFP& point) const;
};

} // namespace Galdrimon
