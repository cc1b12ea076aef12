// Clip regions: the area to which paths are cut when objects are found, drawn or routed.
#pragma once

#include "geometry/Outline.h"
#include "geometry/Rect.h"

namespace Galdrimon
{

// A rectangle, or any path with its bounding rectangle. When the region is rectangular its
// outline is the rectangle's four corners and clipping uses the rectangle; otherwise
// clipping uses the outline and the rectangle is the outline's bounds. MPath::ClipKind
// decides from the rectangle alone whether a path needs clipping at all.
class TClipRegion
{
public:
    // A rectangular region; a reversed rectangle is normalised (min <= max on each axis).
    explicit TClipRegion(const TRect& rect);
    // A region from a path: a single rectangular contour gives a rectangular region, any
    // other path a region of that shape (a copy) with its bounds as rectangle.
    explicit TClipRegion(const MPath& path);

    const TRect& Rect() const { return m_rect; }
    const COutline& Outline() const { return m_outline; }
    bool IsRectangular() const { return m_rectangular; }

private:
    TRect m_rect;
    COutline m_outline;
    bool m_rectangular = true;
};

} // namespace Galdrimon
