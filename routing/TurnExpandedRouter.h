// CTurnExpandedRouter: the router whose search graph has one node per direction of travel
// along every arc of the road graph (CRoadNode) and one directed edge per allowed movement
// from one arc onto the next at a junction (TRoadNodeTurn). Turn costs, turn bans and
// one-way rules are thereby properties of nodes and turns, and the path search is a plain
// label-setting search over nodes.
//
// A route point joins the graph by splitting the nearest road's two nodes at the nearest
// point and adding a temporary node with four temporary turns; ResetSearch undoes every
// change a search made. Nodes are shared between a router and its copies (made for the
// threads of the time-distance matrix); labels and turns belong to each copy.
#pragma once

#include "geometry/Outline.h"
#include "routing/ChordBound.h"
#include "routing/InsertionRankHeap.h"
#include "routing/Junction.h"
#include "routing/MapJunctions.h"
#include "routing/RoadContourCache.h"
#include "routing/RoadGraph.h"
#include "routing/RoadGraphLandmarks.h"
#include "routing/RoadJoining.h"
#include "routing/RoadObjectIndex.h"
#include "routing/Router.h"
#include "routing/VisitStamps.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class TCompiledProfile;
class TDataOutputStream;

// One direction of travel along a road-graph arc, or a temporary node of a search.
class CRoadNode
{
public:
    // The cost of travelling the node under the profile (cached per serial number); sets
    // `restricted` when the node is passable only where restricted roads are allowed. The
    // search asks it for every turn it follows: the cached answer is given inline.
    uint32_t Cost(const TCompiledProfile& profile)
    {
        if (cost_serial == profile.serial_number && profile.serial_number != 0)
            return cost;
        return ComputeCost(profile);
    }
    // Cost without the cache: works the cost out and caches it.
    uint32_t ComputeCost(const TCompiledProfile& profile);
    // The cost Cost gives, worked out and not cached (a node shared between threads).
    uint32_t UncachedCost(const TCompiledProfile& profile) const;
    // Seconds to travel the node (cached per serial number); 2147483647 when it cannot be.
    int32_t Time(const TCompiledProfile& profile);
    // The same with the fraction of a second, not cached: for the route's times.
    double Seconds(const TCompiledProfile& profile) const;

    // The node's index plus 1; 0 for a temporary node. Traffic information is looked up
    // under it with direction 1 (forward).
    uint32_t id = 0;
    // Where travel along the node starts, map coordinates, and in degrees.
    TPoint position;
    float longitude = 0;
    float latitude = 0;
    // Metres.
    uint32_t length = 0;
    // Index into the router's extended road types, for this direction of travel.
    uint32_t road_type_index = 0;
    CMapDataBase* map_database = nullptr;
    uint64_t object_id = 0;
    // The stretch of the object's first contour the node covers, as fractional point
    // positions in the object's point order (first <= last).
    float first_position = 0;
    float last_position = 0;
    // Indices of the turns leaving the node.
    TRoadNodeArcs turns;
    uint32_t cost_serial = 0;
    uint32_t cost = 0;
    uint32_t time_serial = 0;
    int32_t time = 0;
    bool restricted = false;
    // In a restricted zone touching the start or the end of the current search.
    bool marked = false;
    // Travel along the node runs against the object's point order. Known from the arc's
    // direction, since a road that comes back to its junction starts and ends at the node's
    // position either way.
    bool backward = false;
};

// A movement from one node onto another.
struct TRoadNodeTurn
{
    // 0x5FE00000 for a turn banned to motor vehicles, ORed with 0x100000 when the arrival or
    // the departure goes against a one-way rule. Kept for the stored tables; the search
    // goes by the flags.
    uint32_t access = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    // The turn-flag byte of the junction record.
    uint8_t flags = 0;
    // KAtJunction for a turn between roads of a junction (not one that joins a route point),
    // whose choices are counted again for each profile among the other turns of its `from`
    // node; KMotorwayUTurnShape when the turn would be a motorway U-turn with a two-way
    // road among the choices.
    uint8_t junction = 0;
    // The turn-flag byte of the junction as the route assembly records it (roads read in
    // their own point order, directions taken along the whole road), from which the turn
    // time comes, so that matrix times are those of the routes.
    uint8_t time_flags = 0;
    static constexpr uint8_t KAtJunction = 1;
    static constexpr uint8_t KMotorwayUTurnShape = 2;
    // Cached turn cost and time (seconds) for the compiled profile of that serial number.
    uint32_t cost = 0;
    uint32_t time = 0;
    uint32_t serial = 0;
};

