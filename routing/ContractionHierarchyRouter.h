// The router over a map's stored contraction hierarchies (compiler/ContractionHierarchyTable.h
// writes them): nothing is loaded up front but the table headers, profiles and restriction
// lists. Nodes and arcs are read from the map file when a search first needs them and kept
// in two fixed-size caches. A search climbs the hierarchy from both ends at once; the path
// found is unpacked from shortcuts into the stored arcs and assembled into a route.
//
// The profile cannot be changed: each table holds the hierarchy of one profile, and the
// caller picks one of the stored profiles. The outer router reads the tables and owns one
// per-profile router, replaced when another stored profile is selected.
#pragma once

#include "base/DataInputStream.h"
#include "base/Result.h"
#include "geometry/Point.h"
#include "routing/ArcLayerIndex.h"
#include "routing/MapJunctions.h"
#include "routing/RecordCache.h"
#include "routing/RoadJoining.h"
#include "routing/RouteFlags.h"
#include "routing/RouteTiles.h"
#include "routing/Router.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CRoute;

namespace Router
{

// What the router knows of one map database carrying a contraction-hierarchy table.
struct TRouteTableEntry
{
    CMapDataBase* database = nullptr;
    // The database's route-table reader (owned by the database).
    TDataInputStream* stream = nullptr;
    // The bytes of the table's section in the file: [section_start, section_end).
    int64_t section_start = 0;
    int64_t section_end = 0;
    // 0 when not tiled.
    uint16_t tile_code = 0;
    uint8_t tile_size[2] = {1, 1};
    struct TStoredProfileEntry
    {
        TRouteProfile profile;
        // The absolute file position of the table's first byte.
        int64_t table_start = 0;
        std::vector<std::vector<uint32_t>> restriction_lists;
        // The offsets from table_start of the standard arcs lying on small islands, ascending;
        // islands_known is false for a table that does not list them (written before they
        // were).
        std::vector<uint64_t> island_arcs;
        bool islands_known = false;
    };
    std::vector<TStoredProfileEntry> profiles;
};

class CContractionHierarchyRouterForProfile : public CRouter
{
public:
    // Virtual node and arc references: the route points' attachments.
    static constexpr uint64_t KVirtualNodes = 7;
    static constexpr uint64_t KVirtualArcs = 9;
    static constexpr size_t KCacheBuckets = 50021;
    static constexpr size_t KBucketSize = 8;

    // What a search needs of an arc at one of its nodes.
    struct TArcView
    {
        // The arc's other node.
        uint64_t other = 0;
        const std::vector<std::vector<uint32_t>>* restriction_lists = nullptr;
        // ArcTouching at the node, leaving and arriving, once ends_known.
        uint64_t touch_leaving = 0;
        uint64_t touch_arriving = 0;
        // ArcTouching at the other node (of a loop, the node itself: see FarTouching).
        uint64_t touch_other = 0;
        uint32_t restriction_list = 0;
        uint32_t cost = 0;
        // The key of the state the arc reaches (StateList).
        uint32_t state_list = 0;
        bool ends_known = false;
        // Whether the arc may be travelled away from the node, and into it.
        bool leaves = false;
        bool arrives = false;
        bool shortcut = false;
    };
    struct TNode
    {
        uint64_t position = 0;
        int32_t x = 0;
        int32_t y = 0;
        std::vector<uint64_t> arcs;
        // The views of the arcs, in their order, made when a search first settles the node
        // (reading its arcs then anyway), so that later searches need not look each arc up
        // again. Filled in on the cached record, which is otherwise read-only.
        mutable std::vector<TArcView> views;
        mutable bool viewed = false;
    };
    struct TArc
    {
        uint64_t position = 0;
        uint64_t start_node = 0;
        uint64_t end_node = 0;
        uint32_t distance = 0;
        uint32_t restriction_list = 0;
        uint32_t route_flags = 0;
        // The road object's identifier (table kind 11), the offset of the arc's map object
        // from the table start (other kinds); 0 for a shortcut.
        uint64_t object_reference = 0;
        uint32_t first_point = 0;
        uint32_t point_count = 0;
        uint64_t first_arc = 0;
        uint64_t second_arc = 0;
        uint8_t junction_flags = 0;
        uint32_t cost = 0;
        bool shortcut = false;
        // Of a shortcut, once worked out: the standard arcs of its unpacking at its start and
        // end node (of a loop, the arc by which travel leaves and the one by which it comes
        // back).
        bool ends_known = false;
        uint64_t start_part = 0;
        uint64_t end_part = 0;
        // The points of a virtual arc, from its start node to its end node.
        std::vector<TPoint> geometry;
        // The restriction lists of the table holding the arc, which its index refers to.
        const std::vector<std::vector<uint32_t>>* restriction_lists = nullptr;
    };

