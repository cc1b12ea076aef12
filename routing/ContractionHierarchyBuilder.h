// Building contraction hierarchies: per route profile, the routable roads of a map are cut
// into arcs between nodes (junctions, road ends and, with terrain, height extremes), each arc
// gets its distance, gradient class, cost, direction angles, turn-restriction list and
// junction flags, and then 99 percent of the nodes are contracted one by one, with shortcut
// arcs wherever removing a node would lengthen a cheapest path between two of its
// neighbours. The remaining 1 percent form the core. Routers then search upwards in the
// contraction order from both ends and visit few nodes.
//
// The builder keeps everything in memory; the compiler writes it as a route table
// (compiler/ContractionHierarchyTable.h).
//
// Restriction entries: a road object whose road word has bit 0x8 carries its turn
// restrictions in "_R" (read only when the profile obeys one-way rules); each entry is
// (restriction id << 3) | kind. A turn from arc A into arc B is banned when A's list holds
// an entry whose kind has bit 2 clear and low bits other than 2, and B's list one whose low
// bits are not 0, of the same id. Kind 4 marks the arc of a restriction allowing only one
// exit, kind 6 that exit; they are rewritten into bans of every other exit.
#pragma once

#include "base/String.h"
#include "mapdata/ContourMapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
struct TJunctionWay;
class CArc;
class CContractionHierarchyBuilder;

// A node of the graph being contracted.
class CGraphNode
{
public:
    // The node's place in the builder's witness-search records (its place in the node vector
    // when contraction starts).
    uint32_t id = 0;
    uint8_t traffic_light = 0;
    // The code of the degree tile holding the node (tiled builds, SetNodeTiles); else 0.
    uint16_t tile = 0;
    int32_t x = 0;
    int32_t y = 0;
    // Every arc starting or ending here: the standard arcs first, then the shortcuts. After
    // the build only the arcs to nodes later in the contraction order (and, at core nodes, to
    // other core nodes) remain.
    std::vector<CArc*> arcs;
    // The weight while contraction works; -2^31 once contracted; after the build the place
    // in the contraction order (which the table writer replaces by the record's offset).
    int64_t order = 0;
    // The contraction level while contracting; 0 after the build.
    int32_t level = 0;
    // While contracting: the greatest level among the node's neighbours (only contracted
    // nodes have a level above 0).
    int32_t neighbour_level = 0;
    // The number of standard arcs (the leading run of the arc list), and the turn costs
    // between them while contracting (arriving by arc i, leaving by arc j at i x count + j;
    // empty when turns cost nothing here).
    uint32_t standard_count = 0;
    std::vector<uint32_t> turn_costs;
    // While contracting: the arcs not removed, which the searches walk.
    std::vector<struct TLiveArc> live_arcs;
    // While contracting: the shortcuts set aside that start or end here (CArc::aside).
    std::vector<struct TLiveArc> aside_arcs;
};

// What a witness search knows of a node besides its mark and cost (TSearchMark): the standard
// arc at the node by which it was reached (its edge number; 0 at the search's start) and, for
// turn costs, that arc's index in the node's arc list; the restriction list of the arc by which
// it was reached and that of the first arc of its search path, and the edge number of the
// standard arc at the search's start by which that path leaves it; the number of the search for
// which it is a target still open, and the least limit it has there; where turns may be banned,
// the node its path came from (its own id at the start). Each witness search keeps
// one array of these, apart from the nodes, so that the searches touch little memory and
// several can run at once.
struct TSearchState
{
    uint32_t edge = 0;
    uint32_t restriction_list = 0;
    uint32_t first_list = 0;
    uint32_t first_edge = 0;
    uint32_t target_stamp = 0;
    uint32_t arrival = 0;
    uint32_t target_limit = 0;
    uint32_t parent = 0;
};

// What every step of a witness search reads of the node at an arc's other end, in an array of
// its own (8 bytes a node): whether the search has reached the node (mark twice the search's
// number) or settled it (one more), and its tentative cost. The rest (TSearchState) is read
// only where a cost is lowered or a node settled.
struct TSearchMark
{
    uint32_t mark = 0;
    uint32_t cost = 0xFFFFFFFF;
};

