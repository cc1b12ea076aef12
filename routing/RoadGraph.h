// CRoadGraph: the junction-and-arc graph over the road objects of one or more map databases.
// The A* and turn-expanded routers search it, and the compiler stores it in a map as the A*
// route table (sections 10 and 12). A graph is either built from the road objects
// themselves or read back from a stored table; both give the same structure.
//
// Nodes are junctions (points shared by roads), ends of roads and, when the map has terrain
// heights, height extremes along a road. An arc is the stretch of one road object between
// two nodes: it knows its object and point range, so routes can be drawn with the road's own
// geometry. The graph also carries traffic lights, turn-restriction lists and the extended
// road types of its arcs.
//
// Turn-restriction values: a road object whose road word has bit 0x8 carries its turn
// restrictions in the attribute "_R", read as pairs of UTF-16 units (a, b), each giving the
// value (a / 2) x 32768 + (b >> 1). The low three bits of a value are its role, the rest its
// restriction identifier: 0 an arc a prohibited turn starts from, 2 an arc it leads to, 4 an
// arc a mandatory turn starts from, 6 an arc it must lead to. All arcs of one object share
// the object's list. After building or reading, a mandatory turn at a node becomes
// prohibitions of every other turn from its arc there.
#pragma once

#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "routing/ExtendedRoadType.h"
#include "routing/MapJunctions.h"
#include "routing/RoadJoining.h"
#include "routing/RoadObjectIndex.h"
#include "routing/RoadObjects.h"
#include "routing/RouteFlags.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;
class MOutputStream;
class MString;
class TContour;
class TCompiledProfile;
namespace Router
{
class MRoutingMap;
class CDynamicRoutingInfo;
} // namespace Router

// No node or arc.
constexpr uint32_t KNoRoadGraphIndex = 0xFFFFFFFF;

// The arcs at a node: four inline, more in a separate list (the first four move there too).
class TRoadNodeArcs
{
public:
    TRoadNodeArcs() = default;
    TRoadNodeArcs(const TRoadNodeArcs& other) { *this = other; }
    TRoadNodeArcs& operator=(const TRoadNodeArcs& other);
    TRoadNodeArcs(TRoadNodeArcs&&) noexcept = default;
    TRoadNodeArcs& operator=(TRoadNodeArcs&&) noexcept = default;

    size_t Size() const { return m_more ? m_more->size() : m_count; }
    uint32_t operator[](size_t i) const { return m_more ? (*m_more)[i] : m_inline[i]; }
    void Add(uint32_t arc);
    void Clear();
    // Whether the references have moved out of the node.
    bool Outside() const { return m_more != nullptr; }

private:
    std::array<uint32_t, 4> m_inline{};
    uint32_t m_count = 0;
    std::unique_ptr<std::vector<uint32_t>> m_more;
};

struct TRoadNode
{
    // Flag bits: a traffic light stands at the node. Bits 0 and 2 belong to the searches.
    static constexpr uint8_t KTrafficLight = 2;

    // Search fields, owned by the routers.
    int32_t heap_index = -1;
    uint32_t search_stamp = 0;
    uint32_t predecessor_arc = KNoRoadGraphIndex;
    uint32_t cost = 0;
    uint32_t estimated_cost = 0;

    // Map coordinates.
    int32_t x = 0;
    int32_t y = 0;
    // Degrees, from the first database's projection.
    float longitude = 0;
    float latitude = 0;
    TRoadNodeArcs arcs;
    uint8_t flags = 0;
};

struct TRoadArc
{
    uint32_t start_node = KNoRoadGraphIndex;
    // Equal to the start node for a loop.
    uint32_t end_node = KNoRoadGraphIndex;
    // Metres, rounded.
    uint32_t length = 0;
    // Route flags for travel from start to end or, once the graph uses extended road types,
    // the index of the arc's extended road type.
    uint32_t flags = 0;
    // The database holding the source object.
    CMapDataBase* database = nullptr;
    uint64_t object_id = 0;
    // The arc's points in the object's first contour: 32-bit, for roads of any length.
    uint32_t first_point = 0;
    uint32_t point_count = 0;
    // Radians anticlockwise from the map's x axis: leaving the start node, arriving at the
    // end node.
    float start_heading = 0;
    float end_heading = 0;
    // 1-based index into the restriction lists; 0 for none.
    uint32_t restriction_list = 0;
    // The temporary object of a connector or split arc (owned by the graph); null for
    // ordinary arcs.
    CMapObject* temporary_object = nullptr;
};

