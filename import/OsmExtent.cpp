#include "import/OsmExtent.h"

#include <climits>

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

} // namespace Galdrimon