    /*
    The router of stored profile profileIndex of the entries (which must outlive it); the
    first entry's database supplies units, objects and the driving side. Throws 11 for a
    table version above 3 and the codes of the profile XML.
    */
    CContractionHierarchyRouterForProfile(const MRoutingMap& map, const std::vector<TRouteTableEntry>& entries,
                                          int32_t profileIndex, int32_t routeTableType);
    ~CContractionHierarchyRouterForProfile() override;

    int32_t Type() const override { return KTypeContractionHierarchy; }
    /*
    Attaches start (59 when no road is near it) and end (60), searches upwards from both and
    keeps the path; 61 when they are not connected or a needed record cannot be read, 7 for
    flags whose low byte is not 0. cost receives the path's cost; bytes 16 to 31 of record
    four 32-bit counts: node requests, node reads, arc requests, arc reads. Returns the
    search records made. Where the points are not connected, the next road near each is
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

    // The standard and virtual arcs of the path found last, in travel order, each with the
    // node it is travelled from; their geometry, and the lengths of the virtual arcs among
    // them, are loaded by AppendPathToRoute or LoadPathGeometry (finding a path reads no road
    // objects beyond the attachments', and measures a virtual arc only when the end point
    // might be joined to it).
    struct TPathElement
    {
        std::shared_ptr<const TArc> arc;
        uint64_t from_node = 0;
        std::vector<TPoint> geometry;
        // A piece of a road closed to the vehicle, between a route point on it and the first
        // open road (such pieces are no part of the hierarchy: their arc is made for the path).
        bool restricted = false;
    };
    const std::vector<TPathElement>& Path() const { return m_path; }
    void LoadPathGeometry();
    // The nodes where the last search began: the start's and the end's (virtual when split).
    std::pair<uint64_t, uint64_t> AttachedNodes() const { return {m_startNode, m_endNode}; }
    // The arcs split by the last search's attachments, the start's first (virtual ones too).
    const std::vector<uint64_t>& SplitArcs() const { return m_excludedArcs; }
    // Counts of the last search: node requests served from the cache, nodes read, arc
    // requests served from the cache, arcs read.
    const std::array<uint32_t, 4>& Counters() const { return m_counters; }

    // Reads a node or an arc (virtual ones included); none for a missing record when
    // allowMissing, else 61.
    std::shared_ptr<const TNode> ReadNode(uint64_t reference, bool allowMissing);
    std::shared_ptr<const TArc> ReadArc(uint64_t reference, bool allowMissing);
    // The points of a standard or virtual arc from its start node to its end node; 15 for a
    // shortcut.
    std::vector<TPoint> ArcGeometry(const TArc& arc);
    // Whether the arcs' restriction lists ban the turn from arc `from` into arc `to`.
    static bool TurnBanned(const TArc& from, const TArc& to);
    // Whether route points are joined to the arcs near them through an index of the route
    // layer kept in memory (the default) or by searching the layer each time; both give the
    // same arcs.
    void SetUseArcIndex(bool use) { m_useArcIndex = use; }
    // The most memory the nodes' arc views may hold (KArcViewBudget by default); when a new
    // node's views would pass it, every node's views are dropped and made again as searches
    // settle the nodes.
    void SetArcViewBudget(size_t bytes) { m_viewBudget = bytes; }
    static constexpr size_t KArcViewBudget = size_t(32) << 20;

private:
    static constexpr uint32_t KNoRecord = 0xFFFFFFFF;
    // FindPath with the points joined as m_nextRoads says.
    int64_t FindPathJoined(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                           std::array<uint8_t, 32>* record);
    /*
    What one direction of the search knows of a node reached by arcs of one restriction list
    (0 for none, and for the start or end record): a turn ban depends only on the lists of
    the two arcs, so that a node reached by arcs of different lists is a node of different
    states, each with its own cheapest cost. A search that kept one record per node would
    lose the way on from a node whose cheapest arrival bans it.
    */
    // An arc's restriction list, all the turn rules need of it.
    struct TRestriction
    {
        TRestriction() = default;
        explicit TRestriction(const TArc& arc) : lists(arc.restriction_lists), list(arc.restriction_list) {}
        explicit TRestriction(const TArcView& arc) : lists(arc.restriction_lists), list(arc.restriction_list) {}
        const std::vector<std::vector<uint32_t>>* lists = nullptr;
        uint32_t list = 0;
    };
    struct TSearchRecord
    {
        std::shared_ptr<const TNode> node;
        uint64_t position = 0;
        uint32_t list = 0;
        uint32_t cost = 0xFFFFFFFF;
        uint64_t arc = 0;
        // The arc's restrictions, and once settled the standard arc of it that touches the
        // node (ArcTouching), so that the turns at the node need not read the arc again.
        TRestriction restriction;
        uint64_t edge = UINT64_MAX;
        bool has_arc = false;
        bool settled = false;
        // The record the arc was taken from, and the next record of the same node.
        uint32_t parent = KNoRecord;
        uint32_t next_at_node = KNoRecord;
        // A record the search began at (a route point's node, or a junction a restricted area
        // leads to), which no arc betters.
        bool root = false;
        // The state's cheapest arrival along another road than its best record's.
        bool second = false;
        // The standard arc of the arc that touches the node, once worked out.
        uint64_t arrival_edge = UINT64_MAX;
    };
    // The search records of one direction, found by node position and arrival list: a table
    // of slots by node position leads to the node's newest record, and the node's records
    // follow one another by next_at_node; a second table finds a record by node, list and
    // whether it is the state's second at once (a node with loops, or reached along roads of
    // many restriction lists, has many records). Both stay allocated between searches: the
    // slots carry the stamp of the search that filled them, so that a new search changes the
    // stamp instead of clearing them.
    class TTree
    {
    public:
        void Clear();
        // The index of the record, or KNoRecord.
        uint32_t Find(uint64_t position, uint32_t list) const { return Indexed(position, list, false); }
        // The index of the first record of the node (the others follow by next_at_node), or
        // KNoRecord.
        uint32_t First(uint64_t position) const;
        // The second record of the list (its cheapest arrival along another road), or KNoRecord.
        uint32_t FindSecond(uint64_t position, uint32_t list) const { return Indexed(position, list, true); }
        // The index of the record, made when there is none.
        uint32_t Get(uint64_t position, uint32_t list);
        // A new record of a node and list that has none (its best or second), put first among
        // the node's.
        uint32_t Add(uint64_t position, uint32_t list, bool second);
        TSearchRecord& operator[](uint32_t index) { return m_records[index]; }
        const TSearchRecord& operator[](uint32_t index) const { return m_records[index]; }
        size_t size() const { return m_records.size(); }

