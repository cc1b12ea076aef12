// Routing through the framework: router type and profiles, routes made at once or on the
// route worker, and the analyses (reachable area, time and distance matrix, connectivity).
#include "framework/Framework.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "framework/FrameworkNavigator.h"
#include "framework/FrameworkWorker.h"
#include "framework/navigator/Navigator.h"
#include "routing/RoadObjects.h"

#include <cmath>
#include <limits>
#include <new>

namespace Galdrimon
{

namespace
{

// Half away from zero; 17 for a value outside the 32-bit range or not a number.
int32_t RoundChecked(double value)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The range is checked after
    // rounding, so 2147483647.4 passes as 2147483647, while 2147483647.5 becomes 2147483648 and
    // throws.
    const double rounded = std::round(value);
    // The condition is negated because every comparison with a NaN is false; written the other way
    // round, a NaN would reach the cast, which is undefined for it.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw TResult(17);
    return int32_t(rounded);
}

// Runs the operation and returns its code: a thrown code as it is, exhausted memory 2,
// anything else 1.
template <typename F> TResult Guard(F&& f)
{
    return TResult(CatchResult(std::forward<F>(f)));
}

} // namespace

// Takes ownership of the navigator and hands it the framework's settings, which are kept here so
// that they outlive any single navigator. A null navigator just leaves the holder empty.
void CFramework::InstallNavigator(std::unique_ptr<CNavigator> navigator)
{
    // The holder is made once and then kept; only the navigator inside it is exchanged.
    if (!m_navigator)
        m_navigator = std::make_shared<CFrameworkNavigator>();
    m_navigator->navigator = std::move(navigator);
    CNavigator* installed = m_navigator->navigator.get();
    if (!installed)
        return;
    installed->SetMap(m_map);
    installed->SetObserver(this);
    // A navigator made after navigation was ended starts with it off.
    installed->SetParameters(m_navigatorParam);
    if (!m_routeProfiles.empty())
    {
        // The front of m_routeProfiles is the main profile and the others follow in list order.
        // SetMainProfile and AddProfile keep the list and a live navigator in step, so a new
        // navigator gets the same set.
        installed->SetMainRouteProfile(m_routeProfiles.front());
        for (size_t i = 1; i < m_routeProfiles.size(); i++)
            installed->AddRoute(m_routeProfiles[i]);
    }
    installed->SetLocale(m_locale);
}

// Makes no navigator itself. One of another type is dropped, and methods that need a navigator get
// it from EnsureNavigator.
void CFramework::SetRouterType(int32_t type)
{
    m_routerType = type;
    if (!m_navigator)
        return;
    if (m_navigator->navigator)
    {
        // Asking for the type already in use keeps the navigator, and with it the routes and
        // waypoints.
        if (m_navigator->navigator->Router().Type() == type)
            return;
    }
    else if (type == 0)
        return;
    // The routes and waypoints go with the navigator, so pointers obtained from CurrentRoute or
    // Route must not be used after this.
    m_navigator->navigator.reset();
    m_navigator->ParkPending();
}

void CFramework::SetUseStoredRouteData(bool use)
{
    // Setting the same value again returns early, which saves reading the stored profiles anew.
    if (use == m_useStoredRouteData)
        return;
    m_useStoredRouteData = use;
    ReadStoredRouteProfiles();
}

// Tells the type of the navigator that exists, not the one asked for: after SetRouterType has
// dropped a navigator this is 0 until another is installed, whatever m_routerType says.
int32_t CFramework::ActiveRouterType() const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator->Router().Type() : 0;
}

// Refused with 7 while the route data has stored profiles; then SelectStoredProfile is the way to
// choose. Otherwise only the front entry changes, and profiles added behind it stay.
TResult CFramework::SetMainProfile(const TRouteProfile& profile)
{
    if (!m_storedRouteProfiles.empty())
        return TResult(7);
    return Guard([&] {
        if (m_routeProfiles.empty())
            m_routeProfiles.push_back(profile);
        else
            m_routeProfiles.front() = profile;
        if (m_navigator && m_navigator->navigator)
            m_navigator->navigator->SetMainRouteProfile(profile);
    });
}