// The search state of one node.
struct CRoadNodeLabel
{
    // Position in the open set; -1 when not in it.
    int32_t heap_index = -1;
    uint32_t serial = 0;
    // The turn by which the node was reached; 0xFFFFFFFF for the start.
    uint32_t predecessor = 0xFFFFFFFF;
    // Cost of the cheapest known way to the start of the node.
    uint32_t cost = 0;
    // cost plus the lower bound to the destination.
    uint32_t key = 0;
    bool settled = false;
    bool target = false;
    bool reached = false;
    // 0 in the restricted zone of the start, 1 on unrestricted roads, 2 in the restricted
    // zone of the end.
    uint8_t zone = 0;
};

class CTurnExpandedRouter : public Router::CRouter
{
public:
    static constexpr uint32_t KNoNode = 0xFFFFFFFF;

    /*
    Builds the graph from the road graph of the databases (which must outlive the router;
    the first decides units and driving side). routeLayerNames, when not empty, are the road
    layers; graphProfile (may be null) drops the roads it cannot use. With useStoredGraph the
    graph stored in the first database's turn-expanded table is read instead when there is
    one (its layer names are added to routeLayerNames). progress, when given, receives
    (level, code, message) every 10000 arcs. Throws 1 when databases is empty or its first
    entry is null; the codes of the road graph, or of a stored table that cannot be read
    (16 for an unknown version, 10 for a corrupt table), otherwise.
    */
    CTurnExpandedRouter(const Router::MRoutingMap& map, const std::vector<CMapDataBase*>& databases,
                        const std::vector<CString>& routeLayerNames, const TCompiledProfile* graphProfile,
                        bool useStoredGraph = false,
                        std::function<void(int32_t, int32_t, const std::string&)> progress = nullptr);
    ~CTurnExpandedRouter() override;
    CTurnExpandedRouter& operator=(const CTurnExpandedRouter&) = delete;