// An arc by which a node may be left, as the witness searches read it: the other node's id,
// the cost, the restriction list and the edge numbers (CArc::edge) of the standard arcs at the
// two ends of what it unpacks to, here and at the other node.
struct TSearchArc
{
    uint32_t other = 0;
    uint32_t cost = 0;
    uint32_t restriction_list = 0;
    uint32_t edge_here = 0;
    uint32_t edge_there = 0;
};

// The standard arcs by which the turn costs of a search arc are looked up (TLiveArc's fields
// of the same names); kept beside the search arcs only while turns are charged.
struct TSearchTurn
{
    uint32_t departure_first = 0;
    uint32_t departure_second = 0;
    uint32_t arrival_there = 0;
};

// No standard arc at a node matches a direction.
constexpr uint32_t KNoStandardArc = 0xFFFFFFFF;

// An arc not yet removed, as the searches see it from one of its nodes: what they need of it
// without touching the arc itself.
struct TLiveArc
{
    CArc* arc = nullptr;
    CGraphNode* other = nullptr;
    uint32_t other_id = 0;
    uint32_t cost = 0;
    uint32_t restriction_list = 0;
    // Whether the arc may be left from this node, and from the other one.
    bool leaves_here = true;
    bool leaves_there = true;
    // The first and second standard arcs at this node leaving in the arc's direction, the
    // first arriving in its direction here, and the first standard arc at the other node
    // arriving in the arc's direction there: what the turn costs are looked up by.
    uint32_t arrival_here = KNoStandardArc;
    uint32_t departure_first = KNoStandardArc;
    uint32_t departure_second = KNoStandardArc;
    uint32_t arrival_there = KNoStandardArc;
    // The standard arcs at the two ends of what the arc unpacks to: at this node and at the
    // other one (the arc itself for a standard arc). A route that arrives by one and leaves
    // by the same turns back along the road it came by.
    CArc* edge_here = nullptr;
    CArc* edge_there = nullptr;
};

class CArc
{
public:
    CArc() = default;
    virtual ~CArc() = default;
    CArc(const CArc&) = delete;
    CArc& operator=(const CArc&) = delete;
    virtual bool IsShortCut() const { return false; }

    CGraphNode* start_node = nullptr;
    CGraphNode* end_node = nullptr;
    // The offset of the arc's record from the start of its table, set by the writer.
    uint64_t file_position = 0;
    // Whole metres, at least 1.
    uint32_t distance = 0;
    // 1-based index into the builder's restriction lists; 0 for none.
    uint32_t restriction_list = 0;
    // Route flags with the gradient class in bits 5 to 7; a shortcut holds only one-way bits.
    uint32_t route_flags = 0;
    // Cost units; KImpassable for an arc that cannot be used.
    uint32_t cost = 0;
    // No longer part of the graph that contraction still works on.
    uint8_t removed = 0;
    // Replaced by an arc between the same nodes in the same direction that is no dearer and
    // has the same one-way bits and restriction list: searches never need it.
    uint8_t superseded = 0;
    // While the build finishes: a shortcut that stays unpacks into the arc.
    uint8_t unpacked = 0;
    // Of a one-way shortcut set aside: the road at its start node (edge number) by which the
    // routes it serves arrive there, which its witnesses may not leave by; 0 for none.
    uint32_t aside_arrival = 0;
    // A shortcut set aside (AddShortCut): one that the other arcs would make needless but for
    // the roads by which it leaves or reaches its nodes. It takes part in the contraction of
    // its nodes, but in no witness search and no node's weight, so that the order of
    // contraction and the other shortcuts are those made without it.
    uint8_t aside = 0;
    // Radians anticlockwise from the map's x axis: leaving the start node, arriving at the end.
    float start_angle = 0;
    float end_angle = 0;
    // While contracting, a standard arc's number (from 1) by which the witness searches tell
    // the roads at a node apart; 0 for a shortcut.
    uint32_t edge = 0;
};

// Junction flags of a standard arc, at its start node; the same meaning at its end node is
// the bit above (a self-loop records its flags in the end-node bits).
constexpr uint8_t KJunctionNoChoice = 1;
constexpr uint8_t KJunctionMainRoad = 4;
constexpr uint8_t KJunctionLeftBranch = 16;
constexpr uint8_t KJunctionRightBranch = 64;

