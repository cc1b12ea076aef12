// CNearbyObjectWarnings: the map objects near a vehicle that its driver is warned about.
// Queries (layers, a condition, a distance, how many objects) are kept by key; each update
// finds their objects round the vehicle's position and installs them as a new shared list,
// so a reader of the previous list keeps one that no longer changes.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMap;
class CMapObject;
struct TVehicleType;

struct TNearbyObjectWarning
{
    // Layer names or patterns ("road/" also matches the layers below it), spaces or commas
    // between them.
    CString layers;
    // An expression the objects must meet; empty for none.
    CString condition;
    // Keep only roads with a limit (weight, height ...) below the vehicle's.
    bool vehicleRestriction = false;
    // Metres: half the side of the square searched round the position.
    double distance = 0;
    // The nearest so many objects per map database; 0 means 32.
    uint64_t maxCount = 0;
};

using TNearbyObjectList = std::vector<std::unique_ptr<CMapObject>>;

class CNearbyObjectWarnings
{
public:
    explicit CNearbyObjectWarnings(std::shared_ptr<CMap> map);
    ~CNearbyObjectWarnings();

    // Stores the query under the key, replacing one with that key; key 0 takes the next
    // free key (never 0). Returns the key.
    int32_t AddQuery(int32_t key, const TNearbyObjectWarning& query);
    // The query for roads the vehicle may not use: its distance only is set when one exists
    // (a distance not above 0 means 1000 m). Returns its key.
    int32_t AddVehicleRestrictionQuery(double distance, uint64_t maxCount);
    // False for an unknown key.
    bool DeleteQuery(int32_t key);
    // Removes the objects and the queries; true when there were objects.
    bool Clear();
    void ClearObjects();
    /*
    Finds the objects of every query round the point (map units): per database at most
    1024 offered, then the nearest maxCount; each object's extra value is the database's
    index, plus 2^32 for the vehicle-restriction query. The list is sorted by identifier and
    extra value, doubles dropped. Returns whether it differs from the previous list. Throws
    10 for a condition that does not compile and the databases' codes.
    */
    bool Update(const TPoint& point, const TVehicleType& vehicle);

    std::shared_ptr<const TNearbyObjectList> Objects() const { return m_objects; }
    const std::map<int32_t, TNearbyObjectWarning>& Queries() const { return m_queries; }

private:
    void FindForQuery(const TNearbyObjectWarning& query, const TPoint& point, const TVehicleType& vehicle,
                      TNearbyObjectList& objects) const;

    std::shared_ptr<CMap> m_map;
    int32_t m_nextKey = 1;
    std::map<int32_t, TNearbyObjectWarning> m_queries;
    std::shared_ptr<TNearbyObjectList> m_objects;
};

} // namespace Galdrimon
