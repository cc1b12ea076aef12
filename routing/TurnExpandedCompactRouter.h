// CTurnExpandedCompactRouter: the turn-expanded router of maps that carry the compact table.
// It reads the table once and keeps only its small node, pair and turn records; roads near a
// point are found through the map's route layer, and the geometry of an arc is loaded from
// its route object only when a point is attached, a route is written or an area test needs
// it. The search is an A* search over nodes with a 4-ary index heap and a great-circle
// lower bound, raised by landmark bounds once the router has made them.
//
// Node numbering: nodes 0 to N-1 come from the table (2k and 2k+1 are the two directions of
// pair k); S = N+1 is the start of a search and T = N+2 its target. When the start and the
// end lie on one pair, N+3 and N+4 stand for nodes 2k and 2k+1 entered again from their
// start junctions through their turns (and ending at the end point), so that a route that
// must leave the pair and come round the block back to it is found. Otherwise N+5 and N+6
// stand for the nodes of the start's pair entered again from their start junctions, which
// a route travels whole (one that turned round in a loop after a missed turn, say).
//
// Traffic information on node i is keyed (i + 1, forward).
#pragma once

#include "routing/ChordBound.h"
#include "routing/InsertionRankHeap.h"
#include "routing/MapJunctions.h"
#include "routing/RoadContourCache.h"
#include "routing/RoadGraphLandmarks.h"
#include "routing/RoadJoining.h"
#include "routing/RouteFlags.h"
#include "routing/Router.h"
#include "routing/TurnExpandedCompactGraph.h"
#include "routing/VisitStamps.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;

// Where a route point meets the compact graph.
struct TCompactAttachment
{
    // The even node 2k of the pair.
    uint32_t node = 0xFFFFFFFF;
    // The attachment point on the arc, map coordinates.
    double x = 0;
    double y = 0;
    // Metres from the route point to the attachment point, whole metres.
    double connector_length = 0;
    // Degrees between the approach and the arc's direction at the attachment point, 0 to
    // 180; -1 without an approach direction.
    double angle = -1;
    double approach_azimuth = 0;
    double road_azimuth = 0;
    // With a heading near the road: the angles (radians, 0 to pi) of the turns from the way
    // of travel onto node 2k and 2k+1 at a start, or from them onto it at an end, measured as
    // at a junction (the heading within 45 degrees of the road taken along it, the road's
    // direction over 10 metres from the point); -1 otherwise.
    double turn_angles[2] = {-1, -1};
    // Position of the attachment point along node 2k, 0 to 1.
    double fraction = 0;
    // The route point lies left of node 2k's direction.
    bool on_left = false;
    // When the attachment point is a junction (and the route point gives no heading): the
    // nodes leaving it (a start) or reaching it (an end), any of which the route may take;
    // empty otherwise, when the point lies on the pair's arc.
    std::vector<uint32_t> ways;
    // For a point a few metres from a junction, moved to it: the turn cost of each way, as
    // from the pair's node arriving at the junction onto it (a start) or from it onto the
    // pair's node leaving the junction (an end); 0xFFFFFFFF for a turn the vehicle may not
    // take. Empty when every way is free of turns (the point itself at the junction).
    std::vector<uint32_t> way_costs;
};

class CTurnExpandedCompactRouter : public Router::CRouter
{
public:
    static constexpr uint32_t KNone = 0xFFFFFFFF;

    /*
    A router over the compact table of the database (which, like the map, must outlive the
    router), with the car profile. Throws 7 when the database has no compact table, and the
    codes of the table's reader.
    */
    CTurnExpandedCompactRouter(const Router::MRoutingMap& map, CMapDataBase& database);
    ~CTurnExpandedCompactRouter() override;