    private:
        struct TSlot
        {
            uint64_t position = 0;
            uint32_t stamp = 0;
            uint32_t index = 0;
        };
        struct TStateSlot
        {
            uint64_t position = 0;
            uint32_t list = 0;
            uint32_t stamp = 0;
            uint32_t index = 0;
            bool second = false;
        };
        TSlot* Slot(uint64_t position);
        const TSlot* Slot(uint64_t position) const { return const_cast<TTree*>(this)->Slot(position); }
        // The slot of the state, or the free slot where it would go (one of another stamp).
        TStateSlot* State(uint64_t position, uint32_t list, bool second);
        uint32_t Indexed(uint64_t position, uint32_t list, bool second) const
        {
            if (m_states.empty())
                return KNoRecord;
            const TStateSlot* slot = const_cast<TTree*>(this)->State(position, list, second);
            return slot->stamp == m_stamp ? slot->index : KNoRecord;
        }
        void Grow();
        void GrowStates();
        std::vector<TSearchRecord> m_records;
        std::vector<TSlot> m_slots;
        std::vector<TStateSlot> m_states;
        size_t m_used = 0;
        uint32_t m_stamp = 1;
    };
    // The unsettled records of one direction by (cost, record index), smallest first: a
    // binary heap. A record made cheaper is pushed again; the entries left behind, and those
    // of settled records, are dropped when they come to the top (CleanTop).
    using TQueue = std::vector<std::pair<uint32_t, uint32_t>>;
    void Push(int direction, uint32_t cost, uint32_t record);
    void CleanTop(int direction);

