// CTerrainHeightLookup: the height of the ground at a map point, from the height arrays
// (array objects of the layers "terrain-height-metres/" and, failing those,
// "terrain-height-feet/") of a list of map databases. The road graph takes the heights of
// road points from it to give arcs their gradient classes.
#pragma once

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Transform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;

// No height known.
constexpr int32_t KUnknownHeight = -32768;

/*
The height in metres of one array object at a map point; false (out = KUnknownHeight) when
the object has no samples of the kind asked for (16-bit heights in metres with sixteenBit,
else 8-bit coded heights in hundreds of feet) or no height there. mapToPixel is the inverse of
the object's array transform (computed when null). The pixel position is held within the
array. 16-bit samples: no height when the nearest sample is -32768, else the bilinear mix of
the known samples around, rounded. 8-bit samples u: 0 is no data; feet (u - 15) x 100 below
196, else (u - 105) x 200; converted to metres and rounded.
*/
bool TerrainHeightAt(const CMapObject& object, const TPoint& point, bool sixteenBit, const TTransform* mapToPixel,
                     int32_t& height);

class CTerrainHeightLookup
{
public:
    // Loads every height array of the databases (the list must outlive the lookup): per
    // database those of "terrain-height-metres/" within its extent, or when it has none
    // those of "terrain-height-feet/". Each database's clip boundary is set aside meanwhile.
    explicit CTerrainHeightLookup(const std::vector<CMapDataBase*>& databases);
    ~CTerrainHeightLookup();
    CTerrainHeightLookup(const CTerrainHeightLookup&) = delete;
    CTerrainHeightLookup& operator=(const CTerrainHeightLookup&) = delete;

    // The height in metres at a map point from the first array that knows it, or
    // KUnknownHeight.
    int32_t HeightAt(const TPoint& point);

private:
    struct TEntry
    {
        std::unique_ptr<CMapObject> object;
        bool sixteenBit = false;
        TTransform mapToPixel;
        TRect bounds;
    };
    std::vector<TEntry> m_entries;
};

} // namespace Galdrimon
