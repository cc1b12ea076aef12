// The navigator's route making: routes through points in the given or a cheap order,
// recalculation, rerouting, installed routes, and the router services offered through the
// navigator (range, matrix, connectivity, path geometry).
#include "framework/navigator/Navigator.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/RoadObjects.h"
#include "routing/TurnExpandedRouter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

namespace Galdrimon
{

/*
Puts the router's profile back and forgets its search when a route-making operation ends,
whether it returns or throws: a failed leg must not leave the router on the caller's profile.
*/
class CRouterProfileGuard
{
public:
    explicit CRouterProfileGuard(Router::CRouter& router)
        : m_router(router), m_saved(router.Profile()), m_changeable(router.ProfileIsChangeable()),
          m_savedIndex(router.StoredProfileIndex())
    {
    }
    ~CRouterProfileGuard()
    {
        try
        {
            if (m_changeable)
                m_router.SetProfile(m_saved, false);
            else if (m_router.StoredProfileIndex() != m_savedIndex)
                m_router.SelectStoredProfile(m_savedIndex);
            m_router.ResetSearch(m_start, m_end, 0);
        }
        catch (...)
        {
            // A destructor must not throw; the search state is rebuilt by the next search.
        }
    }
    CRouterProfileGuard(const CRouterProfileGuard&) = delete;
    CRouterProfileGuard& operator=(const CRouterProfileGuard&) = delete;

    /*
    Routes with the profile: sets it on a router whose profile can change; a router whose
    profile is fixed in its tables routes with it when it is the current one or one of its
    stored profiles (which is then selected until the guard ends). False when the router
    cannot route with the profile.
    */
    bool Use(const TRouteProfile& profile)
    {
        if (m_changeable)
            return m_router.SetProfile(profile, false).Code() == 0;
        // The router times cross-traffic turns as other turns where the driving side is not
        // known, and so do the tables it reads.
        const auto routed = [&](TRouteProfile p) {
            if (m_router.DrivingSide() == 0)
                p.cross_traffic_turn_time = p.turn_time;
            return p;
        };
        const TRouteProfile wanted = routed(profile);
        if (routed(m_router.Profile()) == wanted)
            return true;
        for (int32_t i = 0; i < m_router.StoredProfileCount(); i++)
            if (const TRouteProfile* stored = m_router.StoredProfile(i); stored && routed(*stored) == wanted)
            {
                m_router.SelectStoredProfile(i);
                return true;
            }
        return false;
    }
    // The ends of the search in progress, for the reset.
    void Searching(const TRoutePoint& start, const TRoutePoint& end)
    {
        m_start = start;
        m_end = end;
    }
    bool Changeable() const { return m_changeable; }

private:
    Router::CRouter& m_router;
    TRouteProfile m_saved;
    bool m_changeable;
    int32_t m_savedIndex;
    TRoutePoint m_start;
    TRoutePoint m_end;
};

namespace
{

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

int32_t RecordCounter(const std::array<uint8_t, 32>& record, size_t index)
{
    int32_t value = 0;
    std::memcpy(&value, record.data() + 16 + 4 * index, sizeof value);
    return value;
}

// The way a route's path arrives at its last point: along its last 10 metres (tenMetres in
// map units), or along the whole path where it is shorter. None for fewer than two points.
TPoint ArrivalHeading(const std::vector<TPoint>& path, double tenMetres)
{
    if (path.size() < 2)
        return TPoint();
    const TPoint last = path.back();
    TPoint from = path.front();
    for (size_t k = path.size() - 1; k-- > 0;)
    {
        const double dx = double(last.x) - path[k].x;
        const double dy = double(last.y) - path[k].y;
        if (std::sqrt(dx * dx + dy * dy) >= tenMetres)
        {
            from = path[k];
            break;
        }
    }
    return TPoint(last.x - from.x, last.y - from.y);
}

/*
The end of a leg: a via point's heading is the way the route leaves it, for the next leg's
search; the leg arrives there by whichever way costs least, and the turn (or turn round)
between the two is the next leg's first turn. Only the route's last point keeps its heading.
*/
TRoutePoint LegEnd(const TRoutePoint& point, bool last)
{
    TRoutePoint end = point;
    if (!last)
        end.heading = TPoint();
    return end;
}

} // namespace

Router::CRouter& CNavigator::RouterFor(const TRouteProfile& profile, CRouterProfileGuard& guard)
{
    if (guard.Use(profile))
        return *m_router;
    // The tables hold other profiles only: an A* router over the roads of the map routes with
    // this one, made when first needed and kept.
    if (!m_profileRouter)
    {
        const TRouteDataChoice roads = ChooseRouteData(*m_routerMap, ERouterAStar, false);
        if (roads.DataBases.empty())
            throw TResult(KErrorUnimplemented);
        m_profileRouter = std::make_unique<AStar::CRouter>(*m_routerMap, roads.DataBases, false, nullptr, nullptr);
        m_profileRouter->SetLanguage(m_locale);
    }
    if (const TResult set = m_profileRouter->SetProfile(profile, false); set.Code() != 0)
        throw set;
    return *m_profileRouter;
}

int64_t CNavigator::FindPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                             std::array<uint8_t, 32>* record)
{
    return m_lastPathSearchResult = m_router->FindPath(start, end, flags, cost, record);
}