    uint64_t ReadReference(TDataInputStream& stream) const
    {
        return m_coded ? stream.ReadFilePos48() : stream.ReadFilePos();
    }
    // The entry and file position of a reference; false when it lies in no loaded table.
    bool Locate(uint64_t reference, const TRouteTableEntry*& entry, int64_t& position) const;
    std::shared_ptr<TNode> ReadNodeRecord(uint64_t reference);
    std::shared_ptr<TArc> ReadArcRecord(uint64_t reference);
    // ReadArc(reference, true) without sharing the record: valid until the next arc is read.
    const TArc* ArcAt(uint64_t reference);
    // The cache's (or the virtual slot's) pointer to the record; null when it is missing.
    const std::shared_ptr<TArc>* ArcEntry(uint64_t reference);
    // The same, 61 for a missing record.
    const TArc& ArcOrFail(uint64_t reference)
    {
        const TArc* arc = ArcAt(reference);
        if (!arc)
            throw TResult(KErrorRouteStartAndEndNotConnected);
        return *arc;
    }
    static bool TurnBanned(TRestriction from, TRestriction to);
    // TurnBanned, remembered for the pairs of lists met last: a search asks about the same
    // few pairs again and again.
    bool Banned(TRestriction from, TRestriction to)
    {
        if (from.list == 0 || to.list == 0)
            return false;
        const uint64_t key = (uint64_t(from.list) << 32) | to.list;
        TBanMemo& memo = m_banMemo[size_t((key * 0x9E3779B97F4A7C15ull) >> 54)];
        if (memo.key != key || memo.from != from.lists || memo.to != to.lists)
            memo = {key, from.lists, to.lists, TurnBanned(from, to)};
        return memo.banned;
    }
    struct TBanMemo
    {
        uint64_t key = 0;
        const void* from = nullptr;
        const void* to = nullptr;
        bool banned = false;
    };
    std::array<TBanMemo, 1024> m_banMemo{};
    // The standard (or virtual) arc at the end of the arc at reference that lies at node:
    // the arc itself, or the arc of a shortcut's unpacking that touches the node. Of a loop
    // (a shortcut that comes back to the node it leaves), the arc by which travel comes back
    // when arriving, else the one by which it leaves.
    uint64_t ArcTouching(uint64_t reference, uint64_t node, bool arriving);
    // The same of the arc record itself (which may be read again, and so must not be used
    // after this).
    uint64_t ArcTouching(const TArc& arc, uint64_t reference, uint64_t node, bool arriving)
    {
        if (!arc.shortcut)
            return reference;
        if (!arc.ends_known)
            return ArcTouching(reference, node, arriving);
        const bool atStart = arc.start_node == arc.end_node ? !arriving : arc.start_node == node;
        return atStart ? arc.start_part : arc.end_part;
    }
    uint32_t StandardArcCost(const TArc& arc) const;
    // Whether the arc may be travelled away from (forward) or into (backward) the node.
    static bool Travels(const TArc& arc, uint64_t node, bool leaving)
    {
        const uint32_t oneWay = arc.route_flags & KOneWayBits;
        // Along the arc: leaving its start node, or entering its end node.
        const bool along = leaving ? arc.start_node == node : arc.end_node == node;
        if (oneWay == KRouteFlagOneWayForward)
            return along;
        if (oneWay == KRouteFlagOneWayBackward)
            return !along || arc.start_node == arc.end_node;
        return true;
    }
    static constexpr uint32_t KOneWayBits = KRouteFlagOneWayForward | KRouteFlagOneWayBackward;
    // The square within which a route point with these (normalised) match parameters looks
    // for its road.
    TRect RoadSquare(const TRoutePoint& point, const TLocationMatchParam& match) const;
    void Attach(const TRoutePoint& point, bool forward);
    // The one-way code by which a route point is matched to the arc at reference whose layer
    // object has these points (NearestPointOnRoad's 0x10, 0x20 or 0 for either way).
    uint32_t OneWayAlongPoints(uint64_t reference, const TContour& points);
    // The distance of a virtual arc, measured on its points when first asked for.
    uint32_t MeasuredDistance(uint64_t slot);
    // Begins (ends) the search at node at cost; restriction and list, of a route point beside
    // an arc at its node, are that arc's restrictions and state key (StateList).
    void AddRecord(bool forward, const std::shared_ptr<const TNode>& node, uint32_t cost, TRestriction restriction,
                   uint32_t list);
    void AddRecord(bool forward, const std::shared_ptr<const TNode>& node, uint32_t cost = 0)
    {
        AddRecord(forward, node, cost, TRestriction(), 0);
    }
    // The layer objects of the route layer in the square, into m_found (m_searched holds them
    // when the index is not used).
    void FindArcsIn(const TRect& square);

