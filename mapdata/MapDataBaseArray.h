// CMapDataBaseArray: the ordered map databases that a map view draws and searches and that a
// map data set manages. The first is the main map. The array itself is shared between the
// data set and every map view over it, so a database added or removed through one is what
// the others see.
#pragma once

#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;

using CMapDataBaseArray = std::vector<std::shared_ptr<CMapDataBase>>;

} // namespace Galdrimon
