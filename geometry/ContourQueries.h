// Helpers shared by the contour queries and the path measures. The queries themselves are
// members of MContour (geometry/Path.h).
#pragma once

#include "geometry/Point.h"

namespace Galdrimon
{

// The even-odd step of point containment: true when the edge p-q counts as crossing the
// horizontal ray from (x, y) to the right. Exactly one end must lie strictly below y; ends
// to the right of the point count by the side test, so points on the boundary fall either
// way depending on the edge's direction.
inline bool EdgeCrossesRay(const TPointFP& p, const TPointFP& q, double x, double y)
{
    if ((y > p.y) == (y > q.y))
        return false;
    if (x <= p.x && x < q.x)
        return true;
    if (x > p.x && x >= q.x)
        return false;
    return (((q.y - y) * (p.x - x) - (q.x - x) * (p.y - y)) > 0) == (p.y < q.y);
}

} // namespace Galdrimon
