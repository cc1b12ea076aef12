/*
 * Grows a running extent by one object's box at a time.
 */
#include "import/OsmExtent.h"

namespace Galdrimon
{

void AddToOsmExtent(TRect& extent, TRect box)
{
    // An inverted box, such as one no point was combined into, adds nothing.
    if (box.minX > box.maxX || box.minY > box.maxY)
        return;
    extent.Combine(box.Thickened(true));
}

} // namespace Galdrimon