std::unique_ptr<CRoute> CNavigator::CreateRoute(const TRouteProfile& profile, const std::vector<TRoutePoint>& points,
                                                bool keepHeading, TRouteCreationStatistics* statistics)
{
    if (points.size() < 2)
        throw TResult(15);
    CRouterProfileGuard guard(*m_router);
    Router::CRouter& router = RouterFor(profile, guard);

    TRouteCreationStatistics sums;
    std::unique_ptr<CRoute> route;
    TRoutePoint previous = points.front();
    const double tenMetres = 10 / MetresPerUnit();
    for (size_t i = 1; i < points.size(); i++)
    {
        // A leg that ends where it starts goes nowhere: searched, it would leave the point and
        // come back by a U-turn or round a loop.
        if (points[i].point == previous.point)
            continue;
        std::array<uint8_t, 32> record{};
        const TRoutePoint end = LegEnd(points[i], i + 1 == points.size());
        guard.Searching(previous, end);
        const TClock::time_point searchStart = TClock::now();
        uint64_t cost = 0;
        m_lastPathSearchResult = router.FindPath(previous, end, 0, &cost, &record);
        sums.PathCost += cost;
        sums.PathSearchSeconds += SecondsSince(searchStart);
        const TClock::time_point buildStart = TClock::now();
        if (route)
            router.AppendPathToRoute(*route);
        else
            route = router.CreateRoute();
        sums.RouteBuildingSeconds += SecondsSince(buildStart);
        for (size_t k = 0; k < 4; k++)
            sums.SearchCounters[k] += RecordCounter(record, k);

        previous = points[i];
        // Leave this waypoint the way the route came in.
        if (keepHeading && previous.heading == TPoint() && i + 1 < points.size())
            previous.heading = ArrivalHeading(route->Path().Points(), tenMetres);
    }
    // Every point the same: an empty route, no distance and no time.
    if (!route)
        route = std::make_unique<CRoute>(router.Profile(), router.Scale());
    if (statistics)
        *statistics = sums;
    return route;
}

