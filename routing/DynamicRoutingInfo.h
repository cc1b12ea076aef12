// Router::CDynamicRoutingInfo: traffic information that a router and its compiled profile
// share. Entries close roads or lower their speed for some vehicle types, either over an
// area or on single arcs in one direction.
#pragma once

#include "geometry/Outline.h"
#include "geometry/Rect.h"

#include <compare>
#include <cstdint>
#include <list>
#include <map>

namespace Galdrimon
{
namespace Router
{

// An arc of a router's graph (the router decides what its numbers mean) in one direction.
struct TArcKey
{
    int64_t arc = 0;
    bool forward = true;
    auto operator<=>(const TArcKey&) const = default;
};

// Traffic information over an area.
struct TDynamicAreaEntry
{
    uint64_t id = 0;
    // The vehicle-type bits it applies to.
    uint32_t vehicle_types = 0;
    // Kilometres per hour, 0 to 255; 0 closes the roads.
    uint32_t speed = 0;
    // Closed contours.
    COutline area;
    TRect bounds;
};

// Traffic information on one arc in one direction.
struct TDynamicArcEntry
{
    uint64_t id = 0;
    uint32_t vehicle_types = 0;
    uint32_t speed = 0;
};

// Whether a road piece of the given length (map units) whose end points span the box from
// (minX, minY) to (maxX, maxY) may reach into the bounds: on each axis where the box is
// narrower than the length it is widened to every place the piece could bend to.
bool RoadPieceMayReach(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY, int64_t length, const TRect& bounds);

// What the information asks of its router: whether an arc lies in an area.
class MArcAreaTest
{
public:
    virtual bool ArcIsInArea(int64_t arc, const TDynamicAreaEntry& entry) = 0;

protected:
    ~MArcAreaTest() = default;
};

class CDynamicRoutingInfo
{
public:
    // Information answering its area tests through `router` (not owned; it must outlive
    // the information).
    explicit CDynamicRoutingInfo(MArcAreaTest& router) : m_router(&router) {}
    // The entries of `other`, answering area tests through another router.
    CDynamicRoutingInfo(const CDynamicRoutingInfo& other, MArcAreaTest& router)
        : m_router(&router), m_areas(other.m_areas), m_arcs(other.m_arcs)
    {
    }
    virtual ~CDynamicRoutingInfo() = default;

    // True when it holds neither area nor arc entries.
    bool IsEmpty() const { return m_areas.empty() && m_arcs.empty(); }
    // Removes every area and arc entry.
    void Clear()
    {
        m_areas.clear();
        m_arcs.clear();
    }

    // Adds an area entry before the first one whose speed is not lower than `speedOrder`
    // (the speed asked for, before rounding), so that the list stays in ascending order.
    void AddArea(TDynamicAreaEntry entry, double speedOrder);
    void AddArcEntry(const TArcKey& key, const TDynamicArcEntry& entry) { m_arcs.emplace(key, entry); }
    // Removes the first area entry with the id; when there is none, every arc entry made by it.
    void Delete(uint64_t id);
    // Removes every arc entry of the key.
    void DeleteEntries(const TArcKey& key) { m_arcs.erase(key); }
    // Removes every arc entry of the arc in that direction (the road graph does so for the
    // arcs of attachments it removes).
    void DeleteEntriesForArc(int64_t arc, bool forward) { DeleteEntries({arc, forward}); }
    // Gives the arc entries of one key to another as well, so that traffic information
    // survives when an arc is replaced by new arcs.
    void CopyEntries(const TArcKey& from, const TArcKey& to);

    /*
    Applies the information to the route flags of an arc travelled in a direction by a
    vehicle of the given access flags. Returns false when it forbids the arc. Area entries
    apply in list order when they share a vehicle bit: one with speed 0 forbids an arc in its
    area; one with a speed lower than the flags' maximum speed (or with none carried) puts
    its speed there when the arc is in its area. Then the arc entries of (arc, direction)
    that share a vehicle bit: speed 0 forbids; a lower speed (or none carried) replaces the
    maximum speed.
    */
    bool ApplyDynamicRoutingInfo(int64_t arc, bool forward, uint32_t vehicleFlags, uint32_t& flags) const;

    const std::list<TDynamicAreaEntry>& Areas() const { return m_areas; }
    const std::multimap<TArcKey, TDynamicArcEntry>& Arcs() const { return m_arcs; }

private:
    MArcAreaTest* m_router;
    std::list<TDynamicAreaEntry> m_areas;
    std::multimap<TArcKey, TDynamicArcEntry> m_arcs;
};

} // namespace Router
} // namespace Galdrimon
