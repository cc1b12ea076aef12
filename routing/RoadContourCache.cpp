/*
 * Keeps decoded road points in a table where each road has exactly one possible slot, so a newly
 * loaded road displaces another that shares it. Held does all the work and returns a reference to
 * a slot's pointer or to m_loose, which a later call may overwrite.
 */
#include "routing/RoadContourCache.h"

#include "geometry/Path.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

std::vector<TOutlinePoint> RoadContourPoints(const CMapObject& object)
{
    std::vector<TOutlinePoint> points;
    if (object.ContourCount() == 0)
        return points;
    const TContour contour = object.ContourAt(0);
    points.reserve(contour.PointCount());
    for (size_t k = 0; k < contour.PointCount(); k++)
        points.push_back(contour.PointAt(k));
    return points;
}

size_t RoadCacheSlot(const CMapDataBase& database, uint64_t objectId, size_t slots)
{
    const uint64_t hash = (objectId ^ (uint64_t(reinterpret_cast<uintptr_t>(&database)) >> 4)) * 0x9E3779B97F4A7C15ull;
    // The top 12 bits give 0 to 4095, just enough for KSlots; a larger table would leave slots
    // unused.
    return size_t(hash >> 52) % slots;
}

const CRoadContourCache::TPoints& CRoadContourCache::Held(CMapDataBase& database, uint64_t objectId)
{
    const auto load = [&]() -> TPoints {
        const std::unique_ptr<CMapObject> object = database.LoadObject(objectId);
        if (!object)
            return nullptr;
        return std::make_shared<const std::vector<TOutlinePoint>>(RoadContourPoints(*object));
    };
    if (database.Writable())
        return m_loose = load();
    if (m_slots.empty())
        m_slots.resize(KSlots);
    TSlot& slot = m_slots[RoadCacheSlot(database, objectId, KSlots)];
    if (slot.points && slot.database == &database && slot.id == objectId)
        return slot.points;
    TPoints points = load();
    // A missing object is not remembered, and the slot keeps its present road.
    if (!points)
        return m_loose = nullptr;
    // m_points must stay the sum of the sizes held in the slots.
    if (slot.points)
        m_points -= slot.points->size();
    slot = TSlot{};
    if (points->size() > KMostPoints)
        return m_loose = std::move(points);
    if (m_points + points->size() > KMostPoints)
    {
        // Emptying the slots in place leaves the reference slot valid.
        for (TSlot& other : m_slots)
            other = TSlot{};
        m_points = 0;
    }
    slot = TSlot{&database, objectId, std::move(points)};
    m_points += slot.points->size();
    return slot.points;
}

} // namespace Galdrimon