// An arc made from a stretch of one road object.
class CStandardArc : public CArc
{
public:
    // The road object's identifier; for arcs stored with their own geometry, 0 until the
    // writer sets the offset of the arc's map object.
    uint64_t object_reference = 0;
    // The stretch of contour 0 of the road, both end points included.
    uint32_t first_point = 0;
    uint32_t point_count = 0;
    uint8_t junction_flags = 0;
    // Whether the arc lies on a small island: fewer than KSmallIslandNodes nodes are reached
    // from its ends over the profile's arcs, travelled either way (RoadJoining.h). A route
    // point whose open road is such an arc may leave over a nearer closed road instead.
    bool small_island = false;
};

// An arc replacing two arcs through a contracted node, in the order of travel.
class CShortCutArc : public CArc
{
public:
    bool IsShortCut() const override { return true; }
    CArc* first_arc = nullptr;
    CArc* second_arc = nullptr;
};

// The line map object of a standard arc: its layer is the builder's route layer and its
// contour a copy of the arc's points from start to end.
class CArcMapObject : public COnCurveMapObject
{
public:
    explicit CArcMapObject(TLayerName layer) : COnCurveMapObject(std::move(layer), KMapObjectLine) {}
    CStandardArc arc;
};

class CContractionHierarchyBuilder;

/*
What a thread contracting one region of the graph on its own keeps apart from the other
regions' threads (Contract): the shortcuts it makes, the stretch of the builder's search arcs
in which its nodes' blocks grow (from next to end), and whether every way through a node and
back is still a witness of the other in the region (the builder's m_mirroredWays).
*/
struct TRegionWork
{
    std::vector<std::unique_ptr<CShortCutArc>> shortcuts;
    size_t next = 0;
    size_t end = 0;
    bool mirrored = true;
};

