// AStar::CRouter: the router that searches the road graph itself. The graph is read from the
// map's A* route table (section 10) or built from its road objects when the map has none.
// Paths are found with an A* search whose heuristic is the distance to the end times the
// profile's smallest cost per metre and, once a router has made its landmarks
// (RoadGraphLandmarks.h), the larger landmark bound for the graph's own nodes; range
// outlines and time-distance matrices
// are Dijkstra searches over the same graph. Found paths become routes through the shared
// route assembly.
//
// The path search settles arcs travelled in one direction rather than nodes, so that turn
// costs and turn bans count as for a vehicle: a node reached first by a way from which the
// needed turn is banned is still left by it when reached by another way. Its labels, and the
// nodes' fields of the other searches, are validated by a search serial, so a new search
// touches only what it reaches.
#pragma once

#include "geometry/Outline.h"
#include "geometry/Rect.h"
#include "routing/Junction.h"
#include "routing/ChordBound.h"
#include "routing/KeyedHeap.h"
#include "routing/RoadContourCache.h"
#include "routing/RoadGraph.h"
#include "routing/RoadGraphLandmarks.h"
#include "routing/Route.h"
#include "routing/Router.h"
#include "routing/TurnCostCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;

namespace AStar
{

class CRouter : public Router::CRouter
{
public:
    // Node flag bits of the searches (bit 1, the traffic light, belongs to the graph).
    static constexpr uint8_t KNodeSettled = 0x01;
    static constexpr uint8_t KNodeRestrictedZone = 0x04;
    static constexpr uint8_t KNodeTarget = 0x08;
    static constexpr uint8_t KNodeReached = 0x10;

    /*
    A router over the databases (which must outlive it; the first decides units and driving
    side). With useStoredTable the graph is read from the first database's A* table when it
    has one, else built from the road objects. filter (may be null: the standard filter) picks
    the roads and must outlive the router; area (may be null) keeps only the roads meeting it.
    Throws 1 when databases is empty or its first entry is null; the codes of the graph
    otherwise. The car profile is compiled.
    */
    CRouter(const Router::MRoutingMap& map, const std::vector<CMapDataBase*>& databases, bool useStoredTable,
            const Router::MFilter* filter, const TRect* area);
    ~CRouter() override;

    int32_t Type() const override { return KTypeAStar; }
    /*
    Attaches start (59 when no road is near it) and end (60) to the graph and finds the
    cheapest path between them with turn costs and bans; 61 when they are not connected. A
    point attached at a node near it, on one of the node's arcs, leaves (or reaches) the node
    as that arc does: the turn from (onto) it is costed and may be banned. cost receives the
    cost of the path found; record is cleared; flags are not used by this router. Returns the
    states (arcs in one direction) taken from the open set. Where the points are not
    connected, the next road near each is tried (SearchJoiningNextRoads).
    */
    int64_t SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                       std::array<uint8_t, 32>* record) override;
    // Appends the path as one more section: continuations at a new route's ends, then one
    // segment per arc with its turn.
    void AppendSearchedPath(CRoute& route) override;
    // Every arc's points in travel order (junction points repeated); arcs, when given, gets
    // (arc, true when travelled from its start node). Throws 1 for a path node without arc.
    void AppendSearchedGeometry(MWritableContour& points, std::vector<Router::TArcKey>* arcs) override;
    // The nearest road's arc, both ways. Throws 59 when no road is near.
    std::vector<Router::TArcKey> NearestArcs(const TRoutePoint& point) override;
    // Forgets the search and path and removes every attachment from the graph.
    void ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags) override;
    bool ProfileIsChangeable() const override { return true; }
    bool SupportsDynamicRouting() const override { return true; }
    int32_t DrivingSide() const override { return m_drivingSide; }
    std::shared_ptr<const std::vector<Router::TExtendedRoadType>> ExtendedRoadTypes() const override;
    // Whether the arc (a graph arc index) lies in the entry's area.
    bool ArcIsInArea(int64_t arc, const Router::TDynamicAreaEntry& entry) override;
    // The area reached from start within the cost limit (no turn costs), traced from the road
    // pieces reached. 59 when no road is near start.
    COutline RangeOutline(const TPoint& start, uint32_t costLimit) override;
    /*
    Time (whole seconds) and distance (metres) from each start to each end, as the route
    from the start to the end alone would have them: the points join the graph as route
    points do, one search per start with the path search's costs (turns included) reaches
    the ends, and each end's path adds up its arcs' times and lengths and the times of its
    turns as the route assembly finds them.
    4294967295 for both where there is no path or a point lies far from every road; (0, 0)
    where start and end meet at one node.
    */
    void TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                            const std::vector<TPoint>& ends, const TLocationMatchParam& match) override;
    TRect DataBounds() const override { return m_graph->Bounds(); }

    // For measurements: without the heuristic FindPath searches as Dijkstra's algorithm does.
    void SetUseHeuristic(bool use) { m_useHeuristic = use; }

    // The graph searched, with any attachments of the last search.
    const CRoadGraph& Graph() const { return *m_graph; }
    // The path found last, start node first; empty when none.
    const std::vector<uint32_t>& PathNodes() const { return m_path; }
    // The arc into each path node after the first (one fewer than the nodes).
    const std::vector<uint32_t>& PathArcs() const { return m_pathArcs; }
    // The cost of travelling the arc away from fromNode without turn, KImpassable when it may
    // not be used so; allowRestricted as for the searches' restricted zones.
    uint32_t ArcCost(uint32_t arc, uint32_t fromNode, bool allowRestricted) const;
    // The turn cost at node when arriving by arcIn and leaving by arcOut (KImpassable for a
    // banned turn); in shortest mode and at nodes of two or fewer arcs only a ban counts.
    uint32_t TurnCost(uint32_t node, uint32_t arcIn, uint32_t arcOut);
    // Seconds to travel the arc away from fromNode; 2147483647 when it cannot be travelled.
    double ArcTravelTime(uint32_t arc, uint32_t fromNode) const;

