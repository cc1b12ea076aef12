// The small map the style tests draw: a Web Mercator memory database in map units.
#pragma once

#include "ContourText.h"

#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <memory>

namespace Galdrimon::Test
{

// One line in the layer "land" and, when extraLayer is given, a small polygon in it.
inline std::shared_ptr<CMemoryMapDataBase> MakeLandDataBase(const char* extraLayer = nullptr)
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormatMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    uint64_t id = 0;
    database->InsertObject(KMapObjectLine, CString("land"), MakeOutline("0,0 100000,80000"), CString(), 0, id, false);
    id = 0;
    if (extraLayer)
        database->InsertObject(KMapObjectPolygon, CString(extraLayer), MakeOutline("0,0 10,0 10,10"), CString(), 0,
                               id, false);
    return database;
}

} // namespace Galdrimon::Test