// The witness search: a Dijkstra search in the graph still being contracted, turn-aware
// (bans and junction costs), with a limit on settled nodes and on cost. Each search owns its
// node records, so searches on different threads do not meet.
class CWitnessSearch
{
public:
    explicit CWitnessSearch(const CContractionHierarchyBuilder& builder) : m_builder(builder) {}
    // Gives the search a record for each of nodeCount nodes (0 frees them).
    void Resize(size_t nodeCount);
    // A node the search is to settle, with the greatest cost at which it serves as a witness.
    struct TTarget
    {
        uint32_t id;
        uint32_t limit;
    };
    /*
    Searches from start until settleLimit nodes are settled or every target is settled, or until
    the cheapest queued cost passes the greatest limit of the targets not settled yet: nothing
    found beyond it could bring a target within its limit or change what is known of a settled
    one. `targets` must not be empty (a node may appear more than once: its greatest limit
    counts). The search never enters `avoid` (may be null): the node being contracted, whose
    arcs are about to leave the graph, can be no part of a witness path.
    */
    void Search(CGraphNode* start, uint32_t settleLimit, const std::vector<TTarget>& targets,
                const CGraphNode* avoid = nullptr);
    // A road (edge number) by which no path may leave the start, where turns may be banned; 0
    // for none. Set by the caller for the searches that follow.
    uint32_t avoid_first_edge = 0;
    uint32_t SettledCount() const { return m_settledCount; }
    /*
    While a region is contracted on its own (Contract): the region of every node by id, and
    the one searched; the search then never steps into another region's nodes. Null for the
    whole graph. work holds what the region's contraction makes.
    */
    const uint8_t* regions = nullptr;
    uint8_t region = 0;
    TRegionWork* work = nullptr;
    // Whether the last search reached (or settled) the node (none before the first search;
    // the node it avoided counts as settled), and the cost it found for it.
    bool Reached(uint32_t id) const { return m_stamp != 0 && (m_marks[id].mark | 1) == 2 * m_stamp + 1; }
    uint32_t Cost(uint32_t id) const { return m_marks[id].cost; }
    TSearchState& State(uint32_t id) { return m_states[id]; }
    const TSearchState& State(uint32_t id) const { return m_states[id]; }
    // Room for the caller's target list, kept so that its memory is reused.
    std::vector<TTarget> targets;
    // Room for a contraction's ways through its node (the arc on, a loop at the node gone
    // round first or null, the cost through the node) and the node's loops, likewise.
    struct TWayThrough
    {
        const TLiveArc* out;
        const TLiveArc* loop;
        uint32_t cost;
    };
    std::vector<TWayThrough> ways;
    std::vector<const TLiveArc*> loops;
    // Room for the arcs by which a contraction's node may be left, likewise.
    std::vector<const TLiveArc*> outs;
    // Room for the standard arcs of a witness, each with the node it is left from.
    std::vector<std::pair<CArc*, const CGraphNode*>> unpacked;
    // Room for the arcs of a witness's path (live arcs, maybe shortcuts), each with the node
    // it is left from, from its end back.
    std::vector<std::pair<CArc*, const CGraphNode*>> steps;

private:
    static constexpr uint32_t KNone = 0xFFFFFFFF;
    // The search's numbers go up to here: twice the number and one more must fit a mark.
    static constexpr uint32_t KLastStamp = 0x7FFFFFFE;
    // Search, for graphs with or without turn costs and restriction lists.
    template <bool Restricted, bool Regional = false>
    void SearchFrom(CGraphNode* start, uint32_t settleLimit, const std::vector<TTarget>& targets,
                    const CGraphNode* avoid);
    // The open set of one search, which keeps its state in locals (the .cpp file).
    class TOpenSet;
    friend class TOpenSet;
    // Doubles the room of the open set's arrays (at least 64); returns the new room.
    size_t GrowQueue(size_t room);
    const CContractionHierarchyBuilder& m_builder;
    std::vector<TSearchMark> m_marks;
    std::vector<TSearchState> m_states;
    uint32_t m_stamp = 0;
    /*
    The open set: ranks, each an entry's cost in the upper 32 bits and its insertion number in
    the lower ones, with the node of each insertion beside it; among equal costs the node
    queued first comes first, and a node queued again at a lower cost leaves its older entry
    behind. The ranks from m_head to m_rankCount are the queue, in ascending order: the least
    is taken from the front, and a new rank is put in place from the back. A node is queued
    at the cost of a node just settled plus one arc, which is nearly always at least what is
    queued already: a new rank seldom moves another, and the queue costs less than a heap.
    Where new ranks have moved more than KMovesPerInsertion others each on average (beyond
    KFreeMoves), the queue becomes a binary heap of the ranks from 0 to m_rankCount for the
    rest of the search, so that no search takes time growing with the square of its queue
    (the order in which nodes come out is the same). On road maps the searches of 500 settled
    nodes queue hundreds of nodes whose new ranks move some dozens of others each: beyond 8 a
    rank on average the heap costs less (32 and 65,536 ran a sixth more of north-bayreuth's
    search instructions; 4 and 128, or 16 and 2,048, 1 to 3 % more than these; a street
    grid's searches take as many either way). The arrays are kept between searches so that
    their memory is reused (they grow by doubling, both to the same size).
    */
    static constexpr size_t KMovesPerInsertion = 8;
    static constexpr size_t KFreeMoves = 512;
    std::vector<uint64_t> m_ranks;
    std::vector<uint32_t> m_inserted;
    uint32_t m_settledCount = 0;
};

class CContractionHierarchyBuilder
{
public:
    /*
    Builds the whole hierarchy of one profile over the databases (the first gives extent,
    projection, point format, layers and driving side; the list must outlive the builder).
    routeTableKind is 11, 14 or 16; formatVersion the map format's major number; useGradients
    asks for gradient classes from the terrain heights. With contract false the graph is left
    as built, nodes and standard arcs only, to be contracted node by node (ContractNode).
    Throws 6 when there are no routable points, and the databases' codes; a negative arc
    distance ends the program (ContractionArcDistance).
    */
    CContractionHierarchyBuilder(int32_t routeTableKind, bool tiled, int32_t tileSize,
                                 const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                                 const TRouteProfile& profile, int32_t formatVersion, bool useGradients,
                                 std::shared_ptr<CString> layerName, bool contract = true);
    ~CContractionHierarchyBuilder();
    CContractionHierarchyBuilder(const CContractionHierarchyBuilder&) = delete;
    CContractionHierarchyBuilder& operator=(const CContractionHierarchyBuilder&) = delete;

