// CRoadObjectIndex: the road objects that route points may join, of a map small enough to keep
// them all in memory, with a grid over their bounds, so that the roads near a point are picked
// from memory instead of being read from the map for every point.
//
// The objects are those FindRoadObjectsInRect finds over the databases' whole extent for
// joining points (ferries left out, closed roads included and marked), read once, after the
// first KSearchesBeforeKeeping searches (which the map answers), and again when the compiled
// profile changes. A search of a rectangle gives the objects whose record box meets it in the
// order a search of the map gives them: per database, per layer, by position in the file, the
// order of the whole read. Only compiled maps whose road layers are small are kept (at most
// KMaxRoadBytes of road data); for others, and for databases that can be edited or are
// clipped, the index answers nothing and the map is read as before.
// Not thread-safe: one router's thread uses it.
#pragma once

#include "geometry/Rect.h"
#include "mapdata/MapObject.h"
#include "routing/RoadObjects.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class TCompiledProfile;

namespace Router
{
class MFilter;
}

class CRoadObjectIndex
{
public:
    // 4 MiB of road data (the layers' trees in the file), the roads of a city.
    static constexpr int64_t KMaxRoadBytes = int64_t(4) << 20;
    // The searches answered by reading the map before the roads are kept: a router made for a
    // route or two reads only the squares around its points.
    static constexpr uint32_t KSearchesBeforeKeeping = 16;

    CRoadObjectIndex() = default;
    // A copy starts empty: the roads are read again when it is first asked.
    CRoadObjectIndex(const CRoadObjectIndex&) {}
    CRoadObjectIndex& operator=(const CRoadObjectIndex& other)
    {
        if (this != &other)
            *this = CRoadObjectIndex();
        return *this;
    }
    CRoadObjectIndex(CRoadObjectIndex&&) = default;
    CRoadObjectIndex& operator=(CRoadObjectIndex&&) = default;

    /*
    The roads in `rect` (map coordinates, not empty) as FindRoadObjectsInRect finds them with
    the filter and the compiled profile, ferries left out and closed roads included, into
    `found` (owned by the index, valid until the next call); false, leaving `found` empty, when
    the index cannot stand in for reading the map. Throws the databases' codes.
    */
    bool Find(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
              const TCompiledProfile& profile, const TRect& rect, std::vector<const TRoadObject*>& found);

private:
    // Reads every road, or finds that the databases are not to be kept.
    void Build(const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
               const TCompiledProfile& profile);

    std::vector<CMapDataBase*> m_databases;
    uint32_t m_searches = 0;
    uint32_t m_serial = 0;
    bool m_built = false;
    bool m_usable = false;
    std::vector<TRoadObject> m_roads;
    // Each road's record box (its bounds made one unit wide or high where they have no extent).
    std::vector<TRect> m_boxes;
    // The grid: cells of m_cellSize units from m_origin, m_columns by m_rows, each listing the
    // roads whose box meets it in ascending order.
    TPoint m_origin;
    int64_t m_cellSize = 1;
    int64_t m_columns = 0;
    int64_t m_rows = 0;
    std::vector<uint32_t> m_cellStart;
    std::vector<uint32_t> m_cellRoads;
    std::vector<uint32_t> m_gathered;
};

// The side of the index's grid cells, from `cellSize` (map units, the cell wanted) doubled
// until the grid over `extent` has at most about a million cells and the roads' boxes
// (each listed in every cell it meets) fill at most 4 Mi entries.
int64_t RoadIndexCellSize(const std::vector<TRect>& boxes, const TRect& extent, int64_t cellSize);

} // namespace Galdrimon