// The gradient class 0 to 7 (up0 to up3, down0 to down3) of an arc rising from height hs to
// he over length metres; 0 when a height is unknown or the length is 0.
uint32_t GradientClass(int32_t hs, int32_t he, double length);

// The direction of travel turned round: pi added to a negative angle, subtracted otherwise.
float TurnedHeading(float heading);

// The route flags of an arc for travel from its end node: one-way forward becomes one-way
// backward with the wrong-way bit, one-way backward becomes forward; the downhill bit flips.
uint32_t BackwardRouteFlags(uint32_t flags);

// The restriction values of an "_R" attribute text.
std::vector<uint32_t> ParseTurnRestrictions(const MString& text);

class CRoadGraph
{
public:
    /*
    Builds or reads the graph over the databases (at least one, else 15; they must outlive the
    graph). With useStoredTable and not forceBuild, a first database holding route section 10
    gives the stored graph (Read); otherwise it is built from the road objects in the union of
    the databases' extents, cut to clipRect when given. filter may be null: the graph's own
    standard filter then decides. compiledProfile (may be null) drops the roads it cannot use.
    */
    CRoadGraph(std::vector<CMapDataBase*> databases, bool useStoredTable, const Router::MFilter* filter,
               bool forceBuild, const TRect* clipRect, const TCompiledProfile* compiledProfile);
    ~CRoadGraph();
    CRoadGraph(const CRoadGraph&) = delete;
    CRoadGraph& operator=(const CRoadGraph&) = delete;

    /*
    Builds the graph from the road objects in rect. Throws 8 for a road whose contour has
    curve points or no point data, and the codes of the databases.
    */
    void Build(const TRect& rect, const TCompiledProfile* compiledProfile);

    /*
    Writes the A* route table: section 10 (nodes, restriction lists, arcs from their
    lower-numbered node, the road layer names) and then section 12 (arc count, traffic lights
    and, with extended road types, the types and each written arc's type). tailPosition
    receives the number of bytes before section 12. The stream's codes pass through (9 for a
    failed write).
    */
    void Write(MOutputStream& stream, uint64_t& tailPosition) const;

    /*
    Replaces the graph by the table stored in the database. Throws 15 when it has no section
    10, and 10 for a table whose counts run past its section, whose node, list or type
    indices are out of range, whose traffic lights run past the last node or whose extension
    marker is 0; 3 when the data ends early.
    */
    void Read(CMapDataBase& database);

    // Gives up the extended road types: every arc's flags become the route flags of its type
    // (without the wrong-way bit), as in tables written before the types existed.
    void UseRouteFlags();

    const std::vector<CMapDataBase*>& DataBases() const { return m_databases; }
    const std::vector<TRoadNode>& Nodes() const { return m_nodes; }
    std::vector<TRoadNode>& Nodes() { return m_nodes; }
    const std::vector<TRoadArc>& Arcs() const { return m_arcs; }
    std::vector<TRoadArc>& Arcs() { return m_arcs; }
    const std::shared_ptr<const std::vector<Router::TExtendedRoadType>>& ExtendedRoadTypes() const
    {
        return m_extendedRoadTypes;
    }
    const std::vector<std::vector<uint32_t>>& RestrictionLists() const { return m_restrictionLists; }
    const Router::MFilter& Filter() const { return *m_filter; }
    const TRect& Bounds() const { return m_bounds; }
    double MetresPerUnit() const { return m_metresPerUnit; }
    // The squared distance in coordinate units (10 metres) over which arc headings are measured.
    int64_t HeadingThreshold() const { return m_headingThreshold; }
    bool HasHeights() const { return m_hasHeights; }
    bool UsesExtendedTypes() const { return m_usesExtendedTypes; }
    uint32_t PointFormat() const;

