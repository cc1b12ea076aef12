// CGeodesicAreaCache: the geodesic areas of the map objects an address search measures,
// kept so that an object found again (a park, a district or a landuse area around many points
// of a route or of many routes) is not measured again.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Galdrimon
{

class CMapObject;
class CProjection;

class CGeodesicAreaCache
{
public:
    // At most this many areas are kept: KSlots records of 48 bytes, 48 KiB in all, taken at the
    // first measurement.
    static constexpr size_t KSlots = 1024;

    // The object's geodesic area in square metres, as CMapObject::GeodesicArea gives it (with
    // its failure in `result`): a kept area when an object of the same geometry under the same
    // projection was measured before. Safe to call from several threads.
    double Area(const CMapObject& object, TResult& result) const;

private:
    struct TSlot
    {
        // A hash of every contour's points and closure, the number of points and the projection:
        // all that the area depends on.
        uint64_t hash = 0;
        uint64_t points = 0;
        // Held weakly: a projection freed since never matches one made later at its address.
        std::weak_ptr<const CProjection> projection;
        double area = 0;
        bool used = false;
    };

    mutable std::mutex m_mutex;
    mutable std::unique_ptr<TSlot[]> m_slots;
};

} // namespace Galdrimon
