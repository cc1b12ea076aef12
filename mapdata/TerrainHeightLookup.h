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

// The layers of height arrays: 16-bit heights in metres, and 8-bit heights coded in hundreds
// of feet. A pattern names the layer itself and every layer under it.
inline constexpr const char* KTerrainHeightMetresLayer = "terrain-height-metres/";
inline constexpr const char* KTerrainHeightFeetLayer = "terrain-height-feet/";

class CTerrainHeightLookup
{
public:
    // A lookup over the databases (the list and its databases must outlive the lookup).
    // With cacheSize -1 every height array is loaded now: per database those of the metres
    // layers within its extent, or when it has none those of the feet layers (each
    // database's clip boundary is set aside meanwhile); a point outside them all is then
    // unknown without searching again. With a cache size of 0 or more nothing is loaded now:
    // arrays are searched for at the points asked and the last used ones kept, at most that
    // many (at least one, so that a lookup of size 0 does not search afresh at every point).
    explicit CTerrainHeightLookup(const std::vector<CMapDataBase*>& databases, int32_t cacheSize = -1);
    ~CTerrainHeightLookup();
    CTerrainHeightLookup(const CTerrainHeightLookup&) = delete;
    CTerrainHeightLookup& operator=(const CTerrainHeightLookup&) = delete;

    // The height in metres at a map point from the first cached array that knows it, else
    // (unless everything was loaded) from the first array found there, which then replaces
    // the least recently used cache entry; KUnknownHeight when none knows it. Throws the
    // databases' result codes.
    int32_t HeightAt(const TPoint& point);

private:
    struct TEntry
    {
        std::unique_ptr<CMapObject> object;
        bool sixteenBit = false;
        TTransform mapToPixel;
        TRect bounds;
        // The use counter at the entry's last use; 0 for an entry never filled.
        int64_t stamp = 0;
    };
    // Fills the entry from an array object; false (the object left alone) for an object
    // that is not an array with a transform.
    bool Fill(TEntry& entry, std::unique_ptr<CMapObject>& object);
    // Searches the databases at the point in the layers of the pattern.
    int32_t Search(const TPoint& point, const char* pattern);

    const std::vector<CMapDataBase*>* m_databases;
    std::vector<TEntry> m_entries;
    int64_t m_useCounter = 0;
    bool m_complete = false;
};

} // namespace Galdrimon