    /*
    Roads closed to the vehicle are no part of the hierarchy. A route point whose only roads
    within reach are closed (a footpath through fields, a private estate's road), or whose open
    road lies on a small island, leaves (reaches) the network over the closed roads, as the
    other routers do: the roads around it are read from the map into a road graph of their
    own, the point joins its road there by the routers' one joining rule, and the closed roads
    (and the island's open ones) are followed to every junction where an open road not on a
    small island begins. The search then begins (ends) at those junctions, each at the cost of
    the closed pieces that lead to it, which are marked restricted in the route.
    */
    struct TAreaExit
    {
        // The hierarchy's node at the junction.
        std::shared_ptr<const TNode> node;
        uint32_t cost = 0;
        // The pieces between the point and the junction, in travel order.
        std::vector<TPathElement> pieces;
    };
    struct TRestrictedArea
    {
        bool active = false;
        std::vector<TAreaExit> exits;
        // The cheapest way to the other route point without leaving the area, when both lie
        // in one (start's area only); cost 0xFFFFFFFF for none.
        uint32_t direct_cost = 0xFFFFFFFF;
        std::vector<TPathElement> direct;
        // Where the point split its road, for finding the road of the first (last) piece.
        std::vector<TSplitRecord> splits;
    };
    // Makes the restricted areas of the route points marked in `needed`; throws 59 or 60 when
    // a point has no road at all within reach. An area may have no exit (no legal way out).
    void OpenRestrictedAreas(const TRoutePoint points[2], const bool needed[2]);
    // The hierarchy's node at a junction, read through the route layer's arcs there; null for
    // none (a junction of a tile not loaded).
    std::shared_ptr<const TNode> HierarchyNodeAt(const TPoint& at);
    // Begins (ends) the search at the junctions of the side's area.
    void SeedRestrictedArea(bool forward);
    TRestrictedArea m_areas[2];
    /*
    The areas made last, so that a route point in one pays for reading the map's roads and
    walking them once, not on every route from or to it. An entry is keyed by the route points
    its areas were made for (the start's, the end's, or both together) and holds what they came
    to: the areas, no graph (the map has no road near), or the failure thrown.
    */
    struct TAreaCacheEntry
    {
        bool sides[2] = {false, false};
        TRoutePoint points[2];
        bool noGraph = false;
        TResult failure;
        TRestrictedArea areas[2];
    };
    static constexpr size_t KAreaCacheEntries = 32;
    // Most recently used first.
    std::vector<TAreaCacheEntry> m_areaCache;
    // Makes the areas of one group of route points (the sides marked), or takes them from the
    // cache; false where the map gives no graph there.
    bool OpenRestrictedAreaGroup(const TRoutePoint points[2], const bool sides[2], bool together);
    // Reads the roads around the group's points and walks them, setting the sides' areas.
    bool WalkRestrictedAreaGroup(const TRoutePoint points[2], const bool sides[2], bool together);
    // The position of the node each direction's path began at (its root), set by BuildPath.
    uint64_t m_roots[2] = {0, 0};
    bool Search();
    // Whether a road closed to the vehicle (and so left out of the hierarchy) lies as near the
    // point as any open road (within KAsNearMetres), or nearer, in the maps' roads.
    bool ClosedRoadNear(const TRoutePoint& point);
    // Whether the standard arc at reference, or the one a virtual arc is a piece of, lies on a
    // small island, as its table marks it: 1 or 0; -1 for a table that marks none (written
    // before they were).
    int SmallIsland(uint64_t reference) const;
    // Settles the cheapest queued record of a direction and relaxes its arcs; returns the
    // record's index.
    uint32_t Step(bool forward);
    void TryMeeting(bool forward, uint32_t record);
    // The key of the search state of a node reached by the arc: 0 when it has no restriction
    // list, else a number that tells its list (its table's and its own number) apart.
    uint32_t StateList(const TArc& arc)
    {
        if (arc.restriction_list == 0)
            return 0;
        // The lists of the first table met (of an untiled map, the only one) are numbered
        // as they are.
        if (!m_stateListTables.empty() && m_stateListTables.front() == arc.restriction_lists)
        {
            const uint32_t key = arc.restriction_list & 0x7FFFFFFF;
            return key == 0 ? 1 : key;
        }
        return OtherStateList(arc);
    }
    uint32_t OtherStateList(const TArc& arc);
    // The view of the arc at reference from node; false when the arc cannot be read.
    bool View(uint64_t reference, uint64_t node, TArcView& view);
    // Makes the node's views unless it has them; false when one of its arcs cannot be read.
    bool ViewArcs(const std::shared_ptr<const TNode>& node);
    // ArcTouching of the viewed arc at reference at its node, worked out into the view when
    // first asked.
    uint64_t Touching(TArcView& view, uint64_t reference, uint64_t node, bool arriving);
    // The same at the viewed arc's other node.
    uint64_t FarTouching(TArcView& view, uint64_t reference, uint64_t node, bool arriving)
    {
        const uint64_t near = Touching(view, reference, node, arriving);
        return view.other == node ? near : view.touch_other;
    }
    std::vector<const std::vector<std::vector<uint32_t>>*> m_stateListTables;
    void BuildPath();
    void Unpack(uint64_t arcReference, uint64_t& atNode);
    std::shared_ptr<CMapObject> ArcObject(const TArc& arc) const;
    uint64_t OtherEnd(const TArc& arc, uint64_t node) const
    {
        return arc.start_node == node ? arc.end_node : arc.start_node;
    }

