/*
 * Keeps computed geodesic areas in a fixed table, one entry per slot, found by hashing the
 * object's contours. The mutex guards the table but is released during the computation, so threads
 * missing on the same shape may each compute it.
 */
#include "draw/GeodesicAreaCache.h"

#include "mapdata/MapObject.h"

namespace Galdrimon
{

double CGeodesicAreaCache::Area(const CMapObject& object, TResult& result) const
{
    const std::shared_ptr<CProjection> projection = object.Projection();
    // The key: a 64-bit FNV-1a hash of the contours (point count, closure, coordinates).
    uint64_t hash = 1469598103934665603ull;
    uint64_t points = 0;
    const auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
    const size_t contours = object.ContourCount();
    for (size_t c = 0; c < contours; c++)
    {
        const TContour contour = object.ContourAt(c);
        const size_t n = contour.PointCount();
        // Mixing in count and closure separates shapes with equal coordinates: four points give 9
        // closed, 8 open.
        mix(n * 2 + (contour.IsClosed() ? 1 : 0));
        for (size_t k = 0; k < n; k++)
        {
            const TPoint p = contour.XY(k);
            mix((uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y));
        }
        points += n;
    }
    const size_t index = size_t((hash ^ (hash >> 29)) % KSlots);
    {
        std::lock_guard lock(m_mutex);
        if (m_slots)
        {
            const TSlot& slot = m_slots[index];
            // The same coordinates under another projection cover a different area, so the
            // projection object must match too.
            if (slot.used && slot.hash == hash && slot.points == points &&
                slot.projection.lock() == projection)
                return slot.area;
        }
    }
    const double area = object.GeodesicArea(result);
    // A nonzero result is never stored, so the next call computes again.
    if (result)
        return area;
    std::lock_guard lock(m_mutex);
    if (!m_slots)
        m_slots = std::make_unique<TSlot[]>(KSlots);
    // Replaces whatever shape held this slot.
    m_slots[index] = TSlot{hash, points, projection, area, true};
    return area;
}

} // namespace Galdrimon
