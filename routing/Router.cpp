#include "routing/Router.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "routing/Route.h"

#include <cmath>

namespace Galdrimon
{
namespace Router
{

uint32_t TrafficSpeed(double speed)
{
    if (!(speed >= 0))
        return 0;
    if (speed > 255)
        return 255;
    return uint32_t(std::floor(speed + 0.5));
}

uint32_t TrafficVehicleTypes(uint32_t vehicleTypes)
{
    const uint32_t types = vehicleTypes & 0x7FF00000;
    return types ? types : 0x7FE00000;
}

CRouter::CRouter(const MRoutingMap& map)
    : m_map(&map), m_dynamicRoutingInfo(std::make_shared<CDynamicRoutingInfo>(*this))
{
}

CRouter::~CRouter() = default;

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

bool CRouter::ArcIsInArea(int64_t, const TDynamicAreaEntry&)
{
    return false;
}

COutline CRouter::RangeOutline(const TPoint&, uint32_t)
{
    throw TResult(KErrorUnimplemented);
}

std::vector<std::pair<double, double>>
CRouter::TimeDistanceMatrix(const std::vector<TPoint>&, const std::vector<TPoint>&, const TLocationMatchParam&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<MConnectivityProbe> CRouter::ProbeConnectivity()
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
    if (!force && profile == m_profile)
        return TResult();
    TRouteProfile copy = profile;
    if (DrivingSide() == 0)
        copy.cross_traffic_turn_time = copy.turn_time;
    TCompiledProfile compiled;
    compiled.Compile(copy, m_dynamicRoutingInUse ? m_dynamicRoutingInfo : nullptr, m_gradientsPresent,
                     ExtendedRoadTypes());
    m_profile = std::move(copy);
    m_compiledProfile = std::move(compiled);
    return TResult();
}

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
    for (CContour& contour : entry.area.Contours())
        contour.SetClosed(true);
    entry.bounds = area.Bounds();
    m_dynamicRoutingInfo->AddArea(std::move(entry), speed);
    RefreshDynamicRoutingInfo();
}

void CRouter::RefreshDynamicRoutingInfo()
{
    if (!m_dynamicRoutingInUse || m_dynamicRoutingInfo->IsEmpty())
        return;
    // A fresh serial number, so that anything cached against the old traffic is rebuilt.
    m_compiledProfile.serial_number = 0;
    m_compiledProfile.SetDynamicRoutingInfo(m_dynamicRoutingInfo);
}

std::unique_ptr<CRoute> CRouter::CreateRoute()
{
    auto route = std::make_unique<CRoute>(m_profile, m_scale);
    AppendPathToRoute(*route);
    return route;
}

} // namespace Router
} // namespace Galdrimon
