// Layer names as patterns, and the rank that puts the layers of a compiled map in their
// final order (boundaries first, then places, waterways, land, roads and so on).
#pragma once

#include "base/String.h"

#include <cstdint>
#include <string_view>

namespace Galdrimon
{

// True when the layer name matches the pattern (ASCII): a pattern ending in '/' matches
// the name without the slash and every name that begins with the whole pattern; any other
// pattern matches only the same name.
bool LayerNameMatch(std::u16string_view name, std::string_view pattern);

// The rank of a layer: its group's rank (boundaries 126, places 105, waterways 72, land,
// tourism and outline 69, roads 54, railways 30, ferries 27, paths 15, buildings and
// amenities 9) plus 2 for a name ending in "/major" and 1 for one ending in "/mid"; 0 for
// a name of no group.
int32_t LayerRank(std::u16string_view name);

// The final order of layers: a higher rank first, names ascending (UTF-16 units) among
// equal ranks.
bool LayerOrderLess(std::u16string_view a, std::u16string_view b);

} // namespace Galdrimon
