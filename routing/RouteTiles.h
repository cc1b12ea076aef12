// What the routers over tiled route data share. A compiler run with tiled route output writes
// one tile map per square of the degree grid; each holds the part of the route table whose
// nodes lie in its square and refers to records of the other squares by coded positions:
// the square's tile code in the upper bits, the record's offset within its table below. A
// router loads any number of these maps, and follows a reference into whichever loaded map
// has the reference's tile code; records of squares whose maps are not loaded are missing.
#pragma once

#include "routing/RoutingMap.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;

namespace Router
{

// Coded positions of tables whose file positions have a width of 4 or 5 bytes: (tile code <<
// 32) | offset, or (tile code << 40) | offset.
struct TTileCoding
{
    explicit TTileCoding(unsigned positionWidth = 4)
        : shift(positionWidth > 4 ? 40 : 32), mask((uint64_t(1) << shift) - 1)
    {
    }
    // The tile code of a reference (anything above 16 bits names no tile).
    uint64_t Tile(uint64_t reference) const { return reference >> shift; }
    uint64_t Offset(uint64_t reference) const { return reference & mask; }
    uint64_t Code(uint16_t tile, uint64_t offset) const { return uint64_t(tile) << shift | (offset & mask); }

    int shift;
    uint64_t mask;
};

/*
Which of the tile maps offered, in order, are used together: the first one accepted names the
map set (maps of one compiler run share its id), and a later map of another set, or a second
map of a square already taken, is left out.
*/
class CTileSet
{
public:
    bool Accept(uint32_t mapSetId, uint16_t tileCode)
    {
        if (m_codes.empty())
            m_mapSetId = mapSetId;
        else if (mapSetId != m_mapSetId)
            return false;
        return m_codes.insert(tileCode).second;
    }
    // The id of the first map accepted; 0 before.
    uint32_t MapSetId() const { return m_mapSetId; }

private:
    uint32_t m_mapSetId = 0;
    std::set<uint16_t> m_codes;
};

// The entry of a list (each with a member tile_code) holding a tile; null when none does.
template <class TEntry> const TEntry* EntryForTile(const std::vector<TEntry>& entries, uint64_t tileCode)
{
    for (const TEntry& entry : entries)
        if (entry.tile_code == tileCode)
            return &entry;
    return nullptr;
}

/*
Appends to objects what the query finds in each database in turn, and to sources, for each
object appended, the index of the database it came from: a tile map's objects refer to records
by offsets that the map's own tile code completes.
*/
void FindInEachDataBase(const std::vector<CMapDataBase*>& databases, const TMapQuery& query,
                        std::vector<std::unique_ptr<CMapObject>>& objects, std::vector<size_t>& sources);

} // namespace Router
} // namespace Galdrimon