std::unique_ptr<CRoute> CNavigator::CreateBestRoute(const TRouteProfile& profile,
                                                    const std::vector<TRoutePoint>& points, bool startFixed,
                                                    bool endFixed, uint64_t iterations)
{
    const size_t n = points.size();
    if (n < 2)
        throw TResult(15);
    const size_t free = n - (startFixed ? 1 : 0) - (endFixed ? 1 : 0);
    if (free < 2)
        return CreateRoute(profile, points, true, nullptr);

    const uint64_t tries = startFixed ? std::max<uint64_t>(1, iterations) : std::max<uint64_t>(n, iterations);
    std::vector<double> straight(n * n);
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++)
        {
            const double dx = double(points[i].point.x) - points[j].point.x;
            const double dy = double(points[i].point.y) - points[j].point.y;
            straight[i * n + j] = std::sqrt(dx * dx + dy * dy);
        }
    constexpr uint64_t KUnknown = std::numeric_limits<uint64_t>::max();
    // A leg searched as the route searches it: from a point, left with a heading (that of
    // the point, or the way the route arrived there), to another point; its cost and path.
    using TLegKey = std::tuple<size_t, size_t, int32_t, int32_t, bool>;
    struct TLeg
    {
        uint64_t cost = 0;
        std::vector<TPoint> path;
    };
    std::map<TLegKey, TLeg> legs;
    const double tenMetres = 10 / MetresPerUnit();
    // Digit k picks the rank, by distance from the point before, of the point at position k.
    std::vector<size_t> limit(n), digit(n, 0);
    for (size_t k = 0; k < n; k++)
        limit[k] = n - k - (endFixed ? 1 : 0);
    if (startFixed)
        limit[0] = 1;

    std::vector<size_t> best;
    uint64_t bestCost = KUnknown;
    {
        CRouterProfileGuard guard(*m_router);
        Router::CRouter& router = RouterFor(profile, guard);
        std::vector<size_t> order(n), rest;
        std::vector<TPoint> travelled;
        for (uint64_t attempt = 0; attempt < tries; attempt++)
        {
            rest.clear();
            for (size_t i = 0; i < n; i++)
                if (i != digit[0] && !(endFixed && i == n - 1))
                    rest.push_back(i);
            order[0] = digit[0];
            if (endFixed)
                order[n - 1] = n - 1;
            const size_t last = endFixed ? n - 1 : n;
            for (size_t k = 1; k < last; k++)
            {
                const size_t from = order[k - 1];
                std::sort(rest.begin(), rest.end(),
                          [&](size_t a, size_t b) { return straight[from * n + a] < straight[from * n + b]; });
                const size_t pick = std::min(digit[k], rest.size() - 1);
                order[k] = rest[pick];
                rest.erase(rest.begin() + ptrdiff_t(pick));
            }

            // The order costs what the searches of its route cost: each leg leaves its start
            // the way the route arrived there (CreateRoute with keepHeading), so that turning
            // round at a point, or turning off the road it arrived on, is paid for.
            uint64_t sum = 0;
            bool complete = true;
            size_t fromIndex = order[0];
            TRoutePoint from = points[fromIndex];
            travelled.clear();
            for (size_t k = 1; k < n; k++)
            {
                if (sum >= bestCost)
                {
                    complete = false;
                    break;
                }
                const TRoutePoint to = LegEnd(points[order[k]], k + 1 == n);
                // The route skips a leg that ends where it starts, and keeps the heading.
                if (to.point == from.point)
                    continue;
                auto [found, added] =
                    legs.try_emplace(TLegKey{fromIndex, order[k], from.heading.x, from.heading.y, k + 1 == n});
                TLeg& leg = found->second;
                if (added)
                {
                    guard.Searching(from, to);
                    m_lastPathSearchResult = router.FindPath(from, to, 0, &leg.cost, nullptr);
                    // The path's points give the heading the next leg leaves with; the
                    // fixed end has no next leg.
                    if (!(endFixed && order[k] == n - 1))
                        leg.path = router.CreateRoute()->Path().Points();
                    router.ResetSearch(from, to, 0);
                }
                sum += leg.cost;
                travelled.insert(travelled.end(), leg.path.begin(), leg.path.end());
                fromIndex = order[k];
                from = points[fromIndex];
                if (from.heading == TPoint() && k + 1 < n)
                    from.heading = ArrivalHeading(travelled, tenMetres);
            }
            if (complete && sum < bestCost)
            {
                bestCost = sum;
                best = order;
            }

            size_t k = 0;
            while (k < n && ++digit[k] >= limit[k])
                digit[k++] = 0;
            if (k == n)
                break;
        }
    }
    std::vector<TRoutePoint> ordered;
    for (size_t index : best)
        ordered.push_back(points[index]);
    if (ordered.empty())
        ordered = points;
    return CreateRoute(profile, ordered, true, nullptr);
}

