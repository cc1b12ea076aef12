// The router over a map's stored turn-expanded contraction hierarchy (section 15, written by
// compiler/TECHRouteTable.h), or over the tiled tables of the tile maps of one compiler run
// (section 17: routing/TECHMapEntries.h). Each node of that graph is one road traversed in one direction
// and costs the whole road; arcs carry only turn costs. Nothing is loaded up front but the
// table header and the stored profiles: node and arc records are read when a search first
// needs them and kept in two fixed-size caches.
//
// A route point is attached to the nearest road object of the profile block's road layer:
// the road's nodes are split at the point into two virtual pieces, and a virtual access node
// joins the point to the pieces. A search climbs the hierarchy from both access nodes at
// once; the path found is unpacked from shortcuts into the sequence of pieces it passes and
// assembled into a route.
//
// The profile cannot be changed: the costs are fixed in the table. The outer router reads
// the stored profiles and owns one per-profile router, replaced when another is selected.
#pragma once

#include "geometry/Point.h"
#include "routing/ArcLayerIndex.h"
#include "routing/HubLabels.h"
#include "routing/MapJunctions.h"
#include "routing/RecordCache.h"
#include "routing/RoadJoining.h"
#include "routing/Router.h"
#include "routing/TECHMapEntries.h"
#include "routing/TECHTable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CRoute;

namespace Router
{

// A point of a time and distance matrix attached to its nearest road, with the hub labels of
// the road's nodes. "Start" and "end" of the road are its first and last point, whatever the
// direction of travel.
struct TTECHMatrixPoint
{
    // The road's forward node, or its backward node when it has no forward one.
    int64_t road = 0;
    int64_t forward_node = 0;
    int64_t backward_node = 0;
    // Forward and backward label of each node (empty without one, or without stored labels).
    std::pair<THubLabel, THubLabel> forward_labels;
    std::pair<THubLabel, THubLabel> backward_labels;
    // The stored cost of travelling each node whole.
    uint32_t forward_cost = 0;
    uint32_t backward_cost = 0;
    // Metres along the road from its start to the attachment point, not rounded.
    double position = 0;
    // Share of the road's length before the attachment point (0 to 1).
    double fraction = 0;
    uint32_t time_from_start = 0;
    uint32_t time_to_end = 0;
    uint32_t distance_from_start = 0;
    uint32_t distance_to_end = 0;
    // The straight line between the point and its attachment point.
    uint32_t access_time = 0;
    uint32_t access_distance = 0;
    // A point stands where a route's point stands (CTECHRouterForProfile::Standing). At a
    // junction, a cell leaves it by the pieces leaving the junction (forward label) and
    // reaches it by those reaching it (backward label), each whole, and not by its road's
    // nodes: a point whose nearest road point is a road's end stands there on none of its
    // roads, every piece free of a turn; one a few metres along its road from the end
    // (along_road) comes from (goes to) that road, and a piece costs the turn between it and
    // the road there (turn), a banned turn leaving the piece out.
    struct TJunctionPiece
    {
        int64_t node = 0;
        THubLabel label;
        uint32_t cost = 0;
        uint32_t time = 0;
        uint32_t distance = 0;
        uint32_t turn = 0;
    };
    bool at_junction = false;
    TPoint junction;
    // The road is closed to the vehicle.
    bool road_closed = false;
    bool along_road = false;
    // The road's points, kept for the turns of a point along it.
    std::vector<TPoint> road_geometry;
    bool pieces_read = false;
    // Closed ways at the junction, which no piece joins: a route joins them where the other
    // point's closed roads lead to them.
    bool closed_ways = false;
    std::vector<TJunctionPiece> leaving;
    std::vector<TJunctionPiece> reaching;
    // The junction a point a few metres along its road stands at (at its end or between its
    // ends): two points standing at one junction on different roads are a route's pair.
    std::optional<TPoint> stood;
    // The roads (forward and backward piece, sorted) of the small island of open roads that a
    // point by an open road lies on; empty for none.
    std::vector<std::pair<int64_t, int64_t>> island;
    // For a point by an open one-way road that fewer than 64 junctions lead to over open roads,
    // the roads from which a route may come (FloodsSmallApproach, sorted); empty for none.
    std::vector<std::pair<int64_t, int64_t>> approach;
};

class CTECHRouterForProfile : public CRouter
{
public:
    static constexpr size_t KNodeBuckets = 10000;
    static constexpr size_t KArcBuckets = 100000;
    static constexpr size_t KBucketSize = 8;
    static constexpr uint8_t KRestricted = 1;
    static constexpr uint8_t KReverse = 2;
    // A stored node whose last out arc is its loop (tables written before have none).
    static constexpr uint8_t KLoop = 8;