    const std::vector<TRouteTableEntry>& m_entries;
    int32_t m_profileIndex;
    int32_t m_routeTableType;
    CString m_layerName;
    double m_directionDistance = 100.0;
    int32_t m_drivingSide = 0;
    int m_positionWidth = 4;
    // Tiled tables: references are coded positions.
    bool m_coded = false;
    TTileCoding m_coding;

    TRecordCache<TNode, KCacheBuckets, KBucketSize> m_nodeCache;
    // The stored nodes given views since they were last all dropped, and the views' bytes.
    std::vector<std::weak_ptr<const TNode>> m_viewedNodes;
    size_t m_viewBytes = 0;
    size_t m_viewBudget = KArcViewBudget;
    TRecordCache<TArc, KCacheBuckets, KBucketSize> m_arcCache;
    // The points of the road objects of the paths found, by object reference, kept across
    // routes: at most 4096 x 8 objects.
    TRecordCache<std::vector<TPoint>, 4096> m_objectPoints;
    std::array<std::shared_ptr<TArc>, KVirtualArcs> m_virtualArcs;
    std::array<std::shared_ptr<TNode>, KVirtualNodes> m_virtualNodes;
    // Virtual records of earlier searches, free for new ones.
    std::vector<std::shared_ptr<TArc>> m_spareArcs;
    std::vector<std::shared_ptr<TNode>> m_spareNodes;
    // The points of the arc an attachment splits.
    std::vector<TPoint> m_attachPoints;
    // The map's junctions along the arc a route point joins, which the hierarchy may not hold.
    CMapJunctions m_mapJunctions;
    // Whether a virtual arc's distance has been measured: only those of the path found, and
    // those that might join the end point, need it.
    std::array<bool, KVirtualArcs> m_virtualMeasured{};
    // Whether a virtual arc is a route point's line to its road: another point joins a road,
    // never such a line.
    std::array<bool, KVirtualArcs> m_virtualLink{};
    // Whether such a line is the metre behind a point with a heading, which only points the
    // search the way of travel: no part of the route.
    std::array<bool, KVirtualArcs> m_virtualHeadingLink{};
    // The standard arc a virtual arc is a piece of (of a piece of a piece, the first arc split).
    std::array<uint64_t, KVirtualArcs> m_virtualOrigin{};
    uint64_t m_nextVirtualArc = 0;
    uint64_t m_nextVirtualNode = 0;