    int32_t Type() const override { return KTypeTurnExpanded; }
    /*
    Attaches start (59 when no road is near it) and end (60) and finds the cheapest path;
    61 when they are not connected, 10 for a route object that is not in the table. With
    flags not 0 each point is moved to the nearer junction of its arc. cost receives the path
    cost; record is cleared. Returns the nodes taken out of the heap. Where the points are not
    connected, the next road near each is tried (SearchJoiningNextRoads).
    */
    int64_t SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                       std::array<uint8_t, 32>* record) override;
    // Throws 28 without a path found.
    void AppendSearchedPath(CRoute& route) override;
    // Throws 28 without a path found.
    void AppendSearchedGeometry(MWritableContour& points, std::vector<Router::TArcKey>* arcs) override;
    // The two nodes of the road nearest the point, both forward. Throws 59 when none is near.
    std::vector<Router::TArcKey> NearestArcs(const TRoutePoint& point) override;
    void ResetSearch(const TRoutePoint&, const TRoutePoint&, uint32_t) override { ResetSearch(); }
    void ResetSearch();
    // Whether path searches estimate the cost left (by the distance, and by landmarks once
    // made); without, they are plain searches, as tests compare with.
    void SetUseEstimate(bool use) { m_useEstimate = use; }
    // The lower bound on the cost on from a node's end junction that the last path search
    // used for the node (0 for one it did not reach), and whether landmarks gave bounds in it.
    uint32_t SearchEstimate(uint32_t node) const
    {
        return node < m_state.size() && m_state[node].mark >> 2 == m_search ? m_state[node].estimate : 0;
    }
    bool SearchUsedLandmarks() const { return m_useLandmarks; }
    bool ProfileIsChangeable() const override { return true; }
    bool SupportsDynamicRouting() const override { return true; }
    int32_t DrivingSide() const override { return m_drivingSide; }
    std::shared_ptr<const std::vector<Router::TExtendedRoadType>> ExtendedRoadTypes() const override
    {
        return m_graph.ExtendedRoadTypes();
    }
    // Whether node arc - 1 runs through the entry's area: its junctions and length rule it
    // out cheaply, else the outline of its route object is tested.
    bool ArcIsInArea(int64_t arc, const Router::TDynamicAreaEntry& entry) override;
    // The area reached from the point within the cost limit, traced from the parts of the
    // arcs reached. The router's last path stays as it was.
    COutline RangeOutline(const TPoint& start, uint32_t costLimit) override;

    /*
    Where a route point meets the graph: the nearest arc of the route layer within the
    point's maximum distance that is no ferry and that the profile may use both ways. Throws
    59 (start) or 60 (end) when there is none, 10 for a route object not in the table.
    */
    TCompactAttachment AttachLocation(const TRoutePoint& point, bool isStart);
    // The junction record of the move from an attachment onto (start) or off (end) node 2k
    // (forward) or 2k+1, with its turn cost and time under the current profile.
    TJunction AttachmentJunction(const TCompactAttachment& attachment, bool isStart, bool forward) const;

    const CTurnExpandedCompactGraph& Graph() const { return m_graph; }
    // The path found last, S first and T last; empty when none.
    const std::vector<uint32_t>& PathNodes() const { return m_path; }
    const TCompactAttachment& StartAttachment() const { return m_start; }
    const TCompactAttachment& EndAttachment() const { return m_end; }
    uint32_t StartIndex() const { return m_s; }
    uint32_t TargetIndex() const { return m_t; }
    // The table node a path node travels (a node entered again stands for its table node).
    uint32_t TableNode(uint32_t node) const;

    // The costs of the search started last, under which it ran, for checking it against
    // other searches: the nodes S leads to (nodes 2k and 2k+1 of the start's pair, or the
    // ways of a start at a junction) with the cost of reaching each, its own cost included;
    // 0xFFFFFFFF when the search does not enter it.
    std::vector<std::pair<uint32_t, uint32_t>> StartCosts() const;
    // The nodes that lead to T, with the cost of going on from each to T.
    std::vector<std::pair<uint32_t, uint32_t>> EndCosts() const;
    // The cost of travelling a node and of a turn from a node to another, 0xFFFFFFFF for a
    // turn the vehicle may not take.
    uint32_t SearchNodeCost(uint32_t node) const { return NodeCost(node); }
    uint32_t SearchTurnCost(uint32_t from, uint32_t to, uint32_t access, uint8_t flags) const
    {
        return TurnCost(from, to, access, flags);
    }