private:
    // FindPath with the points joined as the graph's NextRoads say.
    int64_t FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                           std::array<uint8_t, 32>* record);

    // The label of a state of the path search: an arc travelled in one direction, state
    // 2 x arc from its start node, 2 x arc + 1 from its end node. The search settles states,
    // not nodes, so that a node reached first by a way from which a turn is banned (or dear)
    // can still be left by that turn when reached by another way.
    struct TStateLabel
    {
        uint32_t serial = 0;
        uint32_t cost = 0;
        // The state the search came from; KNoRoadGraphIndex at the start.
        uint32_t predecessor = KNoRoadGraphIndex;
        int32_t heap_index = -1;
        bool settled = false;
    };
    struct TNodePosition
    {
        CRouter* router;
        int32_t& operator()(uint32_t node) const { return router->m_graph->Nodes()[node].heap_index; }
    };
    struct TStatePosition
    {
        CRouter* router;
        int32_t& operator()(uint32_t state) const { return router->m_labels[state].heap_index; }
    };

    void BeginSearch();
    bool Touched(uint32_t node) const { return m_graph->Nodes()[node].search_stamp == m_serial; }
    bool Settled(uint32_t node) const;
    uint32_t Heuristic(uint32_t node) const;
    // The heuristic of a node at a point of the unit sphere (ChordBound.h).
    uint32_t Heuristic(const TUnitVector& at) const;
    // Heuristic(node), worked out once a path search.
    uint32_t SearchHeuristic(uint32_t node);
    // Marks the restricted zone a point's node opens to this search (none where an open road
    // leaves the node); the nodes marked, when asked for, are appended to zone.
    void ExamineRestrictedZone(uint32_t node, std::vector<uint32_t>* zone = nullptr);
    // Whether the arc between nodes p and q lies in a restricted zone of this search (one of
    // its nodes is marked), so that it may be travelled restricted.
    bool ZoneArc(uint32_t p, uint32_t q) const;
    // Whether the arc may be used away from fromNode outside restricted zones; kept as for
    // OpenStateCost.
    bool ArcUsable(uint32_t* kept, uint32_t arc, uint32_t fromNode);
    // The cost of a state's arc away from fromNode (its start) outside restricted zones, as
    // kept in `kept` (KeptStateCosts(), may be null) for the built arcs.
    uint32_t OpenStateCost(uint32_t* kept, uint32_t state, uint32_t fromNode)
    {
        if (kept && state / 2 < m_builtArcCount && kept[state] != KUnknownStateCost)
            return kept[state];
        return WorkOutOpenStateCost(kept, state, fromNode);
    }
    uint32_t WorkOutOpenStateCost(uint32_t* kept, uint32_t state, uint32_t fromNode);
    uint32_t OtherNode(uint32_t arc, uint32_t node) const;
    // The junction at node for travel from arcIn onto arcOut, from the graph's arcs there (the
    // points' lines to it left out when neither is one); false when either is not an arc of
    // the node.
    bool BuildJunction(TJunction& junction, uint32_t node, uint32_t arcIn, uint32_t arcOut);
    // The cached turns at node arriving by the state `arriving` (along arcIn), one per arc of
    // the node, as CTurnCostCache::Row gives them; their place is kept per state.
    uint32_t* TurnRow(uint32_t node, uint32_t arcIn, uint32_t arriving);
    // Whether an arc is a route point's line to its road (not the line a start's heading makes).
    bool JoiningLine(uint32_t arc) const;
    // Whether attaching added arcs at a node (a node of its own, or a built node it changed,
    // as of the last search begun).
    bool AttachedAt(uint32_t node) const;
    // Whether either arc is a route point's line to its road.
    bool AnyJoiningLine(uint32_t arcIn, uint32_t arcOut) const;
    // Whether at most two roads meet at a node, the points' lines to it left out (another
    // point's line makes no junction of a node that a matrix's path passes along its roads).
    bool PlainNode(uint32_t node) const;
    // TurnCost worked out from the junction, without the cache.
    uint32_t JunctionTurnCost(uint32_t node, uint32_t arcIn, uint32_t arcOut);

    // --- The path search over states (AStarRouter.cpp) ---
    // The node a state arrives at.
    uint32_t StateEnd(uint32_t state) const;
    // Sizes the labels for the graph's arcs and the final state, and empties the open set.
    void BeginStateSearch();
    // Reaches a state with a cost from another (none at the start); its key is the cost plus
    // the heuristic of its end node, and a key above the best cost of the end is dropped.
    void ReachState(uint32_t state, uint32_t cost, uint32_t predecessor);
    // Relaxes the states that leave node: arriving by arcIn (none at the start, where the arc
    // the route point lies on stands in for it) at cost.
    void ExpandNode(uint32_t node, uint32_t arcIn, uint32_t cost, uint32_t from);
    // The kept arc cost of each state of the built arcs, KUnknownStateCost until worked out:
    // while the profile is unchanged and has no traffic information, for travel outside
    // restricted zones. Null when none are kept.
    uint32_t* KeptStateCosts();
    // The turn cost at the start of the path onto arc, and at its end from arc.
    uint32_t StartTurnCost(uint32_t arc);
    uint32_t EndTurnCost(uint32_t arc);
    // Turns the settled chain of states ending in state into the path's nodes and arcs.
    void TakePath(uint32_t state);
    // The final state, which every state arriving at the end node reaches.
    uint32_t FinalState() const { return uint32_t(2 * m_graph->Arcs().size()); }

    // Dijkstra from the start node with keys equal to costs and no turn costs; each node
    // taken out is passed to visit, which returns false to stop; nodes at or above limit are
    // settled but not expanded.
    template <class TVisit> void Dijkstra(uint32_t limit, TVisit visit);
    // The road pieces reached within the limit, for the range outline.
    void CollectReached(uint32_t node, uint32_t limit, COutline& lines);
    // The arc's points in travel order away from fromNode, with their kinds.
    std::vector<TOutlinePoint> ArcPoints(uint32_t arc, uint32_t fromNode) const;
    // The road object of a graph arc; null for connectors and unreadable objects.
    std::unique_ptr<CMapObject> ArcObject(uint32_t arc) const;
    // The road beyond `node` away from `neighbourArc`, up to the nearest junction.
    void BuildContinuation(TRoadContinuation& continuation, uint32_t node, uint32_t awayArc, bool towardsNode);

    std::unique_ptr<CRoadGraph> m_graph;
    // The points of the roads that arcs' points were read from (a bounded number).
    mutable CRoadContourCache m_contourCache;
    TPoint m_endPosition;
    // The end node's point on the unit sphere, for the heuristic.
    TUnitVector m_endVector;
    uint32_t m_startNode = KNoRoadGraphIndex;
    bool m_startHeadingConnector = false;
    uint32_t m_endNode = KNoRoadGraphIndex;
    // The arc a route point lies on when it was attached at a node of the graph near it (not
    // exactly at it): the route leaves (or reaches) the node as from (onto) that arc, so that
    // its turn costs and bans count. KNoRoadGraphIndex otherwise.
    uint32_t m_startArc = KNoRoadGraphIndex;
    uint32_t m_endArc = KNoRoadGraphIndex;
    // The open set of the node searches (range outlines), and of the path search's states.
    TKeyedHeap<TNodePosition> m_open{TNodePosition{this}};
    TKeyedHeap<TStatePosition> m_stateOpen{TStatePosition{this}};
    std::vector<TStateLabel> m_labels;
    std::vector<uint32_t> m_path;
    std::vector<uint32_t> m_pathArcs;
    bool m_found = false;
    uint32_t m_bestEndCost = KImpassable;
    int32_t m_steps = 0;
    int32_t m_drivingSide = 0;
    uint32_t m_serial = 0;
    // Whether the search of this serial has marked a restricted zone.
    bool m_zoneMarked = false;
    bool m_useHeuristic = true;
    // Reused way records of the junction at the node being expanded.
    std::vector<TJunctionWay> m_ways;
    // The turn costs at the graph's junctions, kept across searches; the graph's node and arc
    // counts without any attachments (those of the last search's start), which bound the
    // nodes and arcs the cache takes.
    CTurnCostCache m_turnCosts;
    // Each node's heuristic in the search of that serial number, and a built node's point on
    // the unit sphere once worked out (x above 1 until then), so that the search need not
    // read the node.
    struct THeuristicMemo
    {
        uint32_t serial = 0;
        uint32_t value = 0;
        TUnitVector at{2, 0, 0};
    };
    std::vector<THeuristicMemo> m_heuristics;
    // Costs to and from landmarks, which bound the cost left from a built node far more
    // tightly than the distance at the profile's fastest speed; made for the compiled profile
    // m_landmarkSchedule follows (a profile without traffic information).
    CRoadGraphLandmarks m_landmarks;
    TLandmarkSchedule m_landmarkSchedule;
    // The built nodes every path to the end passes through last (the end node itself when it
    // is built), for the landmarks' bounds; empty when the search does not use them.
    std::vector<uint32_t> m_endGates;
    CRoadGraphLandmarks::TTarget m_endTarget;
    // Makes the landmarks when their time has come; drops them when the profile changed.
    void PrepareLandmarks();
    // Finds m_endGates for the attached end node.
    void FindEndGates();
    // The arc cost of each state of the built arcs (KUnknownStateCost until asked for), for
    // the compiled profile of serial m_stateCostSerial; graphs of more than KStateCostArcs
    // arcs (8 bytes each) keep none.
    static constexpr uint32_t KUnknownStateCost = 0xFFFFFFFE;
    static constexpr size_t KStateCostArcs = size_t(4) << 20;
    std::vector<uint32_t> m_stateCosts;
    uint32_t m_stateCostSerial = 0;
    // KeptStateCosts() for the path search under way.
    uint32_t* m_searchCosts = nullptr;
    // The built nodes whose arcs attaching changed for the search under way, and per built
    // node whether it is one of them.
    std::vector<uint32_t> m_changedNodes;
    // Whether each arc attaching added is a connector (CRoadGraph::IsConnector), for the search
    // under way; empty until it begins.
    std::vector<uint8_t> m_connectors;
    std::vector<uint8_t> m_nodeChanged;
    // Per state of the built arcs, where the cached row of the turns from it lies in
    // m_turnCosts, plus 1 (0: not known), for the compiled profile of m_turnRowSerial and the
    // cache's generation m_turnRowGeneration.
    std::vector<uint32_t> m_turnRowOf;
    uint32_t m_turnRowSerial = 0;
    uint64_t m_turnRowGeneration = 0;
    size_t m_builtNodeCount = 0;
    size_t m_builtArcCount = 0;
};

} // namespace AStar
} // namespace Galdrimon