    TTree m_trees[2];
    TQueue m_queues[2];
    bool m_active[2] = {false, false};
    uint64_t m_startNode = 0;
    uint64_t m_endNode = 0;
    bool m_met = false;
    uint64_t m_meetingNode = 0;
    // The forward and backward records that meet at the meeting node.
    uint32_t m_meeting[2] = {KNoRecord, KNoRecord};
    uint64_t m_best = 0;
    std::vector<uint64_t> m_excludedArcs;
    // The arc each route point joined (forward search first), and the arcs no route point
    // may join: those found to lie on small islands of the network, which reach the rest
    // only over roads closed to the vehicle (and so left out of the hierarchy).
    uint64_t m_attachedArcs[2] = {0, 0};
    /*
    Of a route point standing at a node of its arc near it but not where the arc passes nearest
    it (forward search first): that arc, which the route leaves the start by (reaches the end
    by), so that the turn between it and the route's other arc at the node obeys the bans there.
    UINT64_MAX for a point that stands where it joins its road (and may come from or go to any
    way of its node).
    */
    uint64_t m_pointArcs[2] = {UINT64_MAX, UINT64_MAX};
    // Per side, the node a point beside an arc stood at and that arc (UINT64_MAX: none); with
    // m_stayOnRoad a point stays on its road instead.
    std::pair<TPoint, uint64_t> m_stood[2] = {{TPoint(), UINT64_MAX}, {TPoint(), UINT64_MAX}};
    // Per side, a point that stood at a junction of the map inside its arc (where the arc was
    // split): the junction, and the halves of the arc on the point's side and beyond it
    // (UINT64_MAX: none).
    struct TInnerStand
    {
        TPoint junction;
        uint64_t own_half = UINT64_MAX;
        uint64_t other_half = UINT64_MAX;
    };
    TInnerStand m_stoodInner[2];
    bool m_stayOnRoad = false;
    // Whether the point arc of a search's root bans the turn onto (from) the standard arc
    // `touching` at the root, whose restrictions are `other`: going on along the point arc
    // itself passes the point, and turns at no junction.
    bool RootBans(bool forward, TRestriction root, TRestriction other, uint64_t touching)
    {
        return touching != m_pointArcs[forward ? 0 : 1] && (forward ? Banned(root, other) : Banned(other, root));
    }
    // Per side, the stored arcs of small islands that point no longer joins: the joining rule
    // puts it on a road off the island.
    std::vector<uint64_t> m_islandArcs[2];
    // Which route points join the next road near them (FindPath's retries).
    TNextRoads m_nextRoads;
    std::vector<TSplitRecord> m_splits;
    std::vector<TPathElement> m_path;
    // The arcs from the start to the meeting node and on to the end, before unpacking.
    std::vector<uint64_t> m_pathArcs;
    std::array<uint32_t, 4> m_counters = {0, 0, 0, 0};
    // The route layer's objects near the route points, made when first needed.
    bool m_useArcIndex = true;
    std::unique_ptr<CArcLayerIndex> m_arcIndex;
    std::vector<CArcLayerIndex::TFound> m_found;
    // The least score each object found could have (negative for one not to be scored).
    std::vector<double> m_bounds;
    // Without the index: the objects of the layer search and their records.
    std::vector<std::unique_ptr<CMapObject>> m_searched;
    std::vector<CArcLayerIndex::TObject> m_searchedRecords;
};

class CContractionHierarchyRouter : public CRouter
{
public:
    /*
    Reads the stored profiles of the contraction-hierarchy tables of type routeTableType (11
    or 14: the first database's; 16: the tile maps of the first database's map set, others
    left out) and selects profile 0. Throws 15 without databases, 7 for a database without
    the table, 11 for a table version above 3, 6 without stored profiles.
    */
    CContractionHierarchyRouter(const MRoutingMap& map, const std::vector<CMapDataBase*>& databases,
                                int32_t routeTableType);
    ~CContractionHierarchyRouter() override;