    // A node: positive identifiers are stored records, negative ones virtual nodes.
    struct TNode
    {
        int64_t id = 0;
        // The node's road object (CTECHMapEntries::LoadRoadObject); 0 for an access node.
        int64_t road_object = 0;
        uint32_t cost = 0;
        uint8_t flags = 0;
        std::vector<int64_t> out_arcs;
        std::vector<int64_t> in_arcs;
    };
    struct TArc
    {
        int64_t id = 0;
        int64_t from = 0;
        int64_t to = 0;
        uint32_t turn_cost = 0;
        // The halves of a shortcut; 0 for an arc that is not one.
        int64_t first = 0;
        int64_t second = 0;
    };

    /*
    The router of stored profile profileIndex of the tables (which must outlive it); the first
    table's database decides units and driving side. Throws 6 for a profile index out of range.
    */
    CTECHRouterForProfile(const MRoutingMap& map, const CTECHMapEntries& entries, size_t profileIndex);
    ~CTECHRouterForProfile() override;

    int32_t Type() const override { return KTypeTurnExpandedContractionHierarchy; }
    /*
    Attaches start (59 when no road is near it) and end (60), searches upwards from both and
    keeps the path; 61 when they are not connected, 10 when the nearest road names no node
    or the table is corrupt along the path (a record of it unreadable, a parent chain longer than
    its records, a shortcut that contains itself), 7 for flags whose low byte is not 0. cost
    receives the path's cost; bytes 16 to 31 of
    record four 32-bit counts: node requests, node reads, arc requests, arc reads. Returns
    the search records made. Where the points are not connected, the next road near each is
    tried (SearchJoiningNextRoads).
    */
    int64_t SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                       std::array<uint8_t, 32>* record) override;
    void AppendSearchedPath(CRoute& route) override;
    // Throws 7: the path's geometry comes with the route.
    void AppendSearchedGeometry(MWritableContour& points, std::vector<TArcKey>* arcs) override;
    void ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags) override;
    bool ProfileIsChangeable() const override { return false; }
    bool SupportsDynamicRouting() const override { return false; }
    int32_t DrivingSide() const override { return m_drivingSide; }

    /*
    Time (seconds) and distance (metres) from each start to each end without a graph search:
    2 x starts x ends numbers, the pair of start k and end l at index 2 (k x ends + l),
    0xFFFFFFFF in both for no route. Each distinct point (by position) is attached once; a
    point that cannot be attached leaves its row or column at no route. Points on one road
    are timed along it; points on different roads by the cheapest merge of their nodes' hub
    labels, with the parts of both roads actually travelled. A point behind the start on its
    one-way road (or a road the vehicle may take only one way) is reached round a loop that
    the labels do not hold: that cell is the route FindPath finds, searched. The search
    state of FindPath is left as it was (the last search, if it was not reset, is made
    again after such cells).
    */
    void TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                            const std::vector<TPoint>& ends, const TLocationMatchParam& match) override;
    /*
    A point attached to its nearest road with its nodes' labels: 59 when no road is near, 10
    when the road names no node or a node or label record is corrupt.
    */
    TTECHMatrixPoint MakeMatrixPoint(const TRoutePoint& point);
    // Reads the pieces of the junction a matrix point stands at, once; none where a node or
    // label record of one is corrupt.
    void ReadJunctionPieces(TTECHMatrixPoint& point);
    // The forward and backward label of a node; both empty for identifier 0, an impassable
    // node or a table without labels. 10 for a corrupt record.
    std::pair<THubLabel, THubLabel> ReadHubLabels(int64_t id);

    // The nodes of the path found last, from the start's access node to the end's.
    const std::vector<std::shared_ptr<const TNode>>& Path() const { return m_path; }
    // The access nodes of the last search.
    std::pair<int64_t, int64_t> AccessNodes() const { return {m_roots[0], m_roots[1]}; }
    // Reads a node or an arc (virtual ones included). A record that no loaded table holds,
    // or one that cannot be read, is none when allowMissing; else 61 for the first, 10 for
    // the second.
    std::shared_ptr<const TNode> GetNode(int64_t id, bool allowMissing);
    std::shared_ptr<const TArc> GetArc(int64_t id, bool allowMissing);
    // Whether a node is closed to the search: restricted and not opened from an end.
    bool Restricted(const TNode& node) const
    {
        return (node.flags & KRestricted) && !m_opened.count(node.id);
    }
    // The nodes split for the last search: before-piece, after-piece and the node split.
    std::vector<std::array<int64_t, 3>> Splits() const
    {
        std::vector<std::array<int64_t, 3>> splits;
        for (const TSplit& split : m_splits)
            splits.push_back({split.before, split.after, split.split});
        return splits;
    }
    // Whether road layer searches go through the in-memory index of the layer (the default)
    // or to the map each time; both attach the same.
    void SetUseRoadIndex(bool use) { m_useRoadIndex = use; }
    // A target node of an arc as the search sees it: a split node stands for its before-piece
    // (entering) or its after-piece (leaving).
    int64_t Redirect(int64_t id, bool entering) const;

