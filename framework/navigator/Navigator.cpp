/*
 * Sets up a navigator and manages its routes, warnings and navigation state. The constructor
 * chooses route data, builds the matching router and adds a first route, which later calls rely on
 * being there. Changes of route pass through MakeCurrent and changes of state through SetState,
 * which keep the members in step and tell the observer. Warning queries are evaluated at the last
 * accepted fix, and a navigation reset forgets that fix without removing routes or queries.
 */
#include "framework/navigator/Navigator.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/TECHRouter.h"
#include "routing/TurnExpandedCompactRouter.h"
#include "routing/TurnExpandedRouter.h"

namespace Galdrimon
{

namespace
{

// Maps the route table type to a router class. Types sharing a class pass the type on, so the
// router can tell them apart. Type 18 takes just the first database, so the list must not be
// empty; the constructor checks this before calling.
std::unique_ptr<Router::CRouter> MakeRouter(const CMap& map, const TRouteDataChoice& data)
{
    switch (data.RouteTableType)
    {
        case 10:
            return std::make_unique<AStar::CRouter>(map, data.DataBases, data.UsesStoredRouteTable, nullptr,
                                                    nullptr);
        case 11:
        case 14:
        case 16:
            return std::make_unique<Router::CContractionHierarchyRouter>(map, data.DataBases, data.RouteTableType);
        case 13:
            return std::make_unique<CTurnExpandedRouter>(map, data.DataBases, std::vector<CString>(), nullptr,
                                                         data.UsesStoredRouteTable, nullptr);
        case 15:
        case 17:
            return std::make_unique<Router::CTECHRouter>(map, data.DataBases, data.RouteTableType);
        case 18:
            return std::make_unique<CTurnExpandedCompactRouter>(map, *data.DataBases.front());
        default:
            throw TResult(7);
    }
}

} // namespace

// m_map is declared before m_routerMap and so initialised first; m_routerMap therefore copies the
// member already filled, not the moved-from parameter. Swapping the declarations would break this.
CNavigator::CNavigator(std::shared_ptr<CMap> map, TRouterType routerType, bool useStoredRouteData)
    : m_map(std::move(map)), m_routerMap(m_map)
{
    if (!m_map)
        throw TResult(6);
    m_warnings = std::make_unique<CNearbyObjectWarnings>(m_map);
    m_routeData = ChooseRouteData(*m_map, routerType, useStoredRouteData);
    if (m_routeData.DataBases.empty())
        throw TResult(6);
    m_router = MakeRouter(*m_map, m_routeData);
    // Routers over stored contraction hierarchies route only with the profile their tables
    // were built for.
    AddRoute(m_router->ProfileIsChangeable() ? TRouteProfile(0) : m_router->Profile());
    // A plain pointer into m_routes. The routes are separate heap objects, so it stays valid when
    // AddRoute makes the vector grow, but not when its route is removed.
    m_currentRoute = m_routes.front().get();
    m_compiledProfile = m_router->CompiledProfile();
    m_router->SetLanguage(m_locale);
}

CNavigator::~CNavigator() = default;

void CNavigator::SetMap(std::shared_ptr<CMap> map)
{
    // A null map is ignored and the present one kept, so m_map is never null after construction.
    if (map)
        m_map = std::move(map);
}

void CNavigator::SetLocale(const std::string& locale)
{
    m_locale = locale;
    m_router->SetLanguage(locale);
    if (m_profileRouter)
        m_profileRouter->SetLanguage(locale);
}

double CNavigator::MetresPerUnit() const
{
    return m_router->Scale();
}

void CNavigator::AddRoute(const TRouteProfile& profile)
{
    m_routes.push_back(std::make_unique<CRoute>(profile, m_router->Scale()));
}

void CNavigator::SetMainRouteProfile(const TRouteProfile& profile)
{
    m_routes.front()->SetProfile(profile);
}

void CNavigator::MakeCurrent(CRoute& route)
{
    // Set before the observer is called, so an observer that asks for the current route already
    // gets the new one.
    m_currentRoute = &route;
    // Distances along another route tell nothing of the way along this one.
    m_evidence.progress.clear();
    m_compiledProfile = m_router->CompiledProfile();
    if (m_observer)
        m_observer->OnRoute(&route);
}

void CNavigator::SelectRoute(size_t index)
{
    if (index >= m_routes.size() || m_routes[index]->Segments().empty())
        throw TResult(6);
    if (m_routes[index].get() != m_currentRoute)
        MakeCurrent(*m_routes[index]);
    // Runs even when the route was current already: selecting it again restarts the navigation
    // without reporting a new route. Coming after MakeCurrent, it derives the state from the newly
    // chosen route.
    ResetNavigation();
}

void CNavigator::SetCurrentRoute(CRoute& route)
{
    if (&route != m_currentRoute)
        MakeCurrent(route);
}

const CRoute* CNavigator::CurrentRoute() const
{
    // m_currentRoute may point to a route without segments, as it does right after construction;
    // callers see that as no route.
    return m_currentRoute && !m_currentRoute->Segments().empty() ? m_currentRoute : nullptr;
}

const CRoute* CNavigator::Route(size_t index) const
{
    if (index >= m_routes.size() || m_routes[index]->Segments().empty())
        return nullptr;
    return m_routes[index].get();
}

size_t CNavigator::RouteCount() const
{
    // Only the first route is tested. With three routes of which just the last is empty this gives
    // 3, while Route(2) gives null, so callers must check each route they fetch.
    if (m_routes.empty() || m_routes.front()->Segments().empty())
        return 0;
    return m_routes.size();
}

void CNavigator::DeleteAlternativeRoutes()
{
    if (m_routes.size() <= 1)
        return;
    // Must be worked out before the resize, which destroys the alternatives and would leave
    // m_currentRoute dangling. If the main route is current, nothing is reported.
    const bool currentDeleted = m_currentRoute != m_routes.front().get();
    m_routes.resize(1);
    if (currentDeleted)
        MakeCurrent(*m_routes.front());
}

bool CNavigator::UpdateWarnings()
{
    // Uses the vehicle of the current route, or of the main route when none is set. The position
    // is m_lastFixPoint, so callers test m_haveFix first.
    const CRoute& route = m_currentRoute ? *m_currentRoute : *m_routes.front();
    return m_warnings->Update(m_lastFixPoint, route.Profile().vehicle);
}

CNavigator::TWarningChange CNavigator::AddNearbyObjectWarning(int32_t key, const MString& layers,
                                                              const MString& condition, double distance,
                                                              uint64_t maxCount)
{
    TWarningChange change;
    if (layers.IsEmpty())
        return change;
    TNearbyObjectWarning query;
    query.layers = CString(layers);
    query.condition = CString(condition);
    query.distance = distance;
    query.maxCount = maxCount;
    change.Key = m_warnings->AddQuery(key, query);
    if (key != 0 && m_haveFix)
        change.Changed = UpdateWarnings();
    return change;
}

CNavigator::TWarningChange CNavigator::AddVehicleRestrictionWarning(double distance, uint64_t maxCount)
{
    TWarningChange change;
    change.Key = m_warnings->AddVehicleRestrictionQuery(distance, maxCount);
    if (m_haveFix)
        change.Changed = UpdateWarnings();
    return change;
}

CNavigator::TWarningChange CNavigator::DeleteNearbyObjectWarning(int32_t key)
{
    TWarningChange change;
    change.Deleted = m_warnings->DeleteQuery(key);
    // Objects are searched again only if a query really went; an unknown key leaves the found
    // objects as they were.
    if (change.Deleted && m_haveFix)
        change.Changed = UpdateWarnings();
    return change;
}

void CNavigator::SetState(TNavigationState state)
{
    // Setting the same state again is silent, so the observer hears of changes only.
    if (state == m_state)
        return;
    m_state = state;
    if (m_observer)
        m_observer->OnState(state);
}

void CNavigator::ResetNavigation()
{
    m_currentSection = 0;
    m_lastFix = TNavigationData();
    m_lastFixPoint = TPoint();
    m_haveFix = false;
    m_timeLastOnRoute = 0;
    m_evidence = TRouteEvidence();
    m_nearest = TRouteNearestPoint();
    // Drops the objects found but keeps the queries, so warnings resume with later fixes.
    m_warnings->ClearObjects();
    // Comes last, so an observer called from here finds the old fix and match already cleared.
    SetState(CurrentRoute() ? TNavigationState::NoPosition : TNavigationState::None);
}

} // namespace Galdrimon
