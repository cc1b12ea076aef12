// An empty memory database of points in 32nds of a map unit, in Web Mercator unless another
// projection is given: the usual start of tests and fuzz targets of the map formats.
#pragma once

#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <memory>

namespace Galdrimon::Test
{

inline std::unique_ptr<CMemoryMapDataBase> NewMemoryDataBase(const char* projection = KDefaultWebMercatorParameters)
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(projection);
    return std::make_unique<CMemoryMapDataBase>(param);
}

} // namespace Galdrimon::Test
