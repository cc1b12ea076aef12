// Test fixtures built from compact text: "0,0 10,0 10,10" is a contour of three on-curve
// points; a point written "5,5q" is a quadratic control point, "5,5c" a cubic one; "|"
// separates contours of a path.
#pragma once

#include "geometry/Outline.h"

#include <sstream>
#include <string>

namespace Galdrimon::Test
{

inline CContour MakeContour(const std::string& text, bool closed = false)
{
    CContour contour;
    contour.SetClosed(closed);
    std::istringstream in(text);
    std::string item;
    while (in >> item)
    {
        int32_t type = KOnCurvePoint;
        if (item.back() == 'q' || item.back() == 'c')
        {
            type = item.back() == 'q' ? KQuadraticControlPoint : KCubicControlPoint;
            item.pop_back();
        }
        const size_t comma = item.find(',');
        // Appended directly so that repeated points are kept as written.
        contour.Points().push_back(TOutlinePoint(std::stoi(item.substr(0, comma)), std::stoi(item.substr(comma + 1)), type));
    }
    return contour;
}

inline COutline MakeOutline(const std::string& text, bool closed = false)
{
    COutline outline;
    size_t start = 0;
    for (;;)
    {
        const size_t bar = text.find('|', start);
        outline.AppendContour(MakeContour(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start), closed));
        if (bar == std::string::npos)
            return outline;
        start = bar + 1;
    }
}

} // namespace Galdrimon::Test