    int32_t Type() const override { return KTypeTurnExpanded; }
    /*
    Attaches start (59 when no road is near it) and end (60) and finds the cheapest node
    sequence between them; 61 when they are not connected. With flags not 0 each end joins
    at the nearer junction of its nearest road. cost receives the path cost; record is
    cleared. Returns the labels settled. Where the points are not connected, the next road
    near each is tried (SearchJoiningNextRoads).
    */
    int64_t SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                       std::array<uint8_t, 32>* record) override;
    void AppendSearchedPath(CRoute& route) override;
    void AppendSearchedGeometry(MWritableContour& points, std::vector<Router::TArcKey>* arcs) override;
    // The two nodes of the nearest road, both as (id, forward). Throws 59 when none is near.
    std::vector<Router::TArcKey> NearestArcs(const TRoutePoint& point) override;
    void ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags) override;
    // Undoes the previous search: the graph is the stored graph again.
    void ResetSearch();
    // Whether path searches estimate the cost left (by the distance, and by landmarks once
    // made); without, they are plain searches, as tests compare with.
    void SetUseEstimate(bool use) { m_useEstimate = use; }
    bool ProfileIsChangeable() const override { return true; }
    bool SupportsDynamicRouting() const override { return true; }
    int32_t DrivingSide() const override { return m_drivingSide; }
    std::shared_ptr<const std::vector<Router::TExtendedRoadType>> ExtendedRoadTypes() const override
    {
        return m_extendedRoadTypes;
    }
    // Whether node arcId - 1 lies in the entry's area.
    bool ArcIsInArea(int64_t arcId, const Router::TDynamicAreaEntry& entry) override;
    // The area reached from start within the cost limit, traced from the nodes reached.
    COutline RangeOutline(const TPoint& start, uint32_t costLimit) override;

    /*
    The time (seconds) and distance (metres) from each start to each end: 2 x starts x ends
    numbers, the pair of start i and end j at index 2 (i x ends + j), 0xFFFFFFFF in both for
    no path or a point far from every road, (0, 0) where start and end share a node. Large
    matrices are split by rows over threads, each with its own copy of the router.
    */
    void TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                            const std::vector<TPoint>& ends, const TLocationMatchParam& match) override;
    // 1 when at least 1000 nodes are reachable from the point's road, 2 when it belongs to a
    // smaller network, 3 when no road is near it. The two values are not read.
    int32_t ProbeConnectivity(const TRoutePoint& point, double first = 0, double second = 0) override;

    // Seconds to travel a node, and its cost with its restricted bit, under the current profile.
    int32_t NodeTime(uint32_t node) { return (*m_nodes)[node].Time(m_compiledProfile); }
    // The same with the fraction of a second, as routes and matrices count it.
    double NodeSeconds(uint32_t node) const { return (*m_nodes)[node].Seconds(m_compiledProfile); }
    uint32_t NodeCostAndRestricted(uint32_t node, bool& restricted);
    // The turn's cost and time under the current profile (cached in the turn; the cached cost
    // is given inline).
    uint32_t TurnCost(uint32_t turn)
    {
        const TRoadNodeTurn& cached = m_turns[turn];
        if (cached.serial == m_compiledProfile.serial_number && cached.serial != 0)
            return cached.cost;
        return ComputeTurnCost(turn);
    }
    // TurnCost without the cache: works the cost and time out and caches them.
    uint32_t ComputeTurnCost(uint32_t turn);
    /*
    The turn-flag byte of a turn under the current profile: the stored byte, with the real
    junction and motorway U-turn bits of a junction turn set from the ways at the junction
    that the profile's vehicle may take (the graph is built before any profile is known).
    */
    uint8_t ProfileTurnFlags(uint32_t turn) const { return ProfileTurnFlags(turn, m_turns[turn].flags); }
    // The same for a flag byte of the turn's junction.
    uint8_t ProfileTurnFlags(uint32_t turn, uint8_t flags) const;

    /*
    Writes the stored graph (the state after ResetSearch, which it calls) as a route table:
    type 13, the graph with the road stretch of every node; or type 18, the compact table,
    where objectDataOffset is where its route objects begin and each node's object_id the
    position of its pair's route object, both counted from the table's start. The stream's
    codes pass through; other types throw 7.
    */
    void WriteRouteTable(TDataOutputStream& stream, int32_t type, uint32_t objectDataOffset);
    // Sets a stored node's object identifier (the compact table stores its route object's position there).
    void SetObjectId(uint32_t node, uint64_t id) { (*m_nodes)[node].object_id = id; }
    // The road layers the router routes over: those given or stored, else every layer of the
    // databases that the default road filter accepts.
    std::vector<CString> RouteLayerNames() const;

    const std::vector<CRoadNode>& Nodes() const { return *m_nodes; }
    const std::vector<TRoadNodeTurn>& Turns() const { return m_turns; }
    const std::vector<CRoadNodeLabel>& Labels() const { return m_labels; }
    size_t StoredNodeCount() const { return m_nodes->size() - m_temporaryNodeCount; }
    size_t StoredTurnCount() const { return m_turns.size() - m_temporaryTurnCount; }
    // The path found last, start node first; empty when none.
    const std::vector<uint32_t>& PathNodes() const { return m_path; }
    uint32_t StartNode() const { return m_startNode; }
    uint32_t DestinationNode() const { return m_destinationNode; }
    bool StartMoved() const { return m_startMoved; }
    bool EndMoved() const { return m_endMoved; }
    // The line of a node from its position: a temporary node's two points, or the stretch of
    // its road object (in the object's point order). Throws 10 for a temporary node without turns.
    std::vector<TOutlinePoint> NodeGeometry(uint32_t node) const;

    /*
    Joins a route point to the graph: splits the nearest road's two nodes at the nearest
    point (the nearer junction with snapToJunction) and adds a temporary node with turns
    both ways. A point whose nearest road point is a junction (without a heading) stands at
    the junction rather than on one of its roads: its node joins every way leaving and
    reaching the junction, with no turn between. Returns the temporary node. Throws 59
    (start) or 60 (end) when no road is near.
    */
    // accessTurnTimes: whether the turns between a point off its road and the road get the
    // turn times the route assembly would give them (matrices time cells by them; a route
    // has its own).
    uint32_t AttachPoint(const TRoutePoint& point, bool snapToJunction, bool isStart, bool accessTurnTimes = true);
    // Marks the restricted nodes connected to a node through restricted nodes. The zone ends
    // at a junction where an open road begins that is not on a small island: from there the
    // route goes on over open roads.
    void MarkRestrictedZone(uint32_t node);
    // Whether a node, as it is now, turns onto an open node that is not on a small island.
    bool LeadsOut(uint32_t node);
    // Whether the node lies in a marked restricted zone.
    bool InMarkedZone(uint32_t node) const;
    // Builds the zone graph for the compiled profile unless it is built already.
    void PrepareZoneGraph();
    // The rows [first, last) of each thread of a matrix of starts x ends on a processor of
    // that many hardware threads: one thread per 2500 numbers, at most one per hardware thread.
    static std::vector<std::pair<size_t, size_t>> MatrixSlices(size_t starts, size_t ends, size_t hardware);