private:
    // FindPath with the points joined as m_nextRoads says.
    int64_t FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                           std::array<uint8_t, 32>* record);

    struct TSearchRecord
    {
        std::shared_ptr<const TNode> node;
        uint32_t cost = 0xFFFFFFFF;
        int64_t parent = 0;
        // The order of insertion into the open set: equal costs leave it first in first out.
        uint64_t sequence = 0;
        bool settled = false;
    };
    struct TSplit
    {
        int64_t before = 0;
        int64_t after = 0;
        int64_t split = 0;
    };
    struct TVirtualNode
    {
        std::shared_ptr<TNode> node;
        // In the road object's point order.
        std::vector<TPoint> geometry;
    };
    struct TNearestRoad
    {
        std::vector<TPoint> geometry;
        TPoint nearest;
        // The direction of the road's line from point segment to segment + 1, on which the
        // nearest point lies.
        TPoint direction;
        size_t segment = 0;
        bool left = false;
        int64_t forward = 0;
        int64_t backward = 0;
        uint32_t word = 0;
    };

    // Calls visit(contour, word, forward piece, backward piece) for each road of the layer
    // that meets the rectangle (of two points or more), in the order a layer search gives.
    template <class TVisit> void ForEachRoadIn(const TRect& square, TVisit&& visit);
    // The roads of the layer that meet the rectangle, with their geometry, word and pieces.
    std::vector<TNearestRoad> RoadsIn(const TRect& square);
    // Whether every piece of a road that a loaded map holds is closed to the vehicle.
    bool RoadClosed(const TNearestRoad& road);
    bool RoadClosed(int64_t forward, int64_t backward);
    // Whether fewer than 64 roads are reached from a road over open roads meeting at their
    // ends.
    bool OnSmallIsland(const TNearestRoad& road);
    // The same worked out, without the answers kept.
    bool FloodsSmallIsland(const TNearestRoad& road);
    /*
    Whether fewer than 64 junctions lead to any of the seeds (road ends) over open roads in
    their direction of travel; roads receives the open roads that meet at those junctions,
    whichever way they run (more than a route may take: a road left out is one from which no
    route comes to the seeds).
    */
    bool FloodsSmallApproach(const std::vector<TPoint>& seeds, std::vector<std::pair<int64_t, int64_t>>& roads);
    // The nearest road the vehicle may use (a closed one where no other is near, or where
    // the nearest open road lies on a small island).
    TNearestRoad FindNearestRoad(const TRoutePoint& point, bool start);
    // Joins a point at a junction to every piece leaving it (start) or reaching it; closed
    // pieces only when the point joined a closed road (closedRoad).
    // With alongRoad (a point a few metres along that road from the junction, which stands
    // at the junction as in A*'s graph) turning from the road onto another piece (from
    // another piece onto it) costs what the table's turn between them costs.
    int64_t AttachAtJunction(const TRoutePoint& point, const TPoint& junction, bool closedRoad, bool start,
                             const TNearestRoad* alongRoad = nullptr);
    // The pieces AttachAtJunction joins a point to, with the turn each costs and its road.
    struct TJunctionWay
    {
        int64_t id = 0;
        uint32_t turn = 0;
        TNearestRoad road;
        // Closed to the vehicle, at the junction of a point that joined an open road.
        bool closed = false;
    };
    std::vector<TJunctionWay> JunctionWays(const TPoint& junction, bool closedRoad, bool start,
                                           const TNearestRoad* alongRoad);
    /*
    Where a point joined to a road stands, by the rule that AttachRoutePoint and the matrix
    share: a point without a heading whose nearest road point is one of the road's ends stands
    at that junction on none of its roads (atEnd); else one within 5 m of a junction of the
    road (the nearer, as A*'s graph has it; m_mapJunctions) stands at it, coming from (going to)
    the road, unless m_stayOnRoad. index: the road point stood at, -1 for the nearest point
    (a point with a heading, or none near).
    */
    struct TStanding
    {
        int index = -1;
        bool atEnd = false;
    };
    TStanding Standing(const TRoutePoint& point, const TNearestRoad& road);
    // The cost of the table's own turn from piece `from` onto piece `to` (an arc that is no
    // shortcut); none when the table holds no such turn.
    std::optional<uint32_t> StoredTurnCost(int64_t from, int64_t to);
    // The cost of the turn at a junction from the road arriving along `arriving` onto the one
    // leaving along `leaving` (points in travel order), judged from the map's roads there as
    // A*'s graph judges it, their turn restrictions included; none for a banned turn. For a
    // road closed that way, of which the table holds no piece.
    std::optional<uint32_t> JudgedTurnCost(const TPoint& junction, const std::vector<TPoint>& arriving,
                                           const std::vector<TPoint>& leaving);
    // A road's time in seconds for a length (metres) along it, as the route assembly counts it.
    double RoadTime(uint32_t word, double length);
    // The labels of a node and its stored cost.
    std::pair<THubLabel, THubLabel> ReadHubLabels(int64_t id, uint32_t& cost);
    // The time and distance of the route between two points as FindPath and the route
    // assembly give it; none where there is no route. Leaves a search behind.
    std::optional<std::pair<uint32_t, uint32_t>> SearchedCell(const TPoint& start, const TPoint& end,
                                                              const TLocationMatchParam& match);
    int64_t AttachRoutePoint(const TRoutePoint& point, bool start);
    const TSplit& SplitNode(int64_t id, const TPoint& point);
    std::shared_ptr<TNode> MakeVirtualNode(int64_t id, const TPoint* from, const TPoint* to,
                                           const std::vector<TPoint>* access);
    std::shared_ptr<TArc> AddVirtualArc(int64_t from, int64_t to, uint32_t turnCost);
    // Opens the restricted nodes connected to a node through restricted nodes. The area ends
    // at a node with an end where an open road begins that is not on a small island: from
    // there the route goes on over open roads.
    void OpenRestrictedArea(int64_t id);
    // The closed pieces set aside at the junctions of points that joined open roads: joined
    // to the point's access node where the other point's area takes the piece in.
    struct TClosedJunctionWay
    {
        int64_t access = 0;
        int64_t piece = 0;
        uint32_t turn = 0;
        bool start = false;
    };
    std::vector<TClosedJunctionWay> m_closedJunctionWays;
    // Opens the areas of both route points (m_roots), and joins the closed pieces set aside.
    void OpenRestrictedAreas();
    // Whether an open road that is not on a small island begins at an end of the node's road.
    bool EndLeadsOut(const TNode& node);
    bool Search();
    void Settle(int direction);
    void ExtractPath();
    // Appends the nodes of an arc of the search's path, its shortcuts expanded; expanded and
    // passed hold the shortcuts expanded and the nodes appended for the path so far.
    void UnpackArc(int64_t id, std::unordered_set<int64_t>& expanded, std::unordered_set<int64_t>& passed);
    // What the route assembly reads of a road object of the table's road layer: its points
    // and its gradient class in bits 5 to 7 (-1 for none).
    struct TRoadObject
    {
        std::vector<TPoint> points;
        int32_t gradient = -1;
        // The rounded length of the points in their order and reversed, once a route has
        // run along the whole object that way (-1 until then).
        mutable double lengths[2] = {-1, -1};
        // Its length as a split's share of it is measured (-1 until a route point first
        // splits it).
        mutable double piece_length = -1;
    };
    // A road object by the reference of a node (LoadRoadObject), cached; no points for 0 or
    // an object that cannot be read.
    const TRoadObject& RoadObject(int64_t roadObject);
    // The points of a node in the road object's point order.
    std::vector<TPoint> NodeGeometry(const TNode& node);
    std::vector<TPoint> ObjectGeometry(int64_t roadObject);
    double Length(const std::vector<TPoint>& points) const;

    const CTECHMapEntries& m_entries;
    CMapDataBase& m_database;
    CTECHTable& m_table;
    size_t m_profileIndex;
    CString m_layerName;
    int32_t m_drivingSide = 0;

    TRecordCache<TNode, KNodeBuckets, KBucketSize> m_nodeCache;
    TRecordCache<TArc, KArcBuckets, KBucketSize> m_arcCache;
    // The road objects of the paths found, kept across routes: at most 4096 x 8.
    TRecordCache<TRoadObject, 4096> m_roadObjects;
    std::vector<TVirtualNode> m_virtualNodes;
    std::vector<std::shared_ptr<TArc>> m_virtualArcs;
    std::vector<TSplit> m_splits;
    // Bit (id mod 64) set for each node split.
    uint64_t m_splitMask = 0;
    std::set<int64_t> m_opened;

    // The records of one direction of a search by node: open addressing over slots kept
    // between searches, a slot in use when it bears the search's stamp, so that starting a
    // search clears nothing. A record's address holds until the next insertion.
    class TSearchRecords
    {
    public:
        TSearchRecord* Find(int64_t id);
        // The record of a node, made (empty) when it has none.
        TSearchRecord& operator[](int64_t id);
        size_t size() const { return m_count; }
        void clear();

    private:
        size_t Slot(int64_t id) const;
        void Grow();
        std::vector<int64_t> m_keys;
        std::vector<uint32_t> m_stamps;
        std::vector<TSearchRecord> m_values;
        uint32_t m_stamp = 1;
        size_t m_count = 0;
    };
    // An entry of an open set: cost, order of insertion and node. A record that was lowered
    // again, or settled, leaves its older entries behind; they are dropped when they come up.
    using TOpenEntry = std::tuple<uint32_t, uint64_t, int64_t>;
    // Drops the entries at the head of an open set that no longer stand for their record;
    // whether any entry is left.
    bool OpenHead(int direction);
    // The arc of an identifier as GetArc gives it (an empty entry for none), without taking
    // a share of it: valid until the next arc is read.
    const std::shared_ptr<TArc>& ArcEntry(int64_t id, bool allowMissing);

    TSearchRecords m_records[2];
    std::vector<TOpenEntry> m_open[2];
    uint64_t m_inserted = 0;
    int64_t m_roots[2] = {0, 0};
    // The route flags of the roads the start and the end joined (9, an unclassified road,
    // before they are attached): an access line off the road is timed as that road.
    uint32_t m_accessFlags[2] = {9, 9};
    int64_t m_meeting = 0;
    uint64_t m_best = 0;
    std::vector<std::shared_ptr<const TNode>> m_path;
    // ExtractPath's shortcuts expanded, nodes passed and arcs still to unpack, kept for their
    // memory.
    std::unordered_set<int64_t> m_expanded;
    std::unordered_set<int64_t> m_passed;
    std::vector<int64_t> m_unpackStack;
    std::vector<TSplitRecord> m_junctionSplits;
    // The ends and flags of the last search that found a path and was not reset since.
    std::optional<std::tuple<TRoutePoint, TRoutePoint, uint32_t>> m_lastSearch;
    // The junction and access node of a start attached at a junction (node 0: none).
    std::pair<TPoint, int64_t> m_junctionStart{TPoint(), 0};
    // The junction the last point attached stood at a few metres along its road, with that
    // road's pieces (forward and backward; both 0 for none); with m_stayOnRoad a point stays
    // on its road instead.
    std::pair<TPoint, std::pair<int64_t, int64_t>> m_stood{TPoint(), {0, 0}};
    // Where that junction lies inside the road (a junction of the map the table does not
    // hold, a footway across a service road for a car): the side of it the point lies on, -1
    // towards the road's first point, 1 towards its last; 0 at one of the road's ends.
    int m_stoodSide = 0;
    bool m_stayOnRoad = false;
    // The road layer's objects near route points, kept between searches.
    bool m_useRoadIndex = true;
    std::unique_ptr<CArcLayerIndex> m_roadIndex;
    std::vector<CArcLayerIndex::TFound> m_roadsFound;
    // OnSmallIsland's roads reached (their pieces) and road ends still to visit, kept for
    // their memory.
    std::vector<std::pair<int64_t, int64_t>> m_islandReached;
    std::vector<TPoint> m_islandEnds;
    // OnSmallIsland's answers by road (its pieces and ends), up to KIslandsKept of them
    // (about 80 bytes each), then dropped all together.
    struct TIslandKey
    {
        int64_t forward;
        int64_t backward;
        TPoint first;
        TPoint last;
        bool operator==(const TIslandKey&) const = default;
    };
    struct TIslandKeyHash
    {
        size_t operator()(const TIslandKey& k) const
        {
            uint64_t h = uint64_t(k.forward) * 0x9E3779B97F4A7C15ull ^ uint64_t(k.backward);
            for (const int32_t v : {k.first.x, k.first.y, k.last.x, k.last.y})
                h = (h ^ uint32_t(v)) * 0x100000001B3ull;
            return size_t(h ^ (h >> 29));
        }
    };
    static constexpr size_t KIslandsKept = size_t(1) << 18;
    std::unordered_map<TIslandKey, bool, TIslandKeyHash> m_islands;
    // The open roads ending at a point (FloodsSmallApproach's junctions), by position (x in the
    // upper 32 bits), up to KIslandsKept points: floods of points near one another meet the same
    // junctions.
    struct TRoadAtEnd
    {
        int64_t forward;
        int64_t backward;
        TPoint front;
        TPoint back;
    };
    std::unordered_map<uint64_t, std::vector<TRoadAtEnd>> m_roadsAtEnds;
    // The map's junctions along the road a route point joins, which the table may not hold.
    CMapJunctions m_mapJunctions;
    // Which route points join the next road near them (FindPath's retries).
    TNextRoads m_nextRoads;
    // Node requests, node reads, arc requests, arc reads.
    std::array<uint32_t, 4> m_counters = {0, 0, 0, 0};
};

