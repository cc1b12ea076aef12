#include "import/OsmExtent.h"

#include <climits>
#include <cmath>

namespace Galdrimon
{

void AddToOsmExtent(TRect& extent, TRect box)
{
    if (box.minX > box.maxX || box.minY > box.maxY)
        return;
    if (box.minX == box.maxX)
    {
        if (box.maxX < INT32_MAX)
            box.maxX++;
        else
            box.minX--;
    }
    if (box.minY == box.maxY)
    {
        if (box.maxY < INT32_MAX)
            box.maxY++;
        else
            box.minY--;
    }
    extent.Combine(box);
}

double OsmBoxSize(const TRect& box)
{
    if (box.minX >= box.maxX || box.minY >= box.maxY)
        return 0;
    const double toRadians = 1.0 / double(1 << 21) * 0.017453292519943295;
    const double west = box.minX * toRadians;
    const double east = box.maxX * toRadians;
    const double south = box.minY * toRadians;
    const double north = box.maxY * toRadians;
    const double c = std::cos(east - west) * std::cos(south) * std::cos(north) + std::sin(south) * std::sin(north);
    if (c >= 1)
        return 0;
    return std::acos(c) * 6378137.0;
}

} // namespace Galdrimon
