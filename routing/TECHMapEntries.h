// The TECH tables a router reads: the table of one map (section 15), or the tiled tables of
// the tile maps of one compiler run (section 17), each tile map holding the records of its
// square of the degree grid. Record identifiers of tiled tables are coded positions naming
// the tile map that holds the record (routing/RouteTiles.h); a record of a square whose map
// is not loaded is missing. The road objects of the tables' road layers are found and loaded
// here too, since a tile's objects and records refer to each other within the tile only.
#pragma once

#include "routing/RouteTiles.h"
#include "routing/TECHTable.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;
class MInputStream;

namespace Router
{

// One map database's TECH table.
struct TTECHMapEntry
{
    CMapDataBase* database = nullptr;
    // The table's own reading stream over the database's route-table reader.
    std::unique_ptr<MInputStream> input;
    std::unique_ptr<CTECHTable> table;
    // The tile map's code (section 17); 0 for section 15.
    uint16_t tile_code = 0;
};

class CTECHMapEntries
{
public:
    /*
    Reads the tables of kind 15 (the first database's) or 17 (every database's that belongs to
    the map set of the first: the others, and second maps of a square, are left out). Throws 15
    without databases, 7 for a database without the table or another kind, 16 for a data
    version above 3 (2 in a tiled table), 10 for a corrupt header or profile chain.
    */
    CTECHMapEntries(const std::vector<CMapDataBase*>& databases, int32_t kind);
    ~CTECHMapEntries();

    const std::vector<TTECHMapEntry>& Entries() const { return m_entries; }
    bool Tiled() const { return m_tiled; }
    // The map set id of the tile maps (0 for section 15).
    uint32_t MapSetId() const { return m_mapSetId; }
    const TTileCoding& Coding() const { return m_coding; }
    // The first entry's: its database decides units, projection and driving side.
    CMapDataBase& MainDataBase() const { return *m_entries.front().database; }
    CTECHTable& MainTable() const { return *m_entries.front().table; }

    /*
    The node or arc record of a profile block with an identifier (in tiled tables a coded
    position). The node's road_object becomes a road-object reference for LoadRoadObject (0
    for none). Throws 10 for a record not held by a loaded table or unreadable, 6 for a profile
    the holding table lacks.
    */
    TTECHStoredNode Node(size_t profile, int64_t id) const;
    TTECHStoredArc Arc(size_t profile, int64_t id) const;
    // Whether a loaded table holds the record of an identifier (it may still be unreadable).
    bool Holds(int64_t id) const { return Holder(id) != nullptr; }
    // The road object at a reference of Node; null when it cannot be read.
    std::unique_ptr<CMapObject> LoadRoadObject(int64_t reference) const;
    /*
    The objects of a profile's road layer (named layerName) in the query's area from every
    table's map, each with the identifiers of its forward and backward nodes ("_p"; 0 for none,
    -1 for a negative number), completed with its map's tile code.
    */
    struct TRoad
    {
        std::unique_ptr<CMapObject> object;
        int64_t forward = 0;
        int64_t backward = 0;
    };
    std::vector<TRoad> FindRoads(const CString& layerName, const TRect& area) const;
    // A node identifier of "_p" of a road of the map of entry `entry` completed as FindRoads
    // completes it (0 and -1 stay).
    int64_t RoadNode(size_t entry, int64_t id) const
    {
        return m_tiled && id > 0 ? int64_t(m_coding.Code(m_entries[entry].tile_code, uint64_t(id))) : id;
    }

private:
    const TTECHMapEntry* Holder(int64_t id) const;

    std::vector<TTECHMapEntry> m_entries;
    bool m_tiled = false;
    uint32_t m_mapSetId = 0;
    TTileCoding m_coding;
};

} // namespace Router
} // namespace Galdrimon
