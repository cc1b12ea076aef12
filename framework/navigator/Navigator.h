// CNavigator: routes a trip through waypoints with one router over a map and guides a
// vehicle along the route fix by fix. It keeps one route per route profile (the first is
// the main route), the trip's waypoints, the last accepted fix and the navigation state,
// and tells one observer of new routes, turns and state changes.
//
// Threads: a navigator is used by one thread at a time. It may be made on another thread
// (with a map of its own) and handed over; it is never shared.
#pragma once

#include "draw/NavigatorObserver.h"
#include "framework/navigator/NavigatorParam.h"
#include "framework/navigator/NearbyObjectWarnings.h"
#include "framework/navigator/RouteDataChoice.h"
#include "geometry/Outline.h"
#include "routing/CompiledProfile.h"
#include "routing/Route.h"
#include "routing/RoutePosition.h"
#include "routing/Router.h"
#include "routing/TurnInstruction.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon
{

class CMap;
class CMapDataBase;
class CRouterProfileGuard;
class MInputStream;
class MString;

class CNavigator
{
public:
    /*
    A navigator over the map's route data chosen by ChooseRouteData. Throws 6 when nothing
    in the map is routable, 7 for route data of a kind no router reads, and what the router's
    constructor throws. The first route is empty and carries the car profile, or the
    router's own profile when the router's profile cannot change.
    */
    CNavigator(std::shared_ptr<CMap> map, TRouterType routerType, bool useStoredRouteData);
    ~CNavigator();
    CNavigator(const CNavigator&) = delete;
    CNavigator& operator=(const CNavigator&) = delete;

    // --- Settings ---

    // Replaces the navigator's own map; the router keeps the map it was made with, which the
    // navigator keeps alive for it.
    void SetMap(std::shared_ptr<CMap> map);
    // Not owned; null for none.
    void SetObserver(MNavigatorObserver* observer) { m_observer = observer; }
    void SetParameters(const TNavigatorParam& param) { m_param = param; }
    const TNavigatorParam& Parameters() const { return m_param; }
    // The language of instructions and road names, e.g. "en_GB"; also given to the router.
    void SetLocale(const std::string& locale);
    const std::string& Locale() const { return m_locale; }

    const Router::CRouter& Router() const { return *m_router; }
    const std::shared_ptr<CMap>& Map() const { return m_map; }
    const TRouteDataChoice& RouteData() const { return m_routeData; }

    // --- Routes and profiles ---

    // Appends an empty route carrying a copy of the profile.
    void AddRoute(const TRouteProfile& profile);
    void SetMainRouteProfile(const TRouteProfile& profile);
    // Makes the route at the index current (reported when it changes) and restarts the
    // navigation. Throws 6, changing nothing, for an index out of range or an empty route.
    void SelectRoute(size_t index);
    // Makes the route (one of the navigator's) current, reported when it changes.
    void SetCurrentRoute(CRoute& route);
    // Null when the current route has no segments.
    const CRoute* CurrentRoute() const;
    // Null for an index out of range or an empty route.
    const CRoute* Route(size_t index) const;
    // The number of routes; 0 while the first route is empty.
    size_t RouteCount() const;
    void DeleteAlternativeRoutes();
    int32_t StoredProfileCount() const { return m_router->StoredProfileCount(); }
    const TRouteProfile* StoredProfile(int32_t index) const { return m_router->StoredProfile(index); }
    // Throws 7 for a router without stored profiles, 6 for an index out of range.
    void SelectStoredProfile(int32_t index) { m_router->SelectStoredProfile(index); }
    int32_t StoredProfileIndex() const { return m_router->StoredProfileIndex(); }

    // --- Routing (NavigatorRoutes.cpp) ---
    //
    // Route making leaves the routes, waypoints and navigation state alone; only the router's
    // search is used, and its profile is put back on every exit, failures included.

    // One path search; returns the router's result and writes the cost. Throws 59 (no road
    // near the start), 60 (near the end), 61 (not connected).
    //
    // The navigator keeps what the last path search of its router returned (for the
    // turn-expanded routers the number of search steps): the router's own record of it is
    // cleared by the search reset that ends every route the navigator makes, and not every
    // router keeps one. 0 before the first search.
    int64_t FindPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                     std::array<uint8_t, 32>* record);
    int64_t LastPathSearchResult() const { return m_lastPathSearchResult; }
    /*
    A route through the points in order, one section per leg, with the profile: on a router
    whose tables fix the profile, with the stored profile equal to it, or else over the map's
    roads by an A* router (RouterFor). With keepHeading each intermediate point without a
    heading is left in the direction the route arrived at it (the last 10 metres of the
    route), so no leg starts with a U-turn. Throws 15 for fewer than two points and the
    router's codes. The caller owns the route.
    */
    std::unique_ptr<CRoute> CreateRoute(const TRouteProfile& profile, const std::vector<TRoutePoint>& points,
                                        bool keepHeading, TRouteCreationStatistics* statistics);
    /*
    A route through the points in a cheap order: nearest-neighbour orders, first from each
    point, then with the second, third ... nearest at early steps, Iterations tries in all
    (at least one per point when the start is free). An order costs what the searches of its
    route cost (CreateRoute with keepHeading, as the route is made): each leg leaves its
    point the way the route arrived there, so that turning round there, or off the road
    arrived on, is paid for. A leg (a pair of points and the heading its first is left with)
    is asked of the router once, and an order is given up once it costs as much as the best
    so far. startFixed and endFixed keep the first and last point in place. Throws 15 for
    fewer than two points.
    */
    std::unique_ptr<CRoute> CreateBestRoute(const TRouteProfile& profile, const std::vector<TRoutePoint>& points,
                                            bool startFixed, bool endFixed, uint64_t iterations);
    /*
    Remakes every route (all) or the current one from the waypoints, after a navigation
    reset. Throws 28 for fewer than two waypoints; on a router failure the routes not yet
    remade stay empty and the failure is thrown.
    */
    void Recalculate(bool all);
    // A new current route from the last fix through the waypoints ahead; never throws for a
    // failed route: the old route is kept and the state becomes 4, then 3 or 4.
    void Reroute();
    /*
    Takes the route. With replace it becomes the only route and the waypoints are derived
    from it (each section's first point and the route's last point); else it is added as an
    alternative whose ends must be the trip's (1 otherwise, also without waypoints). A route
    without segments is dropped; 10 for a segment without a path of two points. On failure
    nothing changes.
    */
    void InstallRoute(std::unique_ptr<CRoute> route, bool replace);
    // --- Routes from GPX and route XML (RouteFromGpx.cpp) ---

    /*
    A route over the map's roads that follows the first route of a GPX document, else its
    first track (then with shortest paths): the line is split where a route between its ends
    strays more than 35 m from its points (at most 8 passes), and one route through the split
    points, all in section 0, is made. Throws 24 when the map's first database has no
    projection, 6 without a route or track of at least two points, the GPX reader's codes and
    the router's. The navigator's routes and waypoints are left alone.
    */
    std::unique_ptr<CRoute> CreateRouteFromGpx(const TRouteProfile& profile, MInputStream& stream);
    // The same from a file name or a document beginning with "<": GPX first, then route XML
    // (which carries its own profile). Throws 15 for an empty text and the readers' codes.
    std::unique_ptr<CRoute> CreateRouteFromXml(const TRouteProfile& profile, const MString& text);
    // Reads a route with the current route's profile and installs it (InstallRoute).
    void ReadRoute(const MString& text, bool replace);
    // InstallRoute with a copy of the route.
    void InstallRouteCopy(const CRoute& route, bool replace) { InstallRoute(route.Copy(), replace); }
    // Each sets the waypoints, then recalculates every route.
    void SetWaypoints(const std::vector<TRoutePoint>& waypoints);
    void SetStartAndEnd(const TRoutePoint& start, const TRoutePoint& end);
    void ReverseWaypoints();
    const std::vector<TRoutePoint>& Waypoints() const { return m_waypoints; }
    /*
    The area reachable from the start within a time (seconds, true travel times: road-type
    and gradient bonuses off) or a distance (metres, shortest routes); profile null for the
    main route's. Throws 15 for a range not above 0 and 7 for a router whose profile cannot
    change.
    */
    COutline RangeOutline(const TRouteProfile* profile, const TRoutePoint& start, double range, bool rangeIsTime);
    /*
    Time (whole seconds) and distance (metres) from each start to each end, map coordinates,
    as pairs at 2 (i x ends + j); 4294967295 in both for a pair not reached. seconds, when
    given, receives the time taken. Throws 15 for an empty list and 7 for routers without a
    matrix (contraction hierarchies, compact turn-expanded data).
    */
    void TimeDistanceMatrix(std::vector<uint32_t>& result, const std::vector<TPoint>& starts,
                            const std::vector<TPoint>& ends, const TLocationMatchParam& match, double* seconds);
    // 1 when the road near the point joins a large network (1000 road nodes or more), 2 a
    // small one, 3 no road near: the router's probe. The two values are reserved for the
    // probe's limits; routers without a probe throw 7.
    int32_t ProbeConnectivity(const TRoutePoint& point, double first = 0, double second = 0);
    /*
    The roads' geometry along a line of points (map coordinates, rounded): each leg's path
    appended to the contour and its arcs (may be null) to the vector. Throws 15 for fewer
    than two points and the router's codes.
    */
    void PathGeometry(const std::vector<TPointFP>& points, MWritableContour& contour,
                      std::vector<Router::TArcKey>* arcs, uint32_t flags);

    // --- Traffic, forwarded to the router ---
    //
    // Routers without dynamic routing (contraction hierarchies) throw 7 from the first three.

    // Speed (km/h, 0 closes) on the arcs for the vehicle types, under an identifier.
    void AddTrafficInfo(uint64_t id, const std::vector<Router::TArcKey>& arcs, double speed, uint32_t vehicleFlags)
    {
        m_router->AddTrafficInfo(id, arcs, speed, vehicleFlags);
    }
    // The same for the roads inside an area (map coordinates).
    void AddTrafficInfoForArea(uint64_t id, const MPath& area, double speed, uint32_t vehicleFlags)
    {
        m_router->AddTrafficInfoForArea(id, area, speed, vehicleFlags);
    }
    void DeleteTrafficInfo(uint64_t id) { m_router->DeleteTrafficInfo(id); }
    void DeleteAllTrafficInfo() { m_router->DeleteAllTrafficInfo(); }
    // Whether path searches use the traffic information; returns the previous setting.
    bool EnableDynamicRouting(bool enable) { return m_router->EnableDynamicRouting(enable); }
    // (speed limit km/h, restriction) traffic puts on the roads within distance metres of the
    // point: 0 closed, 255 none; the restriction is the vehicle-type bits of the information
    // setting the limit. (255, 0) without information.
    std::pair<double, double> DynamicInfoNearPoint(const TRoutePoint& point, uint32_t vehicleFlags, double distance)
    {
        return m_router->DynamicInfoNearPoint(point.point, vehicleFlags, distance);
    }

    // --- Nearby-object warnings, found round each accepted fix ---

    struct TWarningChange
    {
        // The key of the query, 0 when none was stored; for deletion, whether one was.
        int32_t Key = 0;
        bool Deleted = false;
        // The objects found changed (updated at once when a fix has been accepted).
        bool Changed = false;
    };
    // Stores a query under the key (0: a new key); empty layers store nothing.
    TWarningChange AddNearbyObjectWarning(int32_t key, const MString& layers, const MString& condition,
                                          double distance, uint64_t maxCount);
    // The query for roads the current route's vehicle may not use (its distance set again
    // when it exists; 1000 m for a distance not above 0).
    TWarningChange AddVehicleRestrictionWarning(double distance, uint64_t maxCount);
    TWarningChange DeleteNearbyObjectWarning(int32_t key);
    // Removes objects and queries; true when there were objects.
    bool ClearNearbyObjectWarnings() { return m_warnings->Clear(); }
    // The objects of the last update, in identifier order.
    std::shared_ptr<const TNearbyObjectList> NearbyObjects() const { return m_warnings->Objects(); }

    // --- Navigation (NavigatorNavigation.cpp) ---

    struct TNavigateResult
    {
        // The fix was used: it moved far enough from the last one (or is the first).
        bool Accepted = false;
        // The fix had no position and one was predicted along the route.
        bool Predicted = false;
        bool WarningsChanged = false;
    };
    /*
    Uses a position fix: a fix without time is timed now (seconds since 1970); a fix less
    than MinimumFixDistance from the last accepted one is ignored; speed and course are
    derived from the movement when the fix lacks them. The accepted fix is matched to the
    current route. A fix farther from it than RouteDistanceTolerance (and than the fix's own
    accuracy, when given) is off it; since receivers scatter their fixes, the vehicle counts
    as off the route only once its fixes have been off it for a third of
    RouteTimeTolerance, and as back on it after three fixes in a row on it. Off the route
    the state is 3 and, after RouteTimeTolerance seconds off (or at once when never on it),
    a new route is made (state 4, then 5, 3 or 4). On it, travelling more than 135 degrees
    against it gives 6 (for a course derived from the fixes, only when the fixes of the
    last seconds also go back along the route farther than their scatter explains), less
    than 25 m before the end 7, else 2 with the turns ahead reported. Without an active
    route (or with navigation off) the state is 0. With allowPrediction, a fix without
    position after one on the route is placed along the route as far as the last speed
    went in the time between.
    */
    TNavigateResult Navigate(const TNavigationData& fix, bool allowPrediction);
    // Forgets the last fix and the position on the route; state 1 with a route, else 0.
    void ResetNavigation();
    // Removes the waypoints and empties every route (profiles kept), then resets.
    void ClearRoutesAndWaypoints();
    // The turn at the junction where next follows previous, the stretch before it being
    // distance metres and time seconds long.
    static TTurnInstruction MakeTurnInstruction(const TRouteSegment& previous, const TRouteSegment& next,
                                                double distance, double time);
    // Words the instruction in the navigator's locale (imperial units for "en", "en_GB" and
    // "en_US" only) for the navigation state: the turn for a turn, the arrival on arrival.
    void SetInstructionText(TTurnInstruction& instruction, TNavigationState state) const;
    // Longitude, latitude (degrees) and time (0 without) of the last fix. Throws 6 without
    // an accepted fix with a position.
    TPointFP CurrentPosition(double* time) const;
    // The last fix and its map heading in radians (0 without position and course).
    TNavigationData LastFix(double* mapHeading) const;
    struct TViewFollowInfo
    {
        TPoint Point;
        // Radians; 0 without a course.
        double Rotation = 0;
        double ScaleDenominator = 10000;
        TPoint Heading;
    };
    // Where and how the view follows the vehicle: scale round(speed / 10) x 2000, at least
    // 4000. Throws 6 without an accepted fix.
    TViewFollowInfo ViewFollowInfo() const;
    // Seconds from the matched position to the end of the current route; 0 without route.
    double TimeToDestination() const;
    // The segment of the matched position and the one after it; null when none.
    const TRouteSegment* CurrentSegment() const;
    const TRouteSegment* NextSegment() const;
    TNavigationState NavigationState() const { return m_state; }
    int32_t CurrentSection() const { return m_currentSection; }
    const TRouteNearestPoint& NearestRoutePoint() const { return m_nearest; }

private:
    friend class CRouterProfileGuard;

    // Reports the current route to the observer and copies the router's compiled profile.
    void MakeCurrent(CRoute& route);
    void SetState(TNavigationState state);
    // Matches the last fix to the current route (from the current section on), its distance
    // from the route in metres on the ground.
    void MatchToRoute();
    // Finds the warned-about objects round the last fix; whether they changed.
    bool UpdateWarnings();
    // Metres from the route within which the last fix is on it: the distance tolerance, or
    // the fix's own accuracy when that is larger.
    double RouteMargin() const;
    // Adds the last fix, off the route (far) or on it, to the evidence of the recent fixes;
    // whether the vehicle now counts as off the route.
    bool WeighOffRoute(bool far);
    // Whether the recent fixes on the route go back along it by more than the margin.
    bool GoingBackAlongTheRoute(double margin) const;
    // Works out and reports the turns ahead of the matched position and the state that
    // follows from them (a fix that rerouted keeps state 5).
    void ReportTurns(bool rerouted);
    /*
    The router that routes with the profile: the navigator's own when it can (its profile set,
    or, where its tables fix the profile, the stored profile equal to it selected until the
    guard ends); else an A* router over the roads of the map, made when first needed. Throws 7
    when the map has no roads to route over, and what making that router throws.
    */
    Router::CRouter& RouterFor(const TRouteProfile& profile, CRouterProfileGuard& guard);
    // The map's first database, whose coordinates the routes and fixes use.
    const CMapDataBase& FirstDataBase() const;
    double MetresPerUnit() const;

    MNavigatorObserver* m_observer = nullptr;
    std::shared_ptr<CMap> m_map;
    // The map the router was made over (its databases are the route data's).
    std::shared_ptr<CMap> m_routerMap;
    TRouteDataChoice m_routeData;
    std::unique_ptr<Router::CRouter> m_router;
    // Routes with profiles that the router's tables do not hold (RouterFor); null until needed.
    std::unique_ptr<Router::CRouter> m_profileRouter;
    int64_t m_lastPathSearchResult = 0;
    std::vector<std::unique_ptr<CRoute>> m_routes;
    CRoute* m_currentRoute = nullptr;
    TCompiledProfile m_compiledProfile;
    std::vector<TRoutePoint> m_waypoints;
    int32_t m_currentSection = 0;
    TNavigationData m_lastFix;
    TPoint m_lastFixPoint;
    bool m_haveFix = false;
    TNavigationState m_state = TNavigationState::None;
    TRouteNearestPoint m_nearest;
    std::unique_ptr<CNearbyObjectWarnings> m_warnings;
    double m_timeLastOnRoute = 0;
    // What the recent fixes tell of the vehicle's place on the route.
    struct TRouteEvidence
    {
        // The vehicle counts as off the route.
        bool off = false;
        // The run of fixes in a row that disagree with that: its first fix's time and its
        // number of fixes.
        double runStart = 0;
        int32_t runFixes = 0;
        // (time, metres along the route) of the fixes of the last seconds matched to the
        // route, oldest first.
        std::deque<std::pair<double, double>> progress;
    };
    TRouteEvidence m_evidence;
    TNavigatorParam m_param;
    std::string m_locale;
};

} // namespace Galdrimon
