// Router::CRouter: the base of every router kind. It holds what they share (the map, the
// size of a map unit, the profile and its compiled form, the language of road names, the
// traffic information) and declares the operations through which the navigator drives a
// router: find a path, append it to a route, set the profile, add traffic information.
#pragma once

#include "geometry/Outline.h"
#include "geometry/Rect.h"
#include "mapdata/MapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/DynamicRoutingInfo.h"
#include "routing/JunctionCells.h"
#include "routing/Junction.h"
#include "routing/RoadObjects.h"
#include "routing/RouteProfile.h"
#include "routing/RoutingMap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon
{

class CRoute;
class MPath;
class TContour;
class TTurn;
class MWritableContour;

// A point a router attaches to its graph: map position, heading vector in map units ((0, 0)
// for none) and the matching tolerances.
using TRoutePoint = TWaypointLocation;

// The kind of router an application asks for.
enum TRouterType : int32_t
{
    ERouterTurnExpandedContractionHierarchy = 0,
    ERouterAStar = 1,
    ERouterTurnExpanded = 2,
    ERouterContractionHierarchy = 3
};

namespace Router
{

class CRouter : public MArcAreaTest
{
public:
    // Router kinds returned by Type.
    enum : int32_t
    {
        KTypeAStar = 1,
        KTypeTurnExpanded = 2,
        KTypeContractionHierarchy = 3,
        KTypeTurnExpandedContractionHierarchy = 4
    };

    // A router for the map (not owned; it must outlive the router): scale 1, the car
    // profile with an empty compiled profile, plain names, empty traffic information.
    explicit CRouter(const MRoutingMap& map);
    virtual ~CRouter();
    CRouter& operator=(const CRouter&) = delete;

    virtual int32_t Type() const = 0;
    /*
    Finds the cheapest path and keeps it; returns the search steps. cost receives the path
    cost, record is cleared. A path from a point to the same position (OnePosition) is empty,
    of cost 0, on every router: the points are joined as for any path (so that a point far
    from every road is refused as usual), but no way out of the position and back is taken,
    where a point standing at a junction off its road went out along its line and back, or
    turned round at the junction.
    */
    int64_t FindPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                     std::array<uint8_t, 32>* record);
    // Appends the path found last to the route as one more section (nothing for an empty path).
    void AppendPathToRoute(CRoute& route);
    // Appends every point of the path found, in path order, and lists its arcs.
    void AppendPathGeometry(MWritableContour& points, std::vector<TArcKey>* arcs);
    // Whether a path between the two points is the empty path of one position: the same
    // heading and matching parameters, and map points at most KAsNearMetres apart (a few
    // centimetres, which the map's whole units may put either way).
    bool OnePosition(const TRoutePoint& start, const TRoutePoint& end) const;
    // The router's own search, append and geometry, behind FindPath, AppendPathToRoute and
    // AppendPathGeometry.
    virtual int64_t SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                               std::array<uint8_t, 32>* record) = 0;
    virtual void AppendSearchedPath(CRoute& route) = 0;
    virtual void AppendSearchedGeometry(MWritableContour& points, std::vector<TArcKey>* arcs) = 0;
    // The arcs of the road nearest a point; none by default.
    virtual std::vector<TArcKey> NearestArcs(const TRoutePoint& point);
    virtual void ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags) = 0;
    virtual bool ProfileIsChangeable() const = 0;
    virtual int32_t StoredProfileCount() const;
    virtual const TRouteProfile* StoredProfile(int32_t index) const;
    // Throws 7 by default.
    virtual void SelectStoredProfile(int32_t index);
    virtual int32_t StoredProfileIndex() const;
    virtual bool SupportsDynamicRouting() const = 0;
    // 0 unknown, 1 left, 2 right.
    virtual int32_t DrivingSide() const = 0;
    // None by default.
    virtual std::shared_ptr<const std::vector<TExtendedRoadType>> ExtendedRoadTypes() const;
    // False by default.
    bool ArcIsInArea(int64_t arc, const TDynamicAreaEntry& entry) override;
    /*
    The area reachable from start (map coordinates) within the cost limit. By default an A*
    router over the map's databases, cut to a square around start as large as the limit can
    reach at the profile's top speed (half-side 1.5 times that distance), is made and kept for
    later calls whose square it covers; it searches with the current profile.
    */
    virtual COutline RangeOutline(const TPoint& start, uint32_t costLimit);
    /*
    The travel time (whole seconds) and distance (metres) from each start to each end (map
    coordinates; every point matched with the given parameters): 2 x starts x ends values,
    the pair of start i and end j at 2 (i x ends + j); 4294967295 in both where the end is
    not reached or a point lies far from every road; 0 and 0 where the end joins the
    start's own road node. Routers that have it give for each pair what a route made from
    the start to the end alone would take. Throws 7 by default.
    */
    virtual void TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                                    const std::vector<TPoint>& ends, const TLocationMatchParam& match);
    /*
    The connectivity of the road near a point: 1 when it joins a large network, 2 a small
    one, 3 no road near it. The two values are reserved for the probe's limits. Throws 7 by
    default.
    */
    virtual int32_t ProbeConnectivity(const TRoutePoint& point, double first = 0, double second = 0);
    // The zero rectangle by default.
    virtual TRect DataBounds() const;

    /*
    Makes the profile current when it differs from the current one or force is set; with
    an unknown driving side crossing traffic costs the ordinary turn time. Returns 7, changing
    nothing, when the router's profile cannot change; else 0.
    */
    TResult SetProfile(const TRouteProfile& profile, bool force);
    /*
    Adds traffic information on arcs: the speed (km/h) is held within 0 to 255 and rounded,
    vehicle types without any of bits 20 to 30 apply to every vehicle. Throws 7 when the
    router has no dynamic routing.
    */
    void AddTrafficInfo(uint64_t id, const std::vector<TArcKey>& arcs, double speed, uint32_t vehicleTypes);
    // Adds traffic information over an area, kept in ascending order of speed.
    void AddTrafficInfoForArea(uint64_t id, const MPath& area, double speed, uint32_t vehicleTypes);
    // Removes the traffic information of an identifier (an unknown one changes nothing).
    // Throws 7 when the router has no dynamic routing.
    void DeleteTrafficInfo(uint64_t id);
    // Removes all traffic information; the compiled profile then carries none (and takes a
    // new serial number, so that anything cached against the old traffic is rebuilt).
    void DeleteAllTrafficInfo();
    /*
    Switches the use of the traffic information in path searches (kept either way) and
    returns the previous setting; the compiled profile carries the information only while
    it is on and holds anything.
    */
    bool EnableDynamicRouting(bool enable);
    bool DynamicRoutingEnabled() const { return m_dynamicRoutingInUse; }
    /*
    What traffic information puts on the roads nearest a point (map coordinates, roads within
    radius metres) for vehicles of the given type bits: (speed limit in km/h, restriction).
    The speed is 0 when the information closes the roads, 255 when it sets no limit; the
    restriction is the vehicle-type bits of the information that sets the limit, 0 for none.
    (255, 0) when there is no information, or no road.
    */
    std::pair<double, double> DynamicInfoNearPoint(const TPoint& point, uint32_t vehicleFlags, double radius);
    // A new route with the router's scale and profile, holding the path found.
    std::unique_ptr<CRoute> CreateRoute();

    // A point a router inserted into a road, with the road points before and after it.
    struct TSplitRecord
    {
        TOutlinePoint before;
        TOutlinePoint split;
        TOutlinePoint after;
    };
    /*
    Describes the junction where an arc begins from the map's road objects around it: the
    ways meeting there, the arrival way (along the previous points, the last segment's; null
    at the start of a route) and the departure way (along the arc points, in travel order).
    The turn gets the junction's name and reference (from a junction object at the point) and
    its directions and counts; the junction record is built without turn restrictions, with a
    traffic light standing at the point. roadOut, when given and empty, receives a copy of
    the road the arc runs along, at the start of a route too (where the turn and the junction
    record keep their defaults). splits are points the router's graph inserted into roads.
    Road and junction objects are cached by cell and compiled profile.
    */
    void AnalyseJunction(TTurn& turn, TJunction& junction, const MFilter& filter, const TPoint& junctionPoint,
                         const TContour* previousPoints, const TContour& arcPoints,
                         std::unique_ptr<CMapObject>* roadOut, const std::vector<TSplitRecord>* splits);
    // AnalyseJunction giving the road the arc runs along as the cached road of its cell (null
    // when none is found) rather than a copy: valid until the next analysis.
    void AnalyseJunctionCellRoad(TTurn& turn, TJunction& junction, const MFilter& filter, const TPoint& junctionPoint,
                                 const TContour* previousPoints, const TContour& arcPoints,
                                 const CJunctionCells::TRoad** roadOut, const std::vector<TSplitRecord>* splits);

    const MRoutingMap& Map() const { return *m_map; }
    double Scale() const { return m_scale; }
    const TRouteProfile& Profile() const { return m_profile; }
    const TCompiledProfile& CompiledProfile() const { return m_compiledProfile; }
    const std::string& Language() const { return m_language; }
    void SetLanguage(const std::string& language) { m_language = language; }
    const std::shared_ptr<CDynamicRoutingInfo>& DynamicRoutingInfo() const { return m_dynamicRoutingInfo; }
    int64_t SearchSteps() const { return m_searchSteps; }
    // How often the route assembly has read the roads of a cell.
    size_t JunctionCellReads() const { return m_junctionCells.Reads(); }