TResult CFramework::AddProfile(const TRouteProfile& profile)
{
    if (!m_storedRouteProfiles.empty())
        return TResult(7);
    // The profile is kept in the list as well as given to the navigator, because InstallNavigator
    // sets up later navigators from the list.
    return Guard([&] {
        m_routeProfiles.push_back(profile);
        if (m_navigator && m_navigator->navigator)
            m_navigator->navigator->AddRoute(profile);
    });
}

// The index counts in m_storedRouteProfiles; with three stored profiles 0 to 2 are accepted and 3
// gives 15.
TResult CFramework::SelectStoredProfile(uint64_t index)
{
    if (index >= m_storedRouteProfiles.size())
        return TResult(15);
    return Guard([&] {
        // The navigator goes first: if it throws, the main profile in the list stays as it was.
        // The assignment after it needs a list that already has an entry.
        EnsureNavigator().SelectStoredProfile(int32_t(index));
        m_routeProfiles.front() = m_storedRouteProfiles[index];
    });
}

void CFramework::ClearTurnInstructions()
{
    m_firstTurn = TTurnInstruction();
    m_secondTurn = TTurnInstruction();
    m_continuationTurn = TTurnInstruction();
}

TResult CFramework::SelectRoute(uint64_t index)
{
    // The instructions are cleared before any check, so none from the route selected earlier
    // survives, even if the selection fails.
    ClearTurnInstructions();
    if (!m_navigator || !m_navigator->navigator)
        return TResult(28);
    return Guard([&] { m_navigator->navigator->SelectRoute(size_t(index)); });
}

// Reports failure by throwing, so callers run it inside Guard. One bad waypoint fails the whole
// set; the result has the same number and order of points as the input.
std::vector<TRoutePoint> CFramework::ConvertWaypoints(const TRouteWaypointSet& waypoints) const
{
    // A zero in a waypoint's match parameters means "use the default", so the defaults are
    // normalized, on a copy, before they are filled in.
    TLocationMatchParam defaults = m_defaultLocationMatch;
    defaults.Normalize();
    std::vector<TRoutePoint> points;
    points.reserve(waypoints.waypoints.size());
    for (const TRouteWaypoint& waypoint : waypoints.waypoints)
    {
        double x = waypoint.x;
        double y = waypoint.y;
        if (waypoints.coordinate_type != KCoordTypeMap)
            ConvertPointOrThrow(x, y, waypoints.coordinate_type, KCoordTypeMap);
        TRoutePoint point;
        point.point = TPoint(RoundChecked(x), RoundChecked(y));
        point.match = waypoint.match;
        // Each of the three fields falls back on its own: a waypoint with a heading tolerance of
        // 30 and zero distances keeps the 30 and takes both distances from the defaults.
        if (point.match.heading_match_distance == 0)
            point.match.heading_match_distance = defaults.heading_match_distance;
        if (point.match.heading_tolerance == 0)
            point.match.heading_tolerance = defaults.heading_tolerance;
        if (point.match.max_road_distance == 0)
            point.match.max_road_distance = defaults.max_road_distance;
        // Two zero components mean no heading, and the point's heading is left as constructed.
        // Only the direction of the vector counts, not its length: (0, 1) gives 0 degrees, (1, 0)
        // gives 90 and (-1, 0) gives -90.
        if (waypoint.heading_x != 0 || waypoint.heading_y != 0)
        {
            // The waypoint's vector points east (x) and north (y): a compass heading.
            const double degrees = std::atan2(waypoint.heading_x, waypoint.heading_y) * 180.0 / M_PI;
            // Turning a compass heading into a map vector needs a database, so a map without one
            // fails with 6, but only for waypoints that have a heading. The position is passed on
            // unrounded.
            const std::vector<CMapDataBase*> databases = m_map->MapDataBases();
            if (databases.empty())
                throw TResult(6);
            HeadingToMapVector(point.heading, *databases.front(), x, y, KCoordTypeMap, degrees);
        }
        points.push_back(point);
    }
    return points;
}