    // --- Attaching route points (RoadGraphAttach.cpp) ---

    // A point inserted into an arc by a split, with its neighbours.
    struct TSplitPoint
    {
        TOutlinePoint before;
        TOutlinePoint split;
        TOutlinePoint after;
    };

    // The map whose address lookup gives preferred street names (may be null; not owned).
    void SetMap(const Router::MRoutingMap* map) { m_map = map; }
    // Which route points join the next road near them (JoinedRoad's next); none unless set.
    TNextRoads& NextRoads() { return m_nextRoads; }

    /*
    The arc of the road nearest a route point, and in `segment` the index of the end point of
    the nearest segment in the arc's object contour. Roads are looked for within the point's
    maximum distance; ferries are left out, and roads closed to the profile's vehicle count
    only when no other road is near, or when the nearest open road lies on a small island
    (OnSmallIsland). Throws 59 for a start point, 60 for an end point, when there is none.
    */
    uint32_t FindNearestArc(const TWaypointLocation& point, const TCompiledProfile& compiledProfile, bool isStart,
                            bool useAddress, size_t& segment);
    // The arc nearest the point of the road `winner` among those found near it (their
    // order, then the temporary objects). Throws 59 or 60 when it has none.
    uint32_t ArcOfRoad(const TWaypointLocation& point, bool isStart, const std::vector<const TRoadObject*>& roads,
                       size_t winner, size_t& segment);
    // Whether fewer than KSmallIslandNodes nodes are reached from an arc over arcs the
    // profile's vehicle may use: a few open roads that reach the others only over closed ones.
    bool OnSmallIsland(uint32_t arc, const TCompiledProfile& compiledProfile) const;
    /*
    The node a search starts or ends at: a node within 5 metres of a point without heading,
    else the nearest point of the road, splitting the arc there; a point more than 10 metres
    from its road, or a start point with a heading beside a two-way road, gets a connector
    arc usable both ways. With extended road types the connector's type may be added to the
    graph's types, and the compiled profile is compiled for the new list. Roads the profile
    may use are preferred: a road closed to its vehicle is taken only where no other is near.
    pointArc (may be null) receives the arc the point lies on when the node is one of that
    arc's ends near the point but not at its nearest point on the road; KNoRoadGraphIndex
    otherwise. With standAtJunction false the point stays on its road however near a junction
    (the other point of the route stands at the same junction on another road).
    */
    uint32_t Attach(const TWaypointLocation& point, TCompiledProfile& compiledProfile, bool nodeOnly, bool isStart,
                    bool& headingConnectorMade, uint32_t* pointArc = nullptr, bool standAtJunction = true);
    // Splits an arc at a point by a new node and two arcs in its place. Throws 15 for an arc
    // of fewer than two points.
    uint32_t SplitArcAtPoint(uint32_t arc, const TPoint& point, const TCompiledProfile& compiledProfile);
    // Undoes every attachment: the graph is as built again.
    void RemoveTemporaryObjects();
    // Adds the cost of travelling the arc away from fromNode, or sets KImpassable when the
    // arc may not be used that way; the sum saturates.
    void AddArcCost(uint32_t& cost, const TCompiledProfile& compiledProfile, uint32_t arc, uint32_t fromNode,
                    bool allowRestricted) const;
    // The route flags of an arc for travel leaving fromJunction (one of its nodes), with the
    // wrong-way bit when that goes against a one-way rule.
    uint32_t DirectedArcFlags(uint32_t arc, uint32_t fromJunction) const;
    // The contour an arc's points index: its temporary object's, or its source object's,
    // loaded into holder.
    TContour ArcContour(const TRoadArc& arc, std::unique_ptr<CMapObject>& holder) const;
    const std::vector<TSplitPoint>& SplitPoints() const { return m_splitPoints; }
    // Whether a route point that joined a road closed to the vehicle stands at this node of
    // it (until the temporary objects are removed).
    bool JoinedOverClosedRoad(uint32_t node) const
    {
        return std::find(m_closedJoins.begin(), m_closedJoins.end(), node) != m_closedJoins.end();
    }
    // Whether the arc is a connector an attachment added, or a part of one split at another
    // route point (it has no road object of its own).
    bool IsConnector(uint32_t arc) const;
    /*
    The arc of the built graph that an arc stands for: the arc itself when it was built; for a
    piece of an arc an attachment split, the arc it was split from (followed back through
    further splits); KNoRoadGraphIndex for a connector and for a piece shorter than half a
    metre (a split at one of the arc's ends), which stand for no road of their own. Pieces
    and connectors are numbered after the built arcs and their numbers are used again by the
    next attachment, so whatever outlives a search (traffic information on the arcs of a
    path) must be kept on the built arcs.
    */
    uint32_t BuiltArc(uint32_t arc) const;
    size_t TemporaryRecordCount() const { return m_temporary.size(); }

private:
    struct TTemporaryRecord
    {
        uint32_t split_arc = KNoRoadGraphIndex;
        // The copy of the source object with the split point inserted, or the connector's
        // two points.
        std::unique_ptr<CMapObject> object;
        uint32_t node = KNoRoadGraphIndex;
        uint32_t first_arc = KNoRoadGraphIndex;
        uint32_t second_arc = KNoRoadGraphIndex;
        std::shared_ptr<Router::CDynamicRoutingInfo> dynamic_routing_info;
    };

