/*
 * Supplies what routers have in common: the profile and its compiled form, traffic entries, and
 * routes that begin and end in one place. Traffic calls change m_dynamicRoutingInfo, but costs see
 * it only through the compiled profile, which is given a fresh serial number whenever its traffic
 * changes. FindPath leaves the search to SearchPath and records in m_onePositionPath whether the
 * result counts as empty; the append functions and CreateRoute read that flag, so they belong
 * after it. Optional abilities get neutral answers here or throw KErrorUnimplemented.
 */
#include "routing/Router.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "mapdata/MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/RoadJoining.h"
#include "routing/Route.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{
namespace Router
{

// Rounds to the nearest whole number within 0 to 255: 49.5 gives 50, 300 gives 255.
uint32_t TrafficSpeed(double speed)
{
    // Written as a negated test so that not-a-number ends up here together with negative speeds.
    if (!(speed >= 0))
        return 0;
    if (speed > 255)
        return 255;
    return uint32_t(std::floor(speed + 0.5));
}

// Keeps bits 20 to 30 only. If none of them is set, the entry gets bits 21 to 30, so bit 20
// applies only when asked for by name.
uint32_t TrafficVehicleTypes(uint32_t vehicleTypes)
{
    const uint32_t types = vehicleTypes & 0x7FF00000;
    return types ? types : 0x7FE00000;
}

CRouter::CRouter(const MRoutingMap& map)
    : m_map(&map), m_dynamicRoutingInfo(std::make_shared<CDynamicRoutingInfo>(*this))
{
}

// The copy gets its own set of traffic entries, so later changes to one router's traffic do not
// reach the other. The range outline router is not copied; the copy builds one when it first needs
// it.
CRouter::CRouter(const CRouter& other)
    : MArcAreaTest(other), m_map(other.m_map), m_scale(other.m_scale), m_profile(other.m_profile),
      m_compiledProfile(other.m_compiledProfile), m_language(other.m_language),
      m_dynamicRoutingInfo(std::make_shared<CDynamicRoutingInfo>(*other.m_dynamicRoutingInfo, *this)),
      m_dynamicRoutingInUse(other.m_dynamicRoutingInUse), m_gradientsPresent(other.m_gradientsPresent)
{
    // The serial number stays: what the nodes cached for the original holds for the copy.
    if (m_compiledProfile.dynamic_routing_info)
        m_compiledProfile.dynamic_routing_info = m_dynamicRoutingInfo;
}

CRouter::~CRouter() = default;

// With this empty answer DynamicInfoNearPoint finds no arcs and returns its starting values, 255
// and 0.
std::vector<TArcKey> CRouter::NearestArcs(const TRoutePoint&)
{
    return {};
}

int32_t CRouter::StoredProfileCount() const
{
    return 0;
}

const TRouteProfile* CRouter::StoredProfile(int32_t) const
{
    return nullptr;
}

// No index can be valid while StoredProfileCount is 0, so the call fails instead of being ignored.
void CRouter::SelectStoredProfile(int32_t)
{
    throw TResult(KErrorUnimplemented);
}

int32_t CRouter::StoredProfileIndex() const
{
    return 0;
}

std::shared_ptr<const std::vector<TExtendedRoadType>> CRouter::ExtendedRoadTypes() const
{
    return nullptr;
}

// With this answer, areas contribute nothing to DynamicInfoNearPoint.
bool CRouter::ArcIsInArea(int64_t, const TDynamicAreaEntry&)
{
    return false;
}

COutline CRouter::RangeOutline(const TPoint& start, uint32_t costLimit)
{
    const std::vector<CMapDataBase*> databases = m_map->MapDataBases();
    if (databases.empty() || !databases.front())
        throw TResult(KErrorGeneral);
    // The farthest the limit reaches: at the profile's top speed, or the limit itself in
    // metres for shortest routes.
    double metres = costLimit;
    // The cost becomes seconds, 2048 / minimum_cost a speed in km/h, and 3.6 turns that into
    // metres per second. A minimum cost of 16 means 128 km/h, so 60 seconds reach about 2133
    // metres. The lower bound of 1 prevents division by zero.
    if (m_compiledProfile.mode != TCompiledProfile::KModeShortest)
        metres =
            double(costLimit) / KCostPerSecond * (2048.0 / std::max<uint32_t>(m_compiledProfile.minimum_cost, 1)) / 3.6;
    const double reach = metres / databases.front()->PointUnitSize();
    const auto square = [&](double halfSide)
    {
        // Limits the square to 32-bit coordinates, because converting a larger double to int32_t
        // is undefined.
        const auto clamp = [](double v) { return int32_t(std::clamp(std::floor(v), -2147483648.0, 2147483647.0)); };
        return TRect(clamp(start.x - halfSide), clamp(start.y - halfSide), clamp(start.x + halfSide),
                     clamp(start.y + halfSide));
    };
    const TRect needed = square(std::floor(reach));
    bool reuse = false;
    if (m_rangeOutlineRouter)
    {
        const TRect bounds = m_rangeOutlineRouter->DataBounds();
        // The kept router serves again only if its data covers the whole needed square; a partly
        // covered one would cut the outline short.
        reuse = needed.minX >= bounds.minX && needed.minY >= bounds.minY && needed.maxX <= bounds.maxX &&
                needed.maxY <= bounds.maxY;
    }
    if (!reuse)
    {
        // Released before its successor is built, so that the data of both is not held at once.
        m_rangeOutlineRouter.reset();
        // Half as much again as needed: a reach of 1000 units asks for 1500 each way, so a nearby
        // start or a somewhat larger limit can reuse the router.
        const TRect area = square(std::floor(1.5 * reach));
        m_rangeOutlineRouter = std::make_unique<AStar::CRouter>(*m_map, databases, false, nullptr, &area);
    }
    // Set on each call, since language and profile may have changed since the router was built.
    m_rangeOutlineRouter->SetLanguage(m_language);
    const TResult set = m_rangeOutlineRouter->SetProfile(m_profile, false);
    if (set)
        throw set;
    return m_rangeOutlineRouter->RangeOutline(start, costLimit);
}

void CRouter::TimeDistanceMatrix(std::vector<uint32_t>&, const std::vector<TPoint>&, const std::vector<TPoint>&,
                                 const TLocationMatchParam&)
{
    throw TResult(KErrorUnimplemented);
}

int32_t CRouter::ProbeConnectivity(const TRoutePoint&, double, double)
{
    throw TResult(KErrorUnimplemented);
}

TRect CRouter::DataBounds() const
{
    return TRect();
}

TResult CRouter::SetProfile(const TRouteProfile& profile, bool force)
{
    if (!ProfileIsChangeable())
        return TResult(KErrorUnimplemented);
    // Where the map has no driving side, a turn across traffic cannot be told from another, so
    // both take the same time.
    TRouteProfile copy = profile;
    if (DrivingSide() == 0)
        copy.cross_traffic_turn_time = copy.turn_time;
    // Compared as stored, so that setting the profile in use again keeps the compiled one
    // (and what is cached against it) on maps without a driving side too.
    if (!force && copy == m_profile)
        return TResult();
    // Compiled into a local first: if that throws, the profile in use and its compiled form stay
    // as they were and still match.
    TCompiledProfile compiled;
    compiled.Compile(copy, m_dynamicRoutingInUse ? m_dynamicRoutingInfo : nullptr, m_gradientsPresent,
                     ExtendedRoadTypes());
    m_profile = std::move(copy);
    m_compiledProfile = std::move(compiled);
    return TResult();
}

// All arcs share one id, by which DeleteTrafficInfo later removes them together. With dynamic
// routing off the entries are stored and take effect once it is enabled.
void CRouter::AddTrafficInfo(uint64_t id, const std::vector<TArcKey>& arcs, double speed, uint32_t vehicleTypes)
{
    if (!SupportsDynamicRouting())
        throw TResult(KErrorUnimplemented);
    TDynamicArcEntry entry;
    entry.id = id;
    entry.vehicle_types = TrafficVehicleTypes(vehicleTypes);
    entry.speed = TrafficSpeed(speed);
    for (const TArcKey& key : arcs)
        m_dynamicRoutingInfo->AddArcEntry(key, entry);
    RefreshDynamicRoutingInfo();
}

void CRouter::AddTrafficInfoForArea(uint64_t id, const MPath& area, double speed, uint32_t vehicleTypes)
{
    if (!SupportsDynamicRouting())
        throw TResult(KErrorUnimplemented);
    TDynamicAreaEntry entry;
    entry.id = id;
    entry.vehicle_types = TrafficVehicleTypes(vehicleTypes);
    entry.speed = TrafficSpeed(speed);
    entry.area = COutline(area);
    // An area needs closed contours to have an inside, even if the path given was left open.
    for (CContour& contour : entry.area.Contours())
        contour.SetClosed(true);
    entry.bounds = area.Bounds();
    m_dynamicRoutingInfo->AddArea(std::move(entry), speed);
    RefreshDynamicRoutingInfo();
}

void CRouter::DeleteTrafficInfo(uint64_t id)
{
    if (!SupportsDynamicRouting())
        throw TResult(KErrorUnimplemented);
    m_dynamicRoutingInfo->Delete(id);
    if (!m_dynamicRoutingInUse)
        return;
    // A fresh serial number, so that anything cached against the old traffic is rebuilt.
    m_compiledProfile.serial_number = 0;
    m_compiledProfile.SetDynamicRoutingInfo(m_dynamicRoutingInfo);
}

void CRouter::DeleteAllTrafficInfo()
{
    m_dynamicRoutingInfo->Clear();
    // If the compiled profile held no traffic, no costs change, and keeping its serial number
    // keeps cached results usable.
    if (!m_compiledProfile.dynamic_routing_info)
        return;
    m_compiledProfile.serial_number = 0;
    m_compiledProfile.SetDynamicRoutingInfo(nullptr);
}

// Returns the previous state, so a caller can restore it afterwards: the first call with true
// returns false. Disabling only detaches the entries from the compiled profile; they remain stored
// for the next enabling.
bool CRouter::EnableDynamicRouting(bool enable)
{
    if (m_dynamicRoutingInUse == enable)
        return enable;
    m_dynamicRoutingInUse = enable;
    // A fresh serial number whenever the costs change, so that anything cached is rebuilt.
    if (enable && !m_dynamicRoutingInfo->IsEmpty())
    {
        m_compiledProfile.serial_number = 0;
        m_compiledProfile.SetDynamicRoutingInfo(m_dynamicRoutingInfo);
    }
    else if (m_compiledProfile.dynamic_routing_info)
    {
        m_compiledProfile.serial_number = 0;
        m_compiledProfile.SetDynamicRoutingInfo(nullptr);
    }
    return !enable;
}

// Returns the lowest speed among the matching entries near the point, with that entry's vehicle
// types. An entry of speed 0 ends the search at once, as nothing can be lower. An entry of 255
// never replaces the starting values.
std::pair<double, double> CRouter::DynamicInfoNearPoint(const TPoint& point, uint32_t vehicleFlags, double radius)
{
    const std::pair<double, double> none(255, 0);
    if (m_compiledProfile.serial_number == 0 || m_dynamicRoutingInfo->IsEmpty())
        return none;
    TRoutePoint location;
    location.point = point;
    location.match.max_road_distance = radius;
    std::vector<TArcKey> arcs;
    try
    {
        arcs = NearestArcs(location);
    }
    catch (const TResult& result)
    {
        // Having no road within the radius means no traffic information and is no failure; other
        // errors go on to the caller.
        if (result.Code() != KErrorNoRoadsNearStartOfRoute)
            throw;
        return none;
    }
    uint32_t limit = 255;
    uint32_t restriction = 0;
    for (const TArcKey& key : arcs)
    {
        for (const TDynamicAreaEntry& area : m_dynamicRoutingInfo->Areas())
        {
            if (!(area.vehicle_types & vehicleFlags))
                continue;
            // The cheap speed comparison comes first, so the area test runs only for areas that
            // could change the answer.
            if (area.speed == 0 || area.speed < limit)
            {
                if (!ArcIsInArea(key.arc, area))
                    continue;
                if (area.speed == 0)
                    return {0, double(area.vehicle_types)};
                limit = area.speed;
                restriction = area.vehicle_types;
            }
        }
        const auto range = m_dynamicRoutingInfo->Arcs().equal_range(key);
        for (auto entry = range.first; entry != range.second; ++entry)
        {
            if (!(entry->second.vehicle_types & vehicleFlags))
                continue;
            if (entry->second.speed == 0)
                return {0, double(entry->second.vehicle_types)};
            if (entry->second.speed < limit)
            {
                limit = entry->second.speed;
                restriction = entry->second.vehicle_types;
            }
        }
    }
    return {double(limit), double(restriction)};
}

void CRouter::RefreshDynamicRoutingInfo()
{
    if (!m_dynamicRoutingInUse || m_dynamicRoutingInfo->IsEmpty())
        return;
    // A fresh serial number, so that anything cached against the old traffic is rebuilt.
    m_compiledProfile.serial_number = 0;
    m_compiledProfile.SetDynamicRoutingInfo(m_dynamicRoutingInfo);
}

bool CRouter::OnePosition(const TRoutePoint& start, const TRoutePoint& end) const
{
    // Widened to double before subtracting, since the difference of two 32-bit coordinates can
    // overflow 32 bits.
    const double dx = double(end.point.x) - double(start.point.x), dy = double(end.point.y) - double(start.point.y);
    // The points may lie up to KAsNearMetres apart, but heading and matching settings must be
    // equal: the same spot with another heading is a real route, for example a turn round the
    // block.
    return std::sqrt(dx * dx + dy * dy) * m_scale <= KAsNearMetres && start.heading == end.heading &&
           start.match.heading_match_distance == end.match.heading_match_distance &&
           start.match.heading_tolerance == end.match.heading_tolerance &&
           start.match.max_road_distance == end.match.max_road_distance;
}

int64_t CRouter::FindPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                          std::array<uint8_t, 32>* record)
{
    // Cleared before the search, so that a search that throws does not leave the flag of an
    // earlier call behind.
    m_onePositionPath = false;
    if (!OnePosition(start, end))
        return SearchPath(start, end, flags, cost, record);
    // The search joins both points, refusing a point that joins no road; whatever way it
    // finds from the point back to itself, or none, the path is empty.
    int64_t steps = 0;
    try
    {
        steps = SearchPath(start, end, flags, cost, record);
    }
    catch (const TResult& result)
    {
        // For one position, finding no way back to itself is an acceptable outcome, and steps
        // stays 0. Other failures still reach the caller.
        if (result.Code() != KErrorRouteStartAndEndNotConnected)
            throw;
    }
    m_onePositionPath = true;
    // Overrides whatever the search stored, since an empty path costs nothing. The step count is
    // returned as the search gave it.
    if (cost)
        *cost = 0;
    return steps;
}

// After a one-position search the route is left untouched, even if the search found a loop.
void CRouter::AppendPathToRoute(CRoute& route)
{
    if (!m_onePositionPath)
        AppendSearchedPath(route);
}

void CRouter::AppendPathGeometry(MWritableContour& points, std::vector<TArcKey>* arcs)
{
    if (!m_onePositionPath)
        AppendSearchedGeometry(points, arcs);
}

std::unique_ptr<CRoute> CRouter::CreateRoute()
{
    // The route gets the profile as SetProfile stored it, including the turn time adjusted there.
    auto route = std::make_unique<CRoute>(m_profile, m_scale);
    AppendPathToRoute(*route);
    return route;
}

} // namespace Router
} // namespace Galdrimon
