// CRoadContourCache: the points of road objects a router reads again and again while building
// routes (the same roads recur from route to route), kept decoded.
#pragma once

#include "geometry/Point.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;

// The points of the first contour of a road object, with their kinds (none without a contour).
std::vector<TOutlinePoint> RoadContourPoints(const CMapObject& object);

// The slot, of `slots`, that a cache of roads keeps the road objectId of the database in.
size_t RoadCacheSlot(const CMapDataBase& database, uint64_t objectId, size_t slots);

class CRoadContourCache
{
public:
    // Slots, each holding one road's points, and the most points kept in all: about 100 bytes
    // per slot in use and 12 per point, 3.5 MiB at most.
    static constexpr size_t KSlots = 4096;
    static constexpr size_t KMostPoints = 256 * 1024;

    using TPoints = std::shared_ptr<const std::vector<TOutlinePoint>>;

    // The points of the first contour of the object (with their kinds), or none when the
    // database has no such object. The points of objects of a database that can change are
    // read afresh every time.
    TPoints Contour(CMapDataBase& database, uint64_t objectId) { return Held(database, objectId); }
    // The same points without a share in them (no count of their users to keep), valid until
    // the next call.
    const std::vector<TOutlinePoint>* Points(CMapDataBase& database, uint64_t objectId)
    {
        return Held(database, objectId).get();
    }

private:
    // The points, held by their slot or, when no slot keeps them, by m_loose.
    const TPoints& Held(CMapDataBase& database, uint64_t objectId);

    struct TSlot
    {
        const CMapDataBase* database = nullptr;
        uint64_t id = 0;
        TPoints points;
    };
    std::vector<TSlot> m_slots;
    TPoints m_loose;
    size_t m_points = 0;
};

} // namespace Galdrimon