class CTECHRouter : public CRouter
{
public:
    /*
    Reads the stored profiles of the tables of kind routeTableType (15: the first database's;
    17: the tile maps of the first database's map set, others left out) and selects profile 0.
    Throws 15 without databases, 7 for a database without the table or another kind, 16 for a
    data version above 3, 10 for a corrupt header or profile chain.
    */
    CTECHRouter(const MRoutingMap& map, const std::vector<CMapDataBase*>& databases, int32_t routeTableType);
    ~CTECHRouter() override;

    int32_t Type() const override { return KTypeTurnExpandedContractionHierarchy; }
    int64_t SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                       std::array<uint8_t, 32>* record) override;
    void AppendSearchedPath(CRoute& route) override;
    void AppendSearchedGeometry(MWritableContour& points, std::vector<TArcKey>* arcs) override;
    void ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags) override;
    bool ProfileIsChangeable() const override { return false; }
    // The current profile's matrix from stored hub labels (CTECHRouterForProfile).
    void TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                            const std::vector<TPoint>& ends, const TLocationMatchParam& match) override;
    int32_t StoredProfileCount() const override;
    const TRouteProfile* StoredProfile(int32_t index) const override;
    // Nothing happens for the current index; 6 for an index not below StoredProfileCount.
    void SelectStoredProfile(int32_t index) override;
    int32_t StoredProfileIndex() const override { return m_currentIndex; }
    bool SupportsDynamicRouting() const override { return false; }
    int32_t DrivingSide() const override { return m_current->DrivingSide(); }

    CTECHRouterForProfile& Current() { return *m_current; }
    // The first database's table.
    CTECHTable& Table() { return m_entries->MainTable(); }
    const CTECHMapEntries& Entries() const { return *m_entries; }
    // The id of the map set of the tile maps used (section 17); 0 otherwise.
    uint32_t MapSetId() const { return m_entries->MapSetId(); }

private:
    std::unique_ptr<CTECHMapEntries> m_entries;
    std::vector<TRouteProfile> m_profiles;
    std::unique_ptr<CTECHRouterForProfile> m_current;
    int32_t m_currentIndex = 0;
};

} // namespace Router
} // namespace Galdrimon