private:
    // FindPath with the points joined as m_nextRoads says.
    int64_t FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                           std::array<uint8_t, 32>* record);

    struct TNodeGeometry
    {
        std::vector<TOutlinePoint> points;
        std::vector<TSplitRecord> splits;
    };

    // The junction ways of an attachment whose point is a junction: the nodes leaving it
    // (leaving) or reaching it; none when the point lies inside the pair's arc.
    std::vector<uint32_t> JunctionWays(const TCompactAttachment& attachment, bool leaving) const;
    // A way closed to the vehicle at the junction of a point whose own road is open.
    bool ClosedWayOfOpenRoad(const TCompactAttachment& attachment, uint32_t way) const;
    // Drops the attachment's ClosedWayOfOpenRoad ways that no marked zone takes in.
    void DropClosedWaysOutsideZones(TCompactAttachment& attachment) const;
    // A point without a heading within 5 metres of a junction of its pair stands at that
    // junction, as in A*'s graph: moves the attachment there and sets its ways with the cost
    // of turning from (onto) the pair there. Returns false, changing nothing, otherwise.
    bool MoveToNearJunction(TCompactAttachment& attachment, const TPoint& point, bool isStart) const;
    // The turn cost of a junction way of an attachment.
    uint32_t WayCost(const TCompactAttachment& attachment, size_t way) const
    {
        return way < attachment.way_costs.size() ? attachment.way_costs[way] : 0;
    }
    // Whether the start (the end) lies inside its pair's arc, so that the pair's nodes are cut
    // there; false for an attachment at a junction.
    bool StartCutsPair() const { return m_start.ways.empty(); }
    bool EndCutsPair() const { return m_end.ways.empty(); }
    // Whether fewer than 64 nodes are reached from a pair's nodes over open nodes: kept per
    // pair for the compiled profile, searched by SearchSmallIsland.
    bool OnSmallIsland(uint32_t pair) const;
    bool SearchSmallIsland(uint32_t pair) const;
    // The metres of each segment of a pair's line (its route object's points), kept for the
    // pairs points were attached to lately.
    const std::vector<double>& SegmentLengths(uint32_t pair, const std::vector<TOutlinePoint>& line) const;
    uint32_t NodeFlags(uint32_t node) const;
    uint32_t NodeLength(uint32_t node) const;
    uint32_t NodeCost(uint32_t node) const;
    uint32_t ConnectorCost(double metres) const;
    bool NodeIsRestricted(uint32_t node) const;
    // Whether the vehicle may travel the node: its road type passable (not against a one-way
    // rule) and not closed to it.
    bool NodeIsUsable(uint32_t node) const;
    // Whether the node's road is closed to the vehicle: usable neither way. A restricted
    // one-way road is, though the way against it is impassable rather than restricted.
    bool RoadIsClosed(uint32_t node) const { return !NodeIsUsable(node) && !NodeIsUsable(node ^ 1); }
    void MarkRestrictedZone(uint32_t node, std::vector<uint32_t>* marked = nullptr);
    void Push(uint32_t node, uint32_t predecessor, uint32_t cost);
    // Adds an entry for the node under the key to the heap.
    void PushRank(uint32_t node, uint32_t key);
    // Takes the node of the least key (of those with equal keys, the first inserted) that has
    // not come out yet, and marks it settled; KNone when none is left. key receives its key.
    uint32_t PopMinimum(uint32_t* key = nullptr);
    void ClearHeap() { m_heap.Clear(); }
    // The stored turn-flag byte of a turn from a table node, with the real-junction and
    // motorway U-turn bits set from the ways the profile's vehicle may take.
    uint8_t ProfileTurnFlags(uint32_t from, uint32_t to, uint8_t stored) const;
    uint32_t TurnCost(uint32_t from, uint32_t to, uint32_t access, uint8_t flags) const;
    void RelaxTurn(uint32_t from, uint32_t fromCost, uint32_t to, uint32_t access, uint8_t flags);
    // The node a turn from `from` to table node `to` enters: `to`, or one of the stand-ins for
    // the pairs of the start and the end when the turn comes back onto them.
    uint32_t TurnTarget(uint32_t from, uint32_t to) const;
    // The same with the turn's cost given.
    void RelaxTurnWithCost(uint32_t from, uint32_t fromCost, uint32_t to, uint32_t turnCost);
    // RelaxTurn for stored turn t of the node the search settled, its turn cost kept per turn
    // for the compiled profile (the one-way test aside, which the search may switch off).
    void RelaxStoredTurn(uint32_t from, uint32_t fromCost, uint32_t t);
    // A search's arrays for the nodes of the table and the search's own nodes.
    void NewSearch();
    // Makes the landmarks when their time has come; drops them when the profile changed.
    void PrepareLandmarks();
    // Once both points are attached: whether the landmarks bound this search, and their target.
    void FindEndGates();
    // The lower bound on the cost on from the end junction of a node that does not end at
    // the end point.
    uint32_t Estimate(uint32_t node);
    // Adds the part of a node reached within the range limit to the range lines.
    void RecordRange(uint32_t node, uint32_t costBefore, uint32_t cost);
    bool SearchStep();
    // The points of a pair's route object, with their kinds, valid until the next call. Throws
    // 10 for a missing object or one of fewer than two points.
    const std::vector<TOutlinePoint>& RouteObjectPoints(uint32_t pair) const;
    // The line of a node in its direction of travel: S and T join the route points to their
    // attachments; a node of the start's arc begins at the start, and one that ends at the
    // target (endsAtTarget) ends at the end point. Cuts between contour points are reported.
    TNodeGeometry PathNodeGeometry(uint32_t node, bool endsAtTarget) const;
    // Metres between two map points, each rounded to whole units first.
    // remember: whether the answer is looked for and kept among the last few (the connectors'
    // are; a road's many segments would only push them out).
    double MapLength(const TPointFP& a, const TPointFP& b, bool remember = true) const;
    // The seconds to travel a node's given length, with their fraction.
    double NodeTime(uint32_t node, double metres) const;
    // The seconds to travel metres of a road of the route flags, with their fraction.
    double FlagsTime(uint32_t flags, double metres) const;
    // The seconds of the line from a route point to its road, path node i (S or T): at the
    // speed of the road next to it on the path, else (a route of the two lines alone) of the
    // road the point joined, as A* times its line; at the unknown road type's speed where
    // that road has none for the vehicle.
    double LineTime(size_t i, double metres) const;
    void CheckFound() const;

    CTurnExpandedCompactGraph m_graph;
    CMapDataBase* m_database;
    // Which pair ends near route points are junctions of the map (a point stands at no dead
    // end); asked from const members.
    mutable CMapJunctions m_mapJunctions;
    int32_t m_drivingSide = 0;
    // Pair indices by route-object position.
    std::vector<std::pair<uint64_t, uint32_t>> m_pairByPosition;
    Router::TStandardFilter m_filter;
    // The points of route objects read for routes and area tests.
    mutable CRoadContourCache m_contourCache;
    // SegmentLengths' pairs, each in slot pair % KSegmentLengthSlots.
    struct TSegmentLengths
    {
        uint32_t pair = 0xFFFFFFFF;
        std::vector<double> parts;
    };
    static constexpr size_t KSegmentLengthSlots = 1024;
    mutable std::vector<TSegmentLengths> m_segmentLengths;
    mutable std::vector<double> m_uncachedLengths;
    // MapLength's last answers, by their rounded points.
    struct TMeasured
    {
        TPoint a;
        TPoint b;
        double metres = 0;
        bool known = false;
    };
    mutable std::array<TMeasured, 4> m_measured{};
    mutable size_t m_nextMeasured = 0;
    // OnSmallIsland's answers per pair (0 not known, 1 no, 2 yes) for the compiled profile of
    // serial m_islandSerial, without traffic information.
    mutable std::vector<uint8_t> m_islands;
    mutable uint32_t m_islandSerial = 0;
    // SearchSmallIsland's walk: the nodes and junctions reached, and the marks of the nodes
    // this walk reached.
    mutable std::vector<uint32_t> m_islandReached;
    mutable std::vector<TPoint> m_islandJunctions;
    mutable CVisitStamps m_islandStamps;

    // The search.
    TCompactAttachment m_start;
    TCompactAttachment m_end;
    uint32_t m_s = 0;
    uint32_t m_t = 0;
    uint32_t m_endConnectorCost = 0;
    TPoint m_startPoint;
    TPoint m_endPoint;
    // The end point on the unit sphere, for the lower bound of the searches.
    TUnitVector m_targetVector;
    uint32_t m_pathCost = KNone;
    bool m_done = false;
    bool m_searching = false;
    bool m_samePair = false;
    bool m_obeyOneWay = true;
    // The open nodes. A node whose cost falls gets a new entry; the older one is passed over
    // when it comes out after the node was settled, so that moving an entry writes nothing to
    // the node's state.
    TInsertionRankHeap m_heap;
    // The turn cost of each stored turn from a table node (ProfileTurnFlags, then the
    // profile's cost; KUnknownTurnCost until first needed), for the compiled profile of serial
    // m_storedTurnCostSerial: 4 bytes a turn.
    static constexpr uint32_t KUnknownTurnCost = 0xFFFFFFFE;
    std::vector<uint32_t> m_storedTurnCosts;
    uint32_t m_storedTurnCostSerial = 0;
    // The cost of each table node travelled whole outside restricted zones (NodeCost;
    // KUnknownTurnCost until first needed) for the compiled profile of serial
    // m_nodeCostSerial, without traffic information: 4 bytes a node.
    mutable std::vector<uint32_t> m_nodeCosts;
    mutable uint32_t m_nodeCostSerial = 0;
    // Each graph node's point on the unit sphere, x NaN until first needed (24 bytes a node).
    std::vector<TUnitVector> m_nodeVectors;
    // Costs to and from landmarks over the table nodes, where a turn from a node costs the
    // node travelled whole (turn costs left out, a restricted road at its plain cost), so
    // that they bound the cost from a node's start junction to another's; made for the
    // compiled profile m_landmarkSchedule follows (a profile without traffic information). The
    // cost of each node there is kept (4 bytes a node): a bound from a node's end junction is
    // the bound from its start less that cost.
    CRoadGraphLandmarks m_landmarks;
    std::vector<uint32_t> m_landmarkNodeCosts;
    TLandmarkSchedule m_landmarkSchedule;
    // The target of the nodes every path to the end point ends on (each with the cost of its
    // part travelled and of the end connector), for the current path search; unused unless
    // m_useLandmarks.
    CRoadGraphLandmarks::TTarget m_endTarget;
    bool m_useLandmarks = false;
    bool m_useEstimate = true;
    // Which route points join the next road near them (FindPath's retries).
    TNextRoads m_nextRoads;
    // A node's state in a search: the cost of the cheapest way known to its end, the node
    // before it, the lower bound of the way on from its end, and in `mark` the search's stamp
    // times 4, plus 2 once the node came out of the heap, plus 1 where it may be restricted.
    // A state with another stamp is that of a node the search has not touched: no
    // predecessor, not settled, not allowed.
    struct TNodeState
    {
        uint32_t cost = 0;
        uint32_t predecessor = KNone;
        uint32_t estimate = 0;
        uint32_t mark = 0;
    };
    static constexpr uint32_t KLastSearch = 0x3FFFFFFF;
    static constexpr uint32_t KSettledMark = 2;
    TNodeState& State(uint32_t node)
    {
        TNodeState& state = m_state[node];
        if (state.mark >> 2 != m_search)
            state = {0, KNone, 0, m_search << 2};
        return state;
    }
    // Taken out of the heap in this search.
    bool Settled(uint32_t node) const
    {
        return (m_state[node].mark & ~uint32_t(1)) == (m_search << 2 | KSettledMark);
    }
    bool AllowRestricted(uint32_t node) const
    {
        return m_state[node].mark >> 2 == m_search && (m_state[node].mark & 1) != 0;
    }
    void SetAllowRestricted(uint32_t node, bool allow)
    {
        TNodeState& state = State(node);
        state.mark = (state.mark & ~uint32_t(1)) | uint32_t(allow);
    }
    // Nodes 0 to N + 6 (the search's own nodes included), kept from search to search.
    std::vector<TNodeState> m_state;
    uint32_t m_search = 0;
    std::vector<uint32_t> m_path;
    int64_t m_taken = 0;
    bool m_rangeMode = false;
    uint32_t m_rangeLimit = 0;
    COutline m_rangeLines;
};

} // namespace Galdrimon