    int32_t Type() const override { return KTypeContractionHierarchy; }
    int64_t SearchPath(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags, uint64_t* cost,
                       std::array<uint8_t, 32>* record) override;
    void AppendSearchedPath(CRoute& route) override;
    void AppendSearchedGeometry(MWritableContour& points, std::vector<TArcKey>* arcs) override;
    void ResetSearch(const TRoutePoint& start, const TRoutePoint& end, uint32_t flags) override;
    bool ProfileIsChangeable() const override { return false; }
    int32_t StoredProfileCount() const override;
    const TRouteProfile* StoredProfile(int32_t index) const override;
    // Nothing happens for the current index; 6 for an index not below StoredProfileCount.
    void SelectStoredProfile(int32_t index) override;
    int32_t StoredProfileIndex() const override { return m_currentIndex; }
    bool SupportsDynamicRouting() const override { return false; }
    int32_t DrivingSide() const override { return m_current->DrivingSide(); }

    CContractionHierarchyRouterForProfile& Current() { return *m_current; }
    // The id of the map set of the tile maps used (type 16); 0 otherwise.
    uint32_t MapSetId() const { return m_mapSetId; }
    const std::vector<TRouteTableEntry>& Entries() const { return m_entries; }

private:
    std::vector<TRouteTableEntry> m_entries;
    std::unique_ptr<CContractionHierarchyRouterForProfile> m_current;
    int32_t m_currentIndex = 0;
    int32_t m_routeTableType = 0;
    uint32_t m_mapSetId = 0;
};

} // namespace Router
} // namespace Galdrimon
