// The point of a polyline nearest to a given point, as the routers split a road where a
// route point joins it.
#pragma once

#include "geometry/Point.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace Galdrimon
{

// The segment (index of its first point) and the point on it nearest p, rounded half away
// from zero; the first segment wins ties. The polyline must have at least one point; one
// point gives (0, that point).
inline std::pair<size_t, TPoint> NearestOnPolyline(const std::vector<TPoint>& points, const TPoint& p)
{
    double best = std::numeric_limits<double>::max();
    std::pair<size_t, TPoint> result{0, points.front()};
    for (size_t i = 0; i + 1 < points.size(); i++)
    {
        const double ax = points[i].x, ay = points[i].y;
        const double dx = double(points[i + 1].x) - ax, dy = double(points[i + 1].y) - ay;
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double x = ax + t * dx, y = ay + t * dy;
        const double d = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
        if (d < best)
        {
            best = d;
            result = {i, TPoint(RoundToInt32(x), RoundToInt32(y))};
        }
    }
    return result;
}

} // namespace Galdrimon