    // --- What the table writers read (and fill in: positions and references) ---
    int32_t RouteTableKind() const { return m_routeTableKind; }
    bool Tiled() const { return m_tiled; }
    int32_t TileSize() const { return m_tileSize; }
    int32_t FormatVersion() const { return m_formatVersion; }
    const std::vector<CMapDataBase*>& DataBases() const { return m_databases; }
    // Nodes in contraction order, lowest first.
    const std::vector<std::unique_ptr<CGraphNode>>& Nodes() const { return m_nodes; }
    const std::vector<std::vector<uint32_t>>& RestrictionLists() const { return *m_restrictionLists; }
    const std::vector<std::unique_ptr<CArcMapObject>>& ArcObjects() const { return m_arcObjects; }
    const std::vector<std::unique_ptr<CShortCutArc>>& ShortCuts() const { return m_shortCuts; }
    const TRouteProfile& Profile() const { return m_profile; }
    const TCompiledProfile& CompiledProfile() const { return m_compiledProfile; }
    const std::shared_ptr<CString>& LayerName() const { return m_layerName; }
    bool ObeysOneWay() const { return m_obeysOneWay; }
    // The number of nodes contracted (the rest are the core).
    size_t ContractedCount() const { return m_contractedCount; }
    // The number of those contracted region by region, before the rest (Contract).
    size_t RegionalCount() const { return m_regionalCount; }

    /*
    Gives every node the code of the degree tile of the builder's tile size holding it (its
    position in degrees by the first database's projection). `written` holds the codes of
    the tiles that get a tile map: a node on the west or south edge of a square without one
    (a node on the east or north edge of the data, where the data ends on the grid) takes the
    written square its edge closes, so that the arcs starting at it are stored. Returns the
    number of nodes whose tile is still not written (0 when the tiles cover the data).
    */
    size_t SetNodeTiles(const std::set<uint16_t>& written);

    // Whether a turn from arc `from` into arc `to` is banned by their restriction lists.
    bool TurnBanned(const CArc& from, const CArc& to) const;
    // The same by the two arcs' restriction-list indices.
    bool TurnBanned(uint32_t fromList, uint32_t toList) const;
    // Whether the arc may be left from the node (one-way rules, when the profile obeys them).
    bool CanLeave(const CArc& arc, const CGraphNode& node) const;
    // The turn cost at a node from an arriving arc into a leaving one: 0 while contraction
    // charges no turns (ContractionHierarchyBuilder.cpp says why), at a node of at most two
    // standard arcs, or when the arcs' directions match no standard arcs at the node.
    uint32_t TurnCost(const CGraphNode& node, const CArc& arriving, const CArc& leaving) const;
    // The same for two live arcs of the node.
    uint32_t TurnCost(const CGraphNode& node, const TLiveArc& arriving, const TLiveArc& leaving) const;

    // Contracts the graph as built (what the constructor does unless told not to): all
    // nodes but the core of the last hundredth, in priority order.
    void ContractAll();

    // --- Contraction (ContractionHierarchyContraction.cpp) ---
    // Contracts count nodes in priority order; the node vector ends in contraction order.
    void Contract(size_t count);
    // Works out the weight of every node (on the compile's threads). meanwhile, when given,
    // runs on the calling thread while the threads work out the weights: it may read the
    // graph but must change nothing a simulation reads.
    void CalculateWeights(const std::function<void()>& meanwhile = {});
    // With simulate, stores the node's weight; else contracts it.
    void ContractNode(CGraphNode* node, bool simulate);
    // Takes ownership of a new shortcut unless an existing arc makes it redundant; returns
    // whether it was added. With byEndRoads only arcs that leave and reach their nodes by the
    // same roads as the shortcut are compared with it (one that reaches its end by another
    // road may not serve where the shortcut must). With aside the shortcut is set aside
    // (CArc::aside) and compared only with those set aside, by their end roads.
    bool AddShortCut(std::unique_ptr<CShortCutArc> shortcut, bool byEndRoads = false, bool aside = false);
    // Makes the shortcut replacing a1 and a2 (which share a contracted node) with a cost. The
    // node they share may be given: arcs that both join the same two nodes (a way round that
    // ends where it began) share two.
    std::unique_ptr<CShortCutArc> MakeShortCut(CArc* a1, CArc* a2, uint32_t cost, CGraphNode* shared = nullptr);

private:
    friend class CWitnessSearch;