std::unique_ptr<CRoute> CFramework::CreateRoute(TResult& code, const TRouteProfile& profile,
                                                const TCoordSet& points, int32_t coordType)
{
    // Bare coordinates carry no match parameters of their own, so the whole set gets the
    // framework's defaults.
    TRouteWaypointSet waypoints(points.x, points.y, points.stride, points.count, coordType,
                                m_defaultLocationMatch);
    return CreateRouteFromWaypoints(code, false, profile, waypoints, false, false, 0);
}

std::unique_ptr<CRoute> CFramework::CreateRoute(TResult& code, const TRouteProfile& profile,
                                                const TRouteWaypointSet& waypoints)
{
    return CreateRouteFromWaypoints(code, false, profile, waypoints, false, false, 0);
}

std::unique_ptr<CRoute> CFramework::CreateBestRoute(TResult& code, const TRouteProfile& profile,
                                                    const TCoordSet& points, int32_t coordType, bool startFixed,
                                                    bool endFixed, uint64_t iterations)
{
    // Built as in CreateRoute; the difference is the flag that lets the navigator choose the order
    // of the points, within startFixed and endFixed.
    TRouteWaypointSet waypoints(points.x, points.y, points.stride, points.count, coordType,
                                m_defaultLocationMatch);
    return CreateRouteFromWaypoints(code, true, profile, waypoints, startFixed, endFixed, iterations);
}

std::unique_ptr<CRoute> CFramework::CreateBestRoute(TResult& code, const TRouteProfile& profile,
                                                    const TRouteWaypointSet& waypoints, bool startFixed,
                                                    bool endFixed, uint64_t iterations)
{
    return CreateRouteFromWaypoints(code, true, profile, waypoints, startFixed, endFixed, iterations);
}

std::unique_ptr<CRoute> CFramework::CreateRouteFromWaypoints(TResult& code, bool bestOrder,
                                                             const TRouteProfile& profile,
                                                             const TRouteWaypointSet& waypoints, bool startFixed,
                                                             bool endFixed, uint64_t iterations)
{
    std::vector<TRoutePoint> points;
    // Conversion is a step apart from routing because the asynchronous path converts on the
    // caller's framework and routes on the worker's copy. If it fails, no navigator is asked for.
    code = Guard([&] { points = ConvertWaypoints(waypoints); });
    if (code.Code())
        return nullptr;
    return CreateRouteFromRoutePoints(code, bestOrder, profile, points, startFixed, endFixed, iterations);
}

std::unique_ptr<CRoute> CFramework::CreateRouteFromRoutePoints(TResult& code, bool bestOrder,
                                                               const TRouteProfile& profile,
                                                               const std::vector<TRoutePoint>& points,
                                                               bool startFixed, bool endFixed, uint64_t iterations)
{
    std::unique_ptr<CRoute> route;
    code = Guard([&] {
        CNavigator& navigator = EnsureNavigator();
        // The fixed ends and the iterations matter only for the best order. Only a route in the
        // given order fills m_routeCreationStatistics.
        if (bestOrder)
            route = navigator.CreateBestRoute(profile, points, startFixed, endFixed, iterations);
        else
            route = navigator.CreateRoute(profile, points, true, &m_routeCreationStatistics);
    });
    // A failure never comes with a route, so callers can rely on null whenever the code is not 0.
    if (code.Code())
        route.reset();
    return route;
}

std::unique_ptr<CRoute> CFramework::CreateRouteFromXml(TResult& code, const TRouteProfile& profile,
                                                       const MString& text)
{
    std::unique_ptr<CRoute> route;
    // The points come from the text, so there are no waypoints to convert; errors and the null
    // result work as in CreateRouteFromRoutePoints.
    code = Guard([&] { route = EnsureNavigator().CreateRouteFromXml(profile, text); });
    if (code.Code())
        route.reset();
    return route;
}

TResult CFramework::CreateRouteAsync(TRouteCallback callback, const TRouteProfile& profile,
                                     const TRouteWaypointSet& waypoints, bool discard)
{
    // The last argument keeps the waypoints in the given order, which is why the fixed ends and
    // iterations can be passed as false and 0.
    return CreateBestRouteAsync(std::move(callback), profile, waypoints, false, false, 0, discard, false);
}

