// Z-levels of roads: levels given as a layer of level points ("zlevels", each with the
// link number "_L" of its road and, in its integer attribute, the one-based point number in
// the high 16 bits and the signed level in the low 16), or as the levels at a road's first
// and last point ("_F", "_T"). Each level moves its road point's x coordinate by the level,
// and the road gets its average level in bits 12 to 15 of its integer attribute.
#pragma once

#include "mapdata/MapDataBase.h"
#include "mapdata/StringTable.h"

#include <vector>

namespace Galdrimon
{

// Applies the level layer when any input has level points, else the from-to levels, to
// the one-contour objects of the road layers of the inputs (those of the standard route
// filter). Returns true when levels were applied. Level points are taken out of their
// databases. Only inputs that keep their objects per layer (shapefiles, OpenStreetMap
// files) are looked at.
bool ApplyZLevels(const std::vector<CMapDataBase*>& dataBases, CStringTable& strings);

} // namespace Galdrimon