void CNavigator::Recalculate(bool all)
{
    if (m_waypoints.size() < 2)
        throw TResult(28);
    ResetNavigation();
    for (auto& route : m_routes)
        route->Clear(false);
    if (!m_router->ProfileIsChangeable())
    {
        m_routes.resize(1);
        m_routes.front()->SetProfile(m_router->Profile());
        if (m_currentRoute != m_routes.front().get())
            MakeCurrent(*m_routes.front());
    }
    for (auto& route : m_routes)
    {
        if (!all && route.get() != m_currentRoute)
            continue;
        std::unique_ptr<CRoute> made = CreateRoute(route->Profile(), m_waypoints, true, nullptr);
        made->SetProfile(route->Profile());
        const bool wasCurrent = route.get() == m_currentRoute;
        route = std::move(made);
        if (wasCurrent)
            MakeCurrent(*route);
    }
    // The reset above ran while the routes were empty.
    SetState(CurrentRoute() ? TNavigationState::NoPosition : TNavigationState::None);
}

void CNavigator::Reroute()
{
    const int32_t section = m_currentSection;
    if (section > 1 && size_t(section) < m_waypoints.size())
        m_waypoints.erase(m_waypoints.begin(), m_waypoints.begin() + (section - 1));
    if (!m_waypoints.empty())
    {
        m_waypoints.front().point = m_lastFixPoint;
        if (m_lastFix.Validity & TNavigationData::KCourseValid)
            HeadingToMapVector(m_waypoints.front().heading, FirstDataBase(), m_lastFixPoint.x,
                               m_lastFixPoint.y, 2, m_lastFix.Course);
    }
    const TNavigationData savedFix = m_lastFix;
    const TPoint savedPoint = m_lastFixPoint;
    const bool savedHaveFix = m_haveFix;
    const double savedTimeOnRoute = m_timeLastOnRoute;
    std::unique_ptr<CRoute> copy = m_currentRoute->Copy();

    bool failed = false;
    try
    {
        Recalculate(false);
    }
    catch (const TResult&)
    {
        failed = true;
    }
    auto restoreFix = [&] {
        m_lastFix = savedFix;
        m_lastFixPoint = savedPoint;
        m_haveFix = savedHaveFix;
        m_timeLastOnRoute = savedTimeOnRoute;
    };
    if (failed || !CurrentRoute())
    {
        if (!CurrentRoute() && !copy->Segments().empty())
            InstallRoute(std::move(copy), true);
        restoreFix();
        SetState(TNavigationState::ReRouteNeeded);
    }
    restoreFix();
    if (!CurrentRoute())
        return;
    MatchToRoute();
    if (m_nearest.distance_from_route <= RouteMargin())
        SetState(TNavigationState::NewRoute);
    else
    {
        // Still off the route (the old one back, or a new one that does not reach the
        // vehicle): the next fix off it tries again.
        m_evidence.off = true;
        SetState(m_param.AutoReRoute ? TNavigationState::OffRoute : TNavigationState::ReRouteNeeded);
    }
}