protected:
    // A copy for another thread: shares the nodes and road types, owns its labels and turns.
    CTurnExpandedRouter(const CTurnExpandedRouter& other);
    // Starts a thread of the matrix; a test may make it fail.
    virtual std::thread StartThread(std::function<void()> work);
    // The hardware threads the matrix may use (at least 1); a benchmark may ask for fewer.
    virtual size_t HardwareThreads() const;
    // Appends a temporary node with every field zero.
    uint32_t NewNode();
    // Appends a temporary node at a point, with its longitude and latitude.
    uint32_t NewNodeAt(const TPoint& position);

private:
    // FindPath with the points joined as m_nextRoads says.
    int64_t FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                           std::array<uint8_t, 32>* record);

    // An open label with its rank: the key in the high 32 bits, the insertion number in the
    // low ones, so that one comparison orders by key and then by insertion.
    struct THeapEntry
    {
        uint64_t rank;
        uint32_t label;
    };
    // The open set: a 4-ary heap ordered by key, then by insertion, so that equal keys come
    // out first in, first out (a reinsertion or a lowered key counts as a new insertion).
    // Every rank is distinct, so the labels come out in one order whatever the heap's shape.
    class TOpenSet
    {
    public:
        bool Empty() const { return m_entries.empty(); }
        size_t Size() const { return m_entries.size(); }
        uint32_t Minimum() const { return m_entries.front().label; }
        void Insert(std::vector<CRoadNodeLabel>& labels, uint32_t label, uint32_t key);
        void Remove(std::vector<CRoadNodeLabel>& labels, uint32_t label);
        // Removes the label of the least rank and returns it; the set must not be empty.
        uint32_t TakeMinimum(std::vector<CRoadNodeLabel>& labels);
        // Gives a label in the set a lower key, as a removal and a new insertion would.
        void Lower(std::vector<CRoadNodeLabel>& labels, uint32_t label, uint32_t key);
        void Clear(std::vector<CRoadNodeLabel>& labels);

    private:
        void Place(std::vector<CRoadNodeLabel>& labels, size_t i, const THeapEntry& entry);
        void SiftUp(std::vector<CRoadNodeLabel>& labels, size_t i);
        void SiftDown(std::vector<CRoadNodeLabel>& labels, size_t i);
        // The rank of the next insertion (numbering the entries afresh, in their order, when
        // the insertion numbers would run out).
        uint64_t NextRank(std::vector<CRoadNodeLabel>& labels, uint32_t key);
        std::vector<THeapEntry> m_entries;
        uint64_t m_order = 0;
    };
    // The open set of a path search: the same order as TOpenSet, with no positions kept in the
    // labels. A lowered key is a new entry, and the entry it replaces, of a higher rank, is
    // passed over when it comes out after its label was settled: moving an entry then costs
    // no write to its label, which lies anywhere in memory. An entry is its rank alone (8
    // bytes), the insertion number finding the label in the list of insertions.
    class TPathOpenSet
    {
    public:
        void Insert(uint32_t label, uint32_t key) { Push(label, key); }
        void Lower(uint32_t label, uint32_t key) { Push(label, key); }
        // Takes the label of the least rank that is not settled in the search of that serial;
        // false when there is none.
        bool TakeMinimum(const std::vector<CRoadNodeLabel>& labels, uint32_t serial, uint32_t& label);
        void Clear() { m_heap.Clear(); }

    private:
        void Push(uint32_t label, uint32_t key) { m_heap.Push(label, key); }
        TInsertionRankHeap m_heap;
    };
    // The nearest road stretch to a point.
    struct TNearestArc
    {
        uint32_t i0 = KNoNode;
        uint32_t i1 = KNoNode;
        std::vector<TOutlinePoint> contour;
        double distance = 0;
        size_t segment = 0;
        // The nearest point's position on the contour (point index plus fraction).
        double position = 0;
    };
    // A stored node that starts at the junction a point joins the roads at, when its nearest
    // road point (or, snapping, the junction chosen) is a junction; KNoNode otherwise.
    uint32_t JunctionLeftBy(const TNearestArc& nearest, const TPoint& at) const;
    // Joins a temporary node at the junction that node `leaving` starts at to every way
    // leaving the junction and from every way reaching it: the point may leave or reach it by any
    // leaving, with no turn between. An end joins a start at the same junction directly.
    // With alongRoad the point lies a few metres along the road of `leaving` from the junction
    // and stands there as in A*'s graph: it reaches (leaves) the junction along that road, and
    // turns from it onto the other ways (from them onto it) cost what the junction's turns cost.
    uint32_t AttachAtJunction(uint32_t leaving, const TPoint& point, double distance, bool isStart,
                              bool accessTurnTimes, bool alongRoad = false);
    // A way at the junction a point is attached at, with the turns that join the point's line
    // to it: line -> way (the point as a start) and arriving -> line (as an end), where
    // arriving is the way's reverse (or its part that ends at the junction). With
    // junctionTurns the turns copy the junction's own (ownOut, ownIn) for a point along a road.
    struct TJunctionJoin
    {
        uint32_t line = KNoNode;
        uint32_t way = KNoNode;
        uint32_t arriving = KNoNode;
        uint32_t ownOut = KNoNode;
        uint32_t ownIn = KNoNode;
        bool junctionTurns = false;
        bool accessTurnTimes = false;
    };
    // Makes the join's turns: outward the line's onto the way, inward the arriving node's
    // onto the line.
    void JoinJunctionWay(const TJunctionJoin& join, bool outward, bool inward);
    // A closed way set aside at a point's junction, taken in by another point's zone: joined
    // outward (the point leaves over it), inward (it arrives over it), or both.
    struct TTakenJoin
    {
        TJunctionJoin join;
        bool outward = false;
        bool inward = false;
    };
    // The closed ways set aside at the junctions of points other than `point` (a temporary
    // line node) that the zone of `point` takes in. Before the zones are marked.
    std::vector<TTakenJoin> ClosedJoinsInZoneOf(uint32_t point);
    // Before the zones are marked, for a route's two points: the closed ways set aside at the
    // junction of a point that joined an open road are joined where the other point's zone
    // takes them in. A matrix joins none of them: the cells between two such points are the
    // single routes' (ClosedJoinCells).
    void JoinClosedWaysOfOtherZones();
    // Unmarks every node a zone marked.
    void ClearZoneMarks();
    std::vector<TJunctionJoin> m_closedJunctionJoins;
    // The stored node leaving the nearer junction of the nearest stretch along it, when that
    // junction lies within 5 m of the point (A*'s rule for a point without a heading); KNoNode
    // otherwise.
    uint32_t NearJunctionLeftBy(const TNearestArc& nearest, const TPoint& point) const;
    // The stored nodes of a road object (stored nodes are sorted by object id): indices
    // first to second, an empty range when it has none.
    std::pair<size_t, size_t> StoredNodesOfObject(uint64_t id) const;
    // The stored nodes leaving a junction: those the node arriving along `leaving`'s road turns
    // onto, and those of the roads found there that start at it.
    std::vector<uint32_t> WaysLeavingJunction(uint32_t leaving);

    void BuildGraph(const CRoadGraph& graph);
    // Reads the graph from the first database's stored turn-expanded table; false when it has none.
    bool ReadStoredGraph();
    // The turns of a node arriving at a junction: one onto every way leaving it but the way
    // back along the arriving arc.
    void AddJunctionTurns(const CRoadGraph& graph, uint32_t fromNode, uint32_t junction,
                          const std::vector<std::pair<float, float>>& roadHeadings, std::vector<TJunctionWay>& ways,
                          std::vector<TJunctionWay>& roadWays, std::vector<uint32_t>& wayNodes);
    // The nearest road the vehicle may use; a closed one only where no open road is near or
    // the nearest open road lies on a small island of open roads.
    TNearestArc FindNearestArc(const TRoutePoint& point, bool isStart, bool useStreetName);
    // The arc nearest the point of the road `winner` among those found near it. Throws 59 or
    // 60 when it has none.
    TNearestArc ArcOfRoad(const TRoutePoint& point, bool isStart, const std::vector<const TRoadObject*>& roads,
                          size_t winner);
    // Whether fewer than KSmallIslandNodes junctions are reached from a road's nodes over
    // open nodes.
    bool OnSmallIsland(const TNearestArc& nearest);
    uint32_t SplitNode(uint32_t node, const TPoint& point);
    // Costs the line from a route point to its road (a temporary node of the unclassified
    // type, whose time is taken at the road's speed) as that road costs the vehicle, along
    // node a, else along node b (either may be KNoNode), closed or not, as A*'s line to its
    // road is costed; as an unclassified road where neither may be travelled at all. Returns
    // the node whose road costs it, KNoNode for none.
    uint32_t CostJoiningLine(CRoadNode& line, uint32_t a, uint32_t b);
    uint32_t NewTurn(uint32_t from, uint32_t to);
    void SetTurnFlagsFromGeometry(uint32_t turn);
    // The directions of a turn's two lines where they meet: arriving along the first, leaving
    // along the second, each measured over the heading distance.
    void TurnDirections(uint32_t turn, double& arriving, double& leaving) const;
    // The flags of a turn from a start's node with a heading onto one part of its split road
    // (s0 and s1, s1 KNoNode when the road is used one way only): those of the junction that
    // the road's two ways and the way along the heading make.
    void SetHeadedStartTurnFlags(uint32_t turn, uint32_t s0, uint32_t s1);
    // The time flags of a turn between a point's own line and its road: those of the turn the
    // route assembly finds there.
    void SetAccessTurnTime(uint32_t turn);
    // The node's geometry running from its position.
    std::vector<TOutlinePoint> DirectedGeometry(uint32_t node) const;
    void InsertLabel(uint32_t label, uint32_t turn, uint32_t cost);
    void StartLabel(uint32_t label, uint32_t cost, uint32_t turn);
    uint8_t ZoneAfter(uint32_t turn, bool restricted) const;
    bool SettleNext();
    // The one-to-many step: settles the label and relaxes its turns without lower bound.
    void SettleAndRelax(TOpenSet& open, uint32_t label);
    // Empties the open set and path and begins a new search serial; attachments stay.
    void NewSerial();
    void MarkTemporaryAndSavedZones();
    /*
    The seconds of a node on a route, next to the neighbour node: a point's line to its road
    runs at the speed of the road next to it on the route (the neighbour), or of the road it
    joined where the neighbour is no road (the other point's line); any other node at its own.
    */
    double LineOrNodeSeconds(uint32_t node, uint32_t neighbour) const;
    // The time flags of a matrix's turns between two roads as the route assembly finds them:
    // each turn is analysed once, by one router (the analyser), the rows' threads taking turns.
    struct TAssembledTurnFlags
    {
        CTurnExpandedRouter* analyser = nullptr;
        std::mutex lock;
        std::map<uint32_t, uint8_t> flags;
    };
    void MatrixRows(std::vector<uint32_t>& matrix, const std::vector<uint32_t>& startNodes,
                    const std::vector<uint32_t>& endNodes, size_t first, size_t last, TAssembledTurnFlags& assembled);
    // The time flags the route assembly finds for a turn, from the two nodes' lines (a point's
    // own line as an end runs from where the path reached its road); false where either line
    // has fewer than two points.
    bool AssembledTimeFlags(uint32_t turn, uint8_t& flags);
    // The cells (start index, end index) of a matrix whose points' nodes are these between
    // which a closed way set aside at one point's junction is taken in by the other's zone:
    // the matrix's searches join no such way, and these cells are the single routes'.
    std::vector<std::pair<size_t, size_t>> ClosedJoinCells(const std::vector<uint32_t>& startNodes,
                                                           const std::vector<uint32_t>& endNodes);
    bool LabelCurrent(uint32_t label) const { return m_labels[label].serial == m_serial; }

    std::vector<CMapDataBase*> m_databases;
    // Which road ends near route points are junctions of the map (a point stands at no dead
    // end); asked from const members.
    mutable CMapJunctions m_mapJunctions;
    std::shared_ptr<std::vector<CRoadNode>> m_nodes;
    std::vector<CRoadNodeLabel> m_labels;
    size_t m_temporaryNodeCount = 0;
    std::vector<TRoadNodeTurn> m_turns;
    size_t m_temporaryTurnCount = 0;
    std::shared_ptr<const std::vector<Router::TExtendedRoadType>> m_extendedRoadTypes;
    // The two-way unclassified road type of temporary nodes.
    uint32_t m_temporaryRoadType = 0;
    // Stored nodes as they were before this search split them or gave them a turn to a
    // point's node, in the order changed; the reset puts them back from last to first.
    std::vector<std::pair<CRoadNode, uint32_t>> m_savedNodes;
    std::vector<uint32_t> m_markedNodes;
    // The stored nodes' restricted zones under the compiled profile of that serial number:
    // per stored node whether it is restricted, and for a restricted one, next[first[n]] to
    // next[first[n + 1]], the nodes its stored turns lead to and their reverse directions.
    // The restricted nodes fall into groups that reach one another both ways (strongly
    // connected components): group[n] is a restricted node's group (KNoNode for the others),
    // members[memberFirst[g]] to members[memberFirst[g + 1]] the nodes of group g, and
    // exits[exitFirst[g]] to exits[exitFirst[g + 1]] the nodes outside g that its members
    // lead to. The walk marks a group at once.
    // 5 bytes per stored node and 8 per turn leaving a restricted one, and for the groups 4
    // more per stored node, up to 8 per restricted node and 8 per turn leaving one.
    struct TZoneGraph
    {
        uint32_t serial = 0;
        std::vector<uint8_t> restricted;
        // 1 for a restricted node that ends at a junction where an open road begins that is
        // not on a small island: the zone takes it in and stops there, so its edges take no
        // part in the groups.
        std::vector<uint8_t> leadsOut;
        std::vector<uint32_t> first;
        std::vector<uint32_t> next;
        std::vector<uint32_t> group;
        std::vector<uint32_t> memberFirst;
        std::vector<uint32_t> members;
        std::vector<uint32_t> exitFirst;
        std::vector<uint32_t> exits;
    };
    TZoneGraph m_zoneGraph;
    // Groups the zone graph's restricted nodes into its strongly connected components.
    void GroupZoneGraph();
    // While zones are marked, 1 for each stored node this search changed; and the walk's stack.
    std::vector<uint8_t> m_zoneChanged;
    // 1 for each stored node in a marked zone (as its `marked`): dense, for the walk and the
    // search to read.
    std::vector<uint8_t> m_zoneMarked;
    std::vector<uint32_t> m_zoneStack;
    // OnSmallIsland's walk: the nodes and junctions reached, and the marks of the nodes
    // this walk reached.
    std::vector<uint32_t> m_islandReached;
    std::vector<TPoint> m_islandJunctions;
    // Which route points join the next road near them (FindPath's retries).
    TNextRoads m_nextRoads;
    CVisitStamps m_islandStamps;
    // OnSmallIsland's answers per pair of stored nodes (0 not known, 1 no, 2 yes) for the
    // compiled profile of serial m_islandKnownSerial, without traffic information.
    std::vector<uint8_t> m_islandKnown;
    uint32_t m_islandKnownSerial = 0;
    std::vector<TSplitRecord> m_splitPoints;
    // The points of the roads that node lines were read from (a bounded number).
    mutable CRoadContourCache m_contourCache;
    // The roads route points may join, of a small map.
    CRoadObjectIndex m_roadIndex;
    // What a route says of a road: its name in the router's language, its reference, its
    // road word and its speed limit (km/h, 0 for none).
    struct TRoadDescription
    {
        const CMapDataBase* database = nullptr;
        uint64_t object_id = 0;
        CString name;
        CString ref;
        uint32_t road_word = 0;
        double speed_limit = 0;
    };
    // The description of a road object, or null when the database has no such object. Kept
    // for a bounded number of roads (for the language they were read in), except those of a
    // database that can change, which are read afresh; valid until the next call.
    const TRoadDescription* RoadDescription(CMapDataBase& database, uint64_t objectId);
    static constexpr size_t KRoadDescriptionSlots = 4096;
    std::vector<TRoadDescription> m_roadDescriptions;
    std::string m_roadDescriptionLanguage;
    TRoadDescription m_uncachedRoad;
    double m_headingThreshold = 100.0;
    Router::TStandardFilter m_filter;
    int32_t m_drivingSide = 0;
    std::function<void(int32_t, int32_t, const std::string&)> m_progress;

    // The destination's point on the unit sphere, for the distance estimate.
    TUnitVector m_destinationVector;
    // Each stored node's point on the unit sphere for the distance estimate, x NaN until first
    // needed: 24 bytes per stored node.
    std::vector<TUnitVector> m_nodeVectors;
    // Costs to and from landmarks over the stored nodes (a turn from a node costing the node's
    // cost, turn costs left out), which bound the cost left far more tightly than the
    // distance: made for the compiled profile m_landmarkSchedule follows (a profile without
    // traffic information).
    CRoadGraphLandmarks m_landmarks;
    TLandmarkSchedule m_landmarkSchedule;
    // The target of the stored nodes every path to the destination leaves the stored graph
    // by, each with its own cost onward, for the current path search; unused unless
    // m_useLandmarks.
    CRoadGraphLandmarks::TTarget m_endTarget;
    bool m_useLandmarks = false;
    bool m_useEstimate = true;
    // What the splits of this search's roads cost less than the nodes they split (pieces
    // measured in whole metres each), which the landmark bounds give up.
    uint32_t m_splitSlack = 0;
    // Makes the landmarks when their time has come (on the stored graph); drops them when the
    // profile changed.
    void PrepareLandmarks();
    // Once both points are joined: whether the landmarks bound this search, and their target.
    void FindEndGates();
    uint32_t m_startNode = KNoNode;
    uint32_t m_destinationNode = KNoNode;
    bool m_startMoved = false;
    // The start's line has no length on the ground (the point lies on its road or stands at a
    // junction): the node of the line still counts a metre, which the path's cost leaves out.
    bool m_startLineEmpty = false;
    // The temporary nodes of starts attached at a junction, with the junction.
    std::vector<std::pair<TPoint, uint32_t>> m_junctionStarts;
    // The stored node leaving the junction a point last attached stood at a few metres along
    // its road (KNoNode for none); with m_stayOnRoad a point stays on its road instead.
    uint32_t m_stoodLeaving = KNoNode;
    bool m_stayOnRoad = false;
    // The lines from the route points to their roads (temporary nodes), with the node of the
    // road each joins: a line is timed at the speed of the road next to it on the route, or
    // of this one where the route has none (the two points' lines alone).
    std::vector<std::pair<uint32_t, uint32_t>> m_lineRoads;
    bool m_endMoved = false;
    TPathOpenSet m_open;
    std::vector<uint32_t> m_path;
    bool m_found = false;
    uint32_t m_settledCount = 0;
    uint32_t m_serial = 0;
};

} // namespace Galdrimon