    // ContractNode with the given search; a simulation only reads the graph, so simulations
    // with searches of their own could run on several threads at once.
    void ContractNode(CWitnessSearch& search, CGraphNode* node, bool simulate);
    // Stores the weight of each node (a simulated contraction) on the compile's threads;
    // meanwhile as for CalculateWeights.
    void SimulateContractions(const std::vector<CGraphNode*>& nodes, const std::function<void()>& meanwhile = {});
    // The witness search of a worker of the pool: the builder's own on worker 0 (which may be
    // the calling thread), else the worker's search kept from an earlier job of the
    // contraction, or one made for it (KeepWorkerSearches makes room for them first).
    CWitnessSearch& SearchOfWorker(size_t worker);
    // Room for the searches of a job's workers, made before the job starts, so that each
    // worker touches only its own.
    void KeepWorkerSearches(size_t workers);
    void CreateNodesAndArcs(const std::vector<struct TRoadObject>& roads, size_t pointCount);
    void RewriteRestrictionsAndSetJunctionFlags();
    void KeepRestrictionsAtTheirJunctions();
    void MarkTrafficLights();
    void FinishOrder();
    void PrepareTurnCosts();
    void MarkTurnRoundNodes();
    // Gives each junction with a banned turn the cheapest ways round that leave it and come
    // back to it, where they are longer than contraction keeps of itself, as loop shortcuts
    // (ContractionHierarchyTurnRoundLoops.cpp).
    void AddTurnRoundLoops();
    // Adds the loop at n along path (standard arcs, n to n) at that cost, with the parts it
    // unpacks to; false where an arc there makes it needless.
    bool AddTurnRoundLoop(CGraphNode* n, const std::vector<CArc*>& path, uint32_t cost);
    // Sets small_island on the standard arcs of every group of nodes joined by standard arcs
    // that has fewer than KSmallIslandNodes nodes (node ids and standard arcs as
    // PrepareTurnCosts leaves them).
    void MarkSmallIslands();
    void FreeTurnCosts();
    uint32_t JunctionTurnCost(const CGraphNode& node, size_t in, size_t out) const;
    // The same with the node's ways as JunctionWays gives them.
    uint32_t JunctionTurnCost(const CGraphNode& node, const std::vector<TJunctionWay>& ways, size_t in,
                              size_t out) const;
    // The standard arcs of a node as the ways of its junction, for the turn costs.
    std::vector<TJunctionWay> JunctionWays(const CGraphNode& node) const;
    // The search's view of an arc from one of its nodes.
    TLiveArc LiveArc(CArc* arc, CGraphNode* node) const;
    // Adds an arc to a node's live arcs (and, when it may leave the node, to its search arcs;
    // with work, a block that grows moves into the region's stretch).
    void AddLiveArc(CGraphNode* node, CArc* arc, TRegionWork* work = nullptr);
    // AddShortCut, the shortcut kept in work's list where given (a region's contraction).
    bool AddShortCut(std::unique_ptr<CShortCutArc> shortcut, bool byEndRoads, bool aside, TRegionWork* work);
    /*
    Contracts the nodes of each region whose arcs all stay in it, each region on its own on the
    compile's threads, while their weights are low, and appends them to order, region by
    region; the regions' shortcuts follow in m_shortCuts. Does nothing where the graph is too
    small, where turns are charged or banned, or where an arc may be travelled one way only.
    rank and byRank as in Contract; at most count nodes.
    */
    void ContractRegions(std::vector<CGraphNode*>& order, const std::vector<uint32_t>& rank,
                         const std::vector<CGraphNode*>& byRank, size_t count);
    // Takes an arc off a node's live and search arcs, where it is one.
    void RemoveLiveArc(CGraphNode* node, CArc* arc);
    // Marks an arc removed and takes it off the live lists of its nodes.
    void RemoveArc(CArc* arc);
    // Marks a shortcut set aside removed and takes it off the lists of its nodes.
    void RemoveAsideArc(CArc* arc);
    // The standard arc at node of what arc unpacks to (arc itself when it is standard).
    static CArc* StandardArcAt(CArc* arc, const CGraphNode* node);
    // The same of the end by which travel arrives at node: of a loop there, the end by which
    // it comes back (StandardArcAt gives the one by which it leaves).
    static CArc* LoopArrivalAt(CArc* arc, const CGraphNode* node);
    // Appends the standard arcs arc unpacks to, travelled from node from, each with the node it
    // is left from; false where it goes round a loop (or from is not one of its ends).
    static bool UnpackInto(CArc* arc, const CGraphNode* from, std::vector<std::pair<CArc*, const CGraphNode*>>& out);
    uint32_t AddRestrictionList(std::vector<uint32_t> list);