TResult CFramework::CreateBestRouteAsync(TRouteCallback callback, const TRouteProfile& profile,
                                         const TRouteWaypointSet& waypoints, bool startFixed, bool endFixed,
                                         uint64_t iterations, bool discard)
{
    return CreateBestRouteAsync(std::move(callback), profile, waypoints, startFixed, endFixed, iterations, discard,
                                true);
}

// The returned code covers only preparing and queuing the request. The outcome of the routing
// itself goes to the callback.
TResult CFramework::CreateBestRouteAsync(TRouteCallback callback, const TRouteProfile& profile,
                                         const TRouteWaypointSet& waypoints, bool startFixed, bool endFixed,
                                         uint64_t iterations, bool discard, bool bestOrder)
{
    return Guard([&] {
        // The worker is made at the first request and used for all later ones. If it cannot be
        // made, the request fails with its code, or with 1 if it gave none.
        if (!m_routeWorker)
        {
            TResult code;
            m_routeWorker = CreateFrameworkWorker(code, *this);
            if (!m_routeWorker)
                throw TResult(code.Code() ? code.Code() : 1);
        }
        // Converted now, not in the job: a bad waypoint is returned to the caller at once and the
        // callback is not called.
        std::vector<TRoutePoint> points = ConvertWaypoints(waypoints);
        // The job works on another framework, so the stored profile selected here has to travel
        // with it. A negative index becomes 0, and so does a missing navigator; 2 stays 2.
        const uint64_t storedIndex = m_navigator && m_navigator->navigator
                                         ? uint64_t(std::max(0, m_navigator->navigator->StoredProfileIndex()))
                                         : 0;
        // The job can run after this method has returned, so it captures everything by value and
        // does not capture this. Inside it only the framework passed as copy may be used.
        m_routeWorker->Add(
            [bestOrder, profile, storedIndex, points = std::move(points), startFixed, endFixed, iterations,
             callback = std::move(callback)](CFramework& copy) {
                // A stored profile is selected only when the route data has some; every
                // request is answered with its outcome.
                TResult code;
                // If the selection fails, routing is skipped and the callback gets that code with
                // a null route.
                if (!copy.StoredRouteProfiles().empty())
                    code = copy.SelectStoredProfile(storedIndex);
                std::unique_ptr<CRoute> route;
                if (!code.Code())
                    route = copy.CreateRouteFromRoutePoints(code, bestOrder, profile, points, startFixed, endFixed,
                                                            iterations);
                // The callback runs as part of the job and becomes the owner of the route. An
                // empty callback is allowed, and the route is then simply dropped.
                if (callback)
                    callback(code, std::move(route));
            },
            discard);
    });
}

// The route stays with the navigator: do not keep the pointer across calls that replace the
// navigator or clear its routes, such as SetRouterType or DeleteRoutes. Null means no navigator or
// no current route.
const CRoute* CFramework::CurrentRoute() const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator->CurrentRoute() : nullptr;
}

const CRoute* CFramework::Route(uint64_t index) const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator->Route(size_t(index)) : nullptr;
}

uint64_t CFramework::RouteCount() const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator->RouteCount() : 0;
}

// With fewer than two waypoints the answer is (0, 0), which is also a valid map position, so it
// cannot serve as proof that a route exists. RouteEnd follows the same rule.
TPoint CFramework::RouteStart() const
{
    if (!m_navigator || !m_navigator->navigator || m_navigator->navigator->Waypoints().size() < 2)
        return TPoint(0, 0);
    return m_navigator->navigator->Waypoints().front().point;
}

TPoint CFramework::RouteEnd() const
{
    if (!m_navigator || !m_navigator->navigator || m_navigator->navigator->Waypoints().size() < 2)
        return TPoint(0, 0);
    return m_navigator->navigator->Waypoints().back().point;
}

