/*
 * Turns stored queries into one sorted list of map objects around a position. Update runs
 * FindForQuery for each query into a single new list, sorts it, drops doubles, compares it with
 * the list held so far and then takes its place. The extra value of an object carries its meaning
 * between these steps: first a distance, then the database index and restriction mark. The list
 * pointer is replaced, not its contents, and is never null.
 */
#include "framework/navigator/NearbyObjectWarnings.h"

#include "draw/Map.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/RoadObjects.h"
#include "routing/VehicleType.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// Objects offered per database and query before the nearest are chosen: bounds the work
// of a large distance in a dense map.
constexpr size_t KMaxOffered = 1024;
// Lies above the low 32 bits, so index and mark can be read apart: database 1 under a restriction
// query gives 4294967297.
constexpr uint64_t KRestrictionBit = uint64_t(1) << 32;

} // namespace

CNearbyObjectWarnings::CNearbyObjectWarnings(std::shared_ptr<CMap> map)
    : m_map(std::move(map)), m_objects(std::make_shared<TNearbyObjectList>())
{
}

CNearbyObjectWarnings::~CNearbyObjectWarnings() = default;

int32_t CNearbyObjectWarnings::AddQuery(int32_t key, const TNearbyObjectWarning& query)
{
    if (key == 0)
    {
        // Callers may have stored keys of their own, which do not move m_nextKey, so taken ones
        // are skipped: with 1 and 2 stored and m_nextKey at 1, the result is 3 and the next search
        // starts at 4.
        key = m_nextKey;
        while (key == 0 || m_queries.count(key))
            key++;
        m_nextKey = key + 1;
    }
    m_queries[key] = query;
    return key;
}

int32_t CNearbyObjectWarnings::AddVehicleRestrictionQuery(double distance, uint64_t maxCount)
{
    // Written as a negation so that NaN also becomes 1000.
    if (!(distance > 0))
        distance = 1000;
    for (auto& [key, query] : m_queries)
        if (query.vehicleRestriction)
        {
            query.distance = distance;
            return key;
        }
    TNearbyObjectWarning query;
    query.layers = CString("road/");
    query.condition = CString("(Type & 0x20000000) != 0");
    query.vehicleRestriction = true;
    query.distance = distance;
    query.maxCount = maxCount;
    return AddQuery(0, query);
}

bool CNearbyObjectWarnings::DeleteQuery(int32_t key)
{
    return m_queries.erase(key) != 0;
}

bool CNearbyObjectWarnings::Clear()
{
    const bool hadObjects = !m_objects->empty();
    ClearObjects();
    m_queries.clear();
    return hadObjects;
}

void CNearbyObjectWarnings::ClearObjects()
{
    m_objects = std::make_shared<TNearbyObjectList>();
}

void CNearbyObjectWarnings::FindForQuery(const TNearbyObjectWarning& query, const TPoint& point,
                                         const TVehicleType& vehicle, TNearbyObjectList& objects) const
{
    const std::vector<CMapDataBase*> databases = m_map->MapDataBases();
    if (databases.empty() || !databases.front())
        return;
    // Metres become map units through the first database's unit size, for all databases: 1000 m at
    // 0.5 m per unit gives 2000.
    const double reach = std::min(std::round(query.distance / databases.front()->PointUnitSize()), 2147483647.0);
    const auto clamp = [](double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); };
    // The sums are made in double and clamped, so a square at the edge of the int32 range is cut
    // off there instead of wrapping round.
    const TRect rect(clamp(point.x - reach), clamp(point.y - reach), clamp(point.x + reach), clamp(point.y + reach));
    const size_t first = objects.size();
    const size_t maxCount = query.maxCount == 0 ? 32 : size_t(std::min<uint64_t>(query.maxCount, SIZE_MAX));
    for (size_t d = 0; d < databases.size(); d++)
    {
        TNearbyObjectList found;
        FindInMapDataBaseList(
            {databases[d]}, query.layers, rect,
            [&](std::unique_ptr<CMapObject> object) {
                if (found.size() >= KMaxOffered)
                    return false;
                found.push_back(std::move(object));
                return true;
            },
            query.condition.Length() ? &query.condition : nullptr);
        if (found.size() > maxCount)
        {
            // The extra value is borrowed as the sort key, in whole units; equal distances keep
            // the order in which they were found.
            for (auto& object : found)
                object->SetExtraValue(uint64_t(object->DistanceToPoint(TPointFP(point.x, point.y))));
            std::stable_sort(found.begin(), found.end(),
                             [](const auto& a, const auto& b) { return a->ExtraValue() < b->ExtraValue(); });
            found.resize(maxCount);
        }
        for (auto& object : found)
        {
            object->SetExtraValue(uint64_t(d) + (query.vehicleRestriction ? KRestrictionBit : 0));
            objects.push_back(std::move(object));
        }
    }
    if (query.vehicleRestriction)
    {
        // Only roads with a limit below the vehicle's stay.
        auto kept = objects.begin() + ptrdiff_t(first);
        // Starts at this query's first object, leaving those of earlier queries alone. maxCount
        // was applied before, so fewer may remain.
        for (auto it = kept; it != objects.end(); ++it)
            if (ReadExtendedRoadType(**it, vehicle, nullptr))
                *kept++ = std::move(*it);
        objects.erase(kept, objects.end());
    }
}

bool CNearbyObjectWarnings::Update(const TPoint& point, const TVehicleType& vehicle)
{
    // Filled apart from the member, so an exception from a query leaves the previous list in
    // place.
    auto objects = std::make_shared<TNearbyObjectList>();
    for (const auto& [key, query] : m_queries)
        FindForQuery(query, point, vehicle, *objects);
    std::stable_sort(objects->begin(), objects->end(), [](const auto& a, const auto& b) {
        if (a->Id() != b->Id())
            return a->Id() < b->Id();
        return int64_t(a->ExtraValue()) < int64_t(b->ExtraValue());
    });
    objects->erase(std::unique(objects->begin(), objects->end(),
                               [](const auto& a, const auto& b) {
                                   // Needs the sort above to bring equals together. An object
                                   // found by both an ordinary and a restriction query stays
                                   // twice, as its extra values differ.
                                   return a->Id() == b->Id() && a->ExtraValue() == b->ExtraValue();
                               }),
                   objects->end());
    // Both lists are in the same order, so comparing position by position is enough.
    bool changed = objects->size() != m_objects->size();
    for (size_t i = 0; !changed && i < objects->size(); i++)
        changed = (*objects)[i]->Id() != (*m_objects)[i]->Id() ||
                  (*objects)[i]->ExtraValue() != (*m_objects)[i]->ExtraValue();
    m_objects = std::move(objects);
    return changed;
}

} // namespace Galdrimon