    void BeginTemporary();
    void SaveArcList(uint32_t node);
    void RemoveFromArcList(uint32_t node, uint32_t arc);
    uint32_t AddTemporaryNode(const TPoint& point);
    uint32_t ConnectorType(uint32_t flags, TCompiledProfile& compiledProfile);
    // The geodesic length of `count` points of the contour from `first` on, in whole metres
    // (rounded half away from zero).
    double LengthInMetres(const TContour& contour, size_t first, size_t count) const;

private:
    void Clear();
    void AddArcsToNodes();
    void FindTrafficLights(const TRect& rect);
    // Flags the nodes at the given traffic-light positions.
    void MarkTrafficLights(std::vector<TPoint> lights);
    void RewriteMandatoryTurns();
    void ReadStored(CMapDataBase& database);

    std::vector<CMapDataBase*> m_databases;
    int64_t m_headingThreshold = 100;
    TRect m_bounds;
    std::vector<TRoadNode> m_nodes;
    std::vector<TRoadArc> m_arcs;
    std::shared_ptr<const std::vector<Router::TExtendedRoadType>> m_extendedRoadTypes;
    std::vector<std::unique_ptr<CMapObject>> m_temporaryObjects;
    std::vector<std::vector<uint32_t>> m_restrictionLists;
    Router::TStandardFilter m_ownFilter;
    const Router::MFilter* m_filter = &m_ownFilter;
    uint32_t m_largestRestrictionId = 1;
    double m_metresPerUnit = 1;
    bool m_hasHeights = false;
    bool m_usesExtendedTypes = false;

    const Router::MRoutingMap* m_map = nullptr;
    // The roads route points may join, of a small map.
    CRoadObjectIndex m_roadIndex;
    std::vector<TTemporaryRecord> m_temporary;
    std::vector<TSplitPoint> m_splitPoints;
    // The nodes at which route points that joined closed roads stand, and whether the last
    // road FindNearestArc chose was closed.
    std::vector<uint32_t> m_closedJoins;
    bool m_lastJoinClosed = false;
    TNextRoads m_nextRoads;
    // Which arc ends near route points are junctions of the map: a point stands at no dead end.
    CMapJunctions m_mapJunctions;
    // The arc lists of built nodes as they were before the first attachment.
    std::vector<std::pair<uint32_t, TRoadNodeArcs>> m_savedArcLists;
    size_t m_builtNodeCount = 0;
    size_t m_builtArcCount = 0;
};

// Headings of an arc over points [first, first + count) of a contour, in map coordinates:
// leaving the first point and arriving at the last, each measured to the first point at the
// threshold's squared distance (or the far end). With reversed, the stretch is travelled
// from its last point to its first. Fewer than two points give 0 for both.
void ArcHeadings(const TContour& contour, size_t first, size_t count, int64_t threshold, bool reversed,
                 float& startHeading, float& endHeading);

} // namespace Galdrimon