TGeometry CFramework::Range(TResult& code, const TRouteProfile* profile, double x, double y, int32_t coordType,
                            double range, bool time)
{
    // Prepared as an empty closed geometry in map coordinates, so that a failure still returns
    // something well formed.
    TGeometry result;
    result.SetCoordType(KCoordTypeMap);
    result.SetClosed(true);
    code = Guard([&] {
        CNavigator& navigator = EnsureNavigator();
        // Written as a negation so that a NaN is refused with 15 along with zero and negative
        // ranges.
        if (!(range > 0))
            throw TResult(15);
        if (coordType != KCoordTypeMap)
            ConvertPointOrThrow(x, y, coordType, KCoordTypeMap);
        TRoutePoint start;
        start.point = TPoint(RoundChecked(x), RoundChecked(y));
        start.match = m_defaultLocationMatch;
        const COutline outline = navigator.RangeOutline(profile, start, range, time);
        // The outline is built aside and moved over only when complete, so an exception halfway
        // leaves the empty result.
        TGeometry made;
        made.SetCoordType(KCoordTypeMap);
        made.SetClosed(true);
        for (size_t i = 0; i < outline.ContourCount(); i++)
        {
            // A new geometry already has its first contour, so one is added only from the second
            // on: an outline of three contours adds two.
            if (i > 0)
                made.Contours().emplace_back();
            const auto contour = outline.ContourAt(i);
            for (size_t j = 0; j < contour.PointCount(); j++)
            {
                // The point type goes along with the coordinates, so the copy describes the same
                // outline as the original.
                const TOutlinePoint p = contour.PointAt(j);
                made.Contours().back().push_back(TGeometryPoint{double(p.x), double(p.y), p.type});
            }
        }
        result = std::move(made);
    });
    return result;
}

void CFramework::TimeAndDistanceMatrix(TTimeAndDistanceMatrix& result, TResult& code,
                                       const std::vector<TPointFP>& starts, const std::vector<TPointFP>& ends,
                                       int32_t coordType)
{
    result = TTimeAndDistanceMatrix();
    code = Guard([&] {
        CNavigator& navigator = EnsureNavigator();
        auto convert = [&](const std::vector<TPointFP>& given) {
            std::vector<TPoint> points;
            points.reserve(given.size());
            // Each point is taken by value because the conversion changes it in place; the
            // caller's vectors stay as they were.
            for (TPointFP p : given)
            {
                if (coordType != KCoordTypeMap)
                    ConvertPointOrThrow(p.x, p.y, coordType, KCoordTypeMap);
                points.emplace_back(RoundChecked(p.x), RoundChecked(p.y));
            }
            return points;
        };
        const std::vector<TPoint> startPoints = convert(starts);
        const std::vector<TPoint> endPoints = convert(ends);
        // Reset as a whole, since this call fills in only the path search time and the other
        // figures would be left from an earlier route.
        m_routeCreationStatistics = TRouteCreationStatistics();
        TTimeAndDistanceMatrix made;
        made.StartCount = startPoints.size();
        made.EndCount = endPoints.size();
        navigator.TimeDistanceMatrix(made.Values, startPoints, endPoints, m_defaultLocationMatch,
                                     &m_routeCreationStatistics.PathSearchSeconds);
        // Each pair of start and end has two values: 3 starts and 4 ends must give 24. Any other
        // size fails with 15, so readers of the matrix can index it by its counts.
        if (made.Values.size() != 2 * made.StartCount * made.EndCount)
            throw TResult(15);
        result = std::move(made);
    });
    // The caller gets either a full matrix or an empty one, never a partly filled one.
    if (code.Code())
        result = TTimeAndDistanceMatrix();
}

// A failure gives 0 together with its code, so look at the code before using the value. The point
// is matched to roads with the framework's default parameters.
int32_t CFramework::ProbeConnectivity(TResult& code, const TPointFP& point, int32_t coordType)
{
    int32_t connectivity = 0;
    code = Guard([&] {
        CNavigator& navigator = EnsureNavigator();
        double x = point.x, y = point.y;
        if (coordType != KCoordTypeMap)
            ConvertPointOrThrow(x, y, coordType, KCoordTypeMap);
        TRoutePoint routePoint;
        routePoint.point = TPoint(RoundChecked(x), RoundChecked(y));
        routePoint.match = m_defaultLocationMatch;
        connectivity = navigator.ProbeConnectivity(routePoint, 0.5, 0);
    });
    if (code.Code())
        connectivity = 0;
    return connectivity;
}

} // namespace Galdrimon
