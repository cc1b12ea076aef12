/*
 * Combines traffic entries with an arc's route flags. Area entries sit in a list in ascending
 * speed order and arc entries in a multimap by arc and direction; ApplyDynamicRoutingInfo runs
 * through the areas first, then the arc's own entries, carrying the lowered speed along in the
 * flags. Whether an arc lies in an area is left to the router, and the list order helps to keep
 * those questions few.
 */
#include "routing/DynamicRoutingInfo.h"

#include "routing/RouteFlags.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Galdrimon
{
namespace Router
{

namespace
{

uint32_t MaxSpeed(uint32_t flags) { return (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift; }

void SetMaxSpeed(uint32_t& flags, uint32_t speed)
{
    // The mask after the shift keeps a speed too large for its field from spilling into the
    // neighbouring flags.
    flags = (flags & ~uint32_t(KRouteFlagMaxSpeedMask)) | ((speed << KRouteFlagMaxSpeedShift) & KRouteFlagMaxSpeedMask);
}

} // namespace

bool RoadPieceMayReach(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY, int64_t length, const TRect& bounds)
{
    int64_t lo[2] = {minX, minY};
    int64_t hi[2] = {maxX, maxY};
    for (int axis = 0; axis < 2; axis++)
        if (hi[axis] - lo[axis] < length)
        {
            // Both ends are worked out before either is stored, as each depends on the other. A
            // box from 100 to 110 with length 30 becomes 80 to 130.
            const int64_t from = hi[axis] - length, to = lo[axis] + length;
            lo[axis] = from;
            hi[axis] = to;
        }
    const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return TRect(clamp(lo[0]), clamp(lo[1]), clamp(hi[0]), clamp(hi[1])).Intersects(bounds);
}

void CDynamicRoutingInfo::AddArea(TDynamicAreaEntry entry, double speedOrder)
{
    const auto at = std::find_if(m_areas.begin(), m_areas.end(),
                                 [&](const TDynamicAreaEntry& e) { return !(double(e.speed) < speedOrder); });
    m_areas.insert(at, std::move(entry));
}

void CDynamicRoutingInfo::Delete(uint64_t id)
{
    const auto area = std::find_if(m_areas.begin(), m_areas.end(), [&](const TDynamicAreaEntry& e) { return e.id == id; });
    if (area != m_areas.end())
    {
        m_areas.erase(area);
        return;
    }
    std::erase_if(m_arcs, [&](const auto& item) { return item.second.id == id; });
}

void CDynamicRoutingInfo::CopyEntries(const TArcKey& from, const TArcKey& to)
{
    if (from == to)
        return;
    // Copied out first: a new key may sort directly behind the old one (backward, then forward of
    // one arc), so inserting during the walk could extend the range without end.
    std::vector<TDynamicArcEntry> copies;
    const auto [first, last] = m_arcs.equal_range(from);
    for (auto item = first; item != last; ++item)
        copies.push_back(item->second);
    for (const TDynamicArcEntry& entry : copies)
        m_arcs.emplace(to, entry);
}

bool CDynamicRoutingInfo::ApplyDynamicRoutingInfo(int64_t arc, bool forward, uint32_t vehicleFlags,
                                                  uint32_t& flags) const
{
    for (const TDynamicAreaEntry& entry : m_areas)
    {
        if (!(entry.vehicle_types & vehicleFlags))
            continue;
        if (entry.speed == 0)
        {
            if (m_router->ArcIsInArea(arc, entry))
                return false;
            continue;
        }
        const uint32_t carried = MaxSpeed(flags);
        // With areas of 30 and 50 over an arc carrying 100, the first sets 30 and the second is
        // skipped here without an area test.
        if (carried != 0 && carried <= entry.speed)
            continue;
        if (m_router->ArcIsInArea(arc, entry))
            SetMaxSpeed(flags, entry.speed);
    }
    const auto [first, last] = m_arcs.equal_range(TArcKey{arc, forward});
    for (auto item = first; item != last; ++item)
    {
        const TDynamicArcEntry& entry = item->second;
        if (!(entry.vehicle_types & vehicleFlags))
            continue;
        // The flags may already hold an area's lower speed when this returns false.
        if (entry.speed == 0)
            return false;
        const uint32_t carried = MaxSpeed(flags);
        if (carried == 0 || entry.speed < carried)
            SetMaxSpeed(flags, entry.speed);
    }
    return true;
}

} // namespace Router
} // namespace Galdrimon