protected:
    /*
    A copy for another thread: the same map, scale, profile, compiled profile (same serial
    number), language and traffic information, the latter in an information of its own whose
    area tests ask the copy. Caches and the range-outline router are not copied.
    */
    CRouter(const CRouter& other);
    // The compiled profile takes the traffic information again, with a new serial number.
    void RefreshDynamicRoutingInfo();

    const MRoutingMap* m_map;
    double m_scale = 1.0;
    TRouteProfile m_profile;
    TCompiledProfile m_compiledProfile;
    std::string m_language;
    std::shared_ptr<CDynamicRoutingInfo> m_dynamicRoutingInfo;
    bool m_dynamicRoutingInUse = true;
    bool m_gradientsPresent = false;
    int64_t m_searchSteps = 0;
    // The path found last is the empty path of one position (FindPath).
    bool m_onePositionPath = false;
    // The road and junction objects of the route assembly's junction analysis, and its
    // lists reused from one junction to the next.
    CJunctionCells m_junctionCells;
    std::vector<TJunctionWay> m_junctionWays;
    std::vector<uint32_t> m_junctionCandidates;
    // The roads of a cell that split records put points into (ascending), each with its
    // points and the split points put in (empty for a road that none lies in), for the cell
    // (and its read count) and the split records of the last junction: the same for every
    // junction of a route in the cell.
    struct TSplitRoads
    {
        const CJunctionCells::TCell* cell = nullptr;
        size_t cell_reads = 0;
        std::vector<TSplitRecord> splits;
        std::vector<uint32_t> roads;
        std::vector<std::vector<TOutlinePoint>> points;
    };
    TSplitRoads m_splitRoads;
    // The roads of the cell that the split records (may be null) put points into, kept in
    // m_splitRoads.
    const std::vector<uint32_t>& SplitRoads(const CJunctionCells::TCell& cell, const std::vector<TSplitRecord>* splits);
    std::unique_ptr<CRouter> m_rangeOutlineRouter;
};

// Traffic speed in km/h as stored: 0 to 255, rounded half up.
uint32_t TrafficSpeed(double speed);
// Vehicle-type bits as stored: bits 20 to 30, every vehicle type when none is given.
uint32_t TrafficVehicleTypes(uint32_t vehicleTypes);

} // namespace Router
} // namespace Galdrimon
