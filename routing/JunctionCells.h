// CJunctionCells: the cache of the route assembly's junction analysis (Router::CRouter::
// AnalyseJunction). The map is cut into square cells, 2048 metres a side in maps of 1/32
// metre units (65536 units) and 2048 units otherwise; a cell holds every routable road object
// of the map's databases that lies in it, in the order the road search gives them, with what
// the analysis needs of each prepared once (its route flags, points and bounds) and an index
// from point positions to the roads through them, and the junction and traffic-light objects
// of layer "amenity/minor" of the first database.
//
// Cells stay cached across routes, the least recently used going first when the cells'
// estimated memory would pass the budget (KDefaultBudgetBytes unless set), and all of them
// when the compiled profile is recompiled. Not thread-safe: one router's thread uses it.
#pragma once

#include "geometry/Outline.h"
#include "geometry/Rect.h"
#include "mapdata/MapObject.h"

#include <cstddef>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class TCompiledProfile;

namespace Router
{

class MFilter;

class CJunctionCells
{
public:
    // 64 MiB: a whole city's roads, so that routes over it read each cell once.
    static constexpr size_t KDefaultBudgetBytes = size_t(64) << 20;

    struct TRoad
    {
        std::unique_ptr<CMapObject> object;
        TRect bounds;
        // The filter's route flags; routable is false when it gives none.
        uint32_t flags = 0;
        bool routable = false;
        // The points of the object's first contour, when it has exactly one.
        bool single_contour = false;
        std::vector<TOutlinePoint> points;

        // What a route says of the road: its name in a language ("" for the default), its
        // "ref" attribute and its speed limit (km/h, 0 for none).
        struct TDescription
        {
            std::string language;
            CString name;
            CString ref;
            double speed_limit = 0;
        };
        // The description in the language, read from the object when first asked for (and
        // again for another language); valid while the road is.
        const TDescription& Describe(const std::string& language) const;
        mutable std::unique_ptr<TDescription> description;
    };
    struct TCell
    {
        // Half-open: [minX, maxX) x [minY, maxY).
        TRect rect;
        std::vector<TRoad> roads;
        // Every point of the roads of one contour: its position (x in the upper 32 bits, y in
        // the lower ones), road index and index in the road, in that order.
        struct TPointEntry
        {
            uint64_t key = 0;
            uint32_t road = 0;
            uint32_t index = 0;
            auto operator<=>(const TPointEntry&) const = default;
        };
        std::vector<TPointEntry> point_index;
        // The first entry of each position in point_index, plus 1, by hash of the position
        // (open addressing, 0 for an empty slot; a power of two of slots, at least twice the
        // positions), so that a position is found without a search through the index.
        std::vector<uint32_t> point_slots;
        std::vector<std::unique_ptr<CMapObject>> junction_objects;
        std::vector<TRect> junction_bounds;
        // Per junction object: a junction (true) or a traffic light.
        std::vector<bool> is_junction;
        // The estimated memory of the cell.
        size_t bytes = 0;

        // Appends the indices of the roads with a point at the position, ascending.
        void RoadsThrough(const TPoint& point, std::vector<uint32_t>& roads) const;
        // The entries of the points at the position, by road and index.
        std::pair<const TPointEntry*, const TPointEntry*> PointsAt(const TPoint& point) const;
        // Fills point_slots from point_index (sorted).
        void IndexPositions();
    };

    /*
    The cell holding the point (map coordinates), read from the databases (the first decides
    the cell size) with the filter and the compiled profile when it is not cached; cells of
    another compiled profile (by serial number) are dropped first. The reference is valid
    until the next call. Throws the databases' codes.
    */
    const TCell& Cell(const std::vector<CMapDataBase*>& databases, const MFilter& filter,
                      const TCompiledProfile& profile, const TPoint& point);
    // How often a cell has been read.
    size_t Reads() const { return m_reads; }
    // The estimated memory of the cached cells.
    size_t Bytes() const { return m_bytes; }
    // The most memory the cells may take (the last cell read is kept whatever its size).
    void SetBudget(size_t bytes) { m_budget = bytes; }

private:
    std::unique_ptr<TCell> Read(const std::vector<CMapDataBase*>& databases, const MFilter& filter,
                                const TCompiledProfile& profile, const TPoint& point) const;

    // Least recently used first.
    std::vector<std::unique_ptr<TCell>> m_cells;
    uint32_t m_serial = 0;
    size_t m_bytes = 0;
    size_t m_budget = KDefaultBudgetBytes;
    size_t m_reads = 0;
};

} // namespace Router
} // namespace Galdrimon