    int32_t m_routeTableKind;
    bool m_tiled;
    int32_t m_tileSize;
    std::vector<CMapDataBase*> m_databases;
    const Router::MFilter& m_filter;
    double m_directionDistance = 100.0;
    std::vector<std::unique_ptr<CGraphNode>> m_nodes;
    std::shared_ptr<std::vector<std::vector<uint32_t>>> m_restrictionLists;
    uint32_t m_highestRestrictionId = 0;
    std::shared_ptr<CString> m_layerName;
    std::vector<std::unique_ptr<CArcMapObject>> m_arcObjects;
    std::vector<std::unique_ptr<CShortCutArc>> m_shortCuts;
    TRouteProfile m_profile;
    TCompiledProfile m_compiledProfile;
    std::unique_ptr<CWitnessSearch> m_witnessSearch;
    // The searches of the pool's workers but the first, kept from one of Contract's jobs on the
    // pool to the next (the regions, then the weights of the nodes they leave), so that the
    // second reuses the records rather than writing fresh ones (40 bytes a node and worker);
    // freed before the contraction goes on on one thread.
    std::vector<std::unique_ptr<CWitnessSearch>> m_workerSearches;
    std::vector<CGraphNode*> m_nodesById;
    /*
    While contracting, the arcs by which each node may be left, as the witness searches walk
    them: a block of m_searchArcs per node id, in the order of the node's live arcs, with room
    to grow. A block that outgrows its room moves to the end of the array with twice the room;
    a removed arc closes up its block. m_searchTurns runs beside m_searchArcs while turns are
    charged, else it is empty.
    */
    struct TSearchBlock
    {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t room = 0;
    };
    std::vector<TSearchArc> m_searchArcs;
    std::vector<TSearchTurn> m_searchTurns;
    std::vector<TSearchBlock> m_searchBlocks;
    /*
    While contracting, where turns may be banned, by node id: whether the node lies within two
    standard arcs of a junction where a turn between two standard arcs is banned (as built). A
    route barred from such a turn drives on and turns round, round a small ring of roads,
    mostly within a road or two of the junction: contraction keeps the ways such rings need
    there (ContractNode). Empty where no turn is banned.
    */
    std::vector<uint8_t> m_turnRoundNodes;
    // While contracting: no turn costs, bans or arcs that may be travelled one way only, so
    // that every way through a node and the way back cost alike and a witness reversed is
    // one (ContractNode). The first such arc added ends it (AddLiveArc).
    bool m_mirroredWays = false;
    int32_t m_formatVersion;
    bool m_obeysOneWay;
    size_t m_contractedCount = 0;
    size_t m_regionalCount = 0;
};

// The distance of an arc of that length in metres: rounded half away from zero, at least 1.
// A negative or undefined length logs "illegal arc distance: %d" at error level, which ends
// the program (46).
uint32_t ContractionArcDistance(double metres);

// The route-layer name of profile i: "_route", then "_route1", "_route2" ...
CString ContractionHierarchyLayerName(size_t profileIndex);

/*
One builder per profile, in profile order, over the databases (the map being written).
tileMapCount above 0 marks a tiled build. Throws what the builders throw.
*/
std::vector<std::unique_ptr<CContractionHierarchyBuilder>>
BuildContractionHierarchies(int32_t routeTableKind, int32_t tileSize, size_t tileMapCount,
                            const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                            const std::vector<TRouteProfile>& profiles, int32_t formatVersion, bool useGradients);

/*
The same, appended to `builders`; graphBuilt, when given, is called with each builder once its
graph is built and before it is contracted: it may start work that reads the arc objects'
geometry and attributes, which the contraction leaves alone. The caller owns the builders
made before a failure, so that such work can be waited for before they go. Throws what the
builders and graphBuilt throw.
*/
void BuildContractionHierarchies(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                                 int32_t routeTableKind, int32_t tileSize, size_t tileMapCount,
                                 const std::vector<CMapDataBase*>& databases, const Router::MFilter& filter,
                                 const std::vector<TRouteProfile>& profiles, int32_t formatVersion, bool useGradients,
                                 const std::function<void(CContractionHierarchyBuilder&)>& graphBuilt);

} // namespace Galdrimon