void CNavigator::InstallRoute(std::unique_ptr<CRoute> route, bool replace)
{
    if (!route || route->Segments().empty())
        return;
    std::vector<TRoutePoint> derived;
    int32_t section = 0;
    for (size_t i = 0; i < route->Segments().size(); i++)
    {
        const TRouteSegment& segment = *route->Segments()[i];
        if (segment.path.PointCount() < 2)
            throw TResult(10);
        if (i == 0 || segment.section != section)
        {
            TRoutePoint point;
            point.point = segment.path.Points().front();
            derived.push_back(point);
        }
        section = segment.section;
    }
    TRoutePoint end;
    end.point = route->Segments().back()->path.Points().back();
    derived.push_back(end);

    if (!replace)
    {
        // An alternative must join the same ends; a navigator without a trip has none.
        if (m_waypoints.size() < 2 || derived.front().point != m_waypoints.front().point ||
            derived.back().point != m_waypoints.back().point)
            throw TResult(1);
    }
    m_routes.push_back(std::move(route));
    CRoute& installed = *m_routes.back();
    if (replace)
    {
        std::erase_if(m_routes, [&](const std::unique_ptr<CRoute>& r) { return r.get() != &installed; });
        MakeCurrent(installed);
        m_waypoints = std::move(derived);
    }
    ResetNavigation();
}

void CNavigator::SetWaypoints(const std::vector<TRoutePoint>& waypoints)
{
    m_waypoints = waypoints;
    Recalculate(true);
}

void CNavigator::SetStartAndEnd(const TRoutePoint& start, const TRoutePoint& end)
{
    m_waypoints.resize(2);
    m_waypoints[0] = start;
    m_waypoints[1] = end;
    Recalculate(true);
}

void CNavigator::ReverseWaypoints()
{
    std::reverse(m_waypoints.begin(), m_waypoints.end());
    Recalculate(true);
}

COutline CNavigator::RangeOutline(const TRouteProfile* profile, const TRoutePoint& start, double range,
                                  bool rangeIsTime)
{
    if (!(range > 0))
        throw TResult(15);
    TRouteProfile copy = profile ? *profile : m_routes.front()->Profile();
    if (rangeIsTime)
    {
        copy.bonus.fill(0);
        copy.gradient_bonus.fill(0);
        copy.shortest = false;
    }
    else
        copy.shortest = true;
    if (!m_router->ProfileIsChangeable())
        throw TResult(7);
    CRouterProfileGuard guard(*m_router);
    guard.Use(copy);
    // Costs run at 569 units per second of travel time.
    const double limit = std::min(rangeIsTime ? std::floor(range * 569 + 0.5) : range, 4294967295.0);
    return m_router->RangeOutline(start.point, uint32_t(limit));
}

void CNavigator::TimeDistanceMatrix(std::vector<uint32_t>& result, const std::vector<TPoint>& starts,
                                    const std::vector<TPoint>& ends, const TLocationMatchParam& match,
                                    double* seconds)
{
    if (starts.empty() || ends.empty())
        throw TResult(15);
    const TClock::time_point begin = TClock::now();
    m_router->TimeDistanceMatrix(result, starts, ends, match);
    if (seconds)
        *seconds = SecondsSince(begin);
}

int32_t CNavigator::ProbeConnectivity(const TRoutePoint& point, double first, double second)
{
    return m_router->ProbeConnectivity(point, first, second);
}

void CNavigator::PathGeometry(const std::vector<TPointFP>& points, MWritableContour& contour,
                              std::vector<Router::TArcKey>* arcs, uint32_t flags)
{
    if (points.size() < 2)
        throw TResult(15);
    auto routePoint = [](const TPointFP& p) {
        TRoutePoint point;
        point.point = TPoint(int32_t(std::lround(p.x)), int32_t(std::lround(p.y)));
        return point;
    };
    CRouterProfileGuard guard(*m_router);
    for (size_t i = 1; i < points.size(); i++)
    {
        const TRoutePoint start = routePoint(points[i - 1]);
        const TRoutePoint end = routePoint(points[i]);
        guard.Searching(start, end);
        m_lastPathSearchResult = m_router->FindPath(start, end, flags, nullptr, nullptr);
        m_router->AppendPathGeometry(contour, arcs);
        m_router->ResetSearch(start, end, flags);
    }
}

} // namespace Galdrimon
