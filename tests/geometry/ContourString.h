// The text form of a contour for test expectations, the same form MakeContour reads:
// "x,y" for on-curve points, "x,yq" for quadratic and "x,yc" for cubic control points.
#pragma once

#include <string>

#include "geometry/Path.h"

namespace Galdrimon::Test
{

inline std::string ContourString(const MContour& contour)
{
    std::string text;
    for (size_t i = 0; i < contour.PointCount(); i++)
    {
        const TOutlinePoint p = contour.PointAt(i);
        text += (i ? " " : "") + std::to_string(p.x) + "," + std::to_string(p.y);
        if (p.type == KQuadraticControlPoint)
            text += "q";
        else if (p.type == KCubicControlPoint)
            text += "c";
    }
    return text;
}

} // namespace Galdrimon::Test
