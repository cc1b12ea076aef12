// Building a turn-expanded contraction hierarchy for one route profile.
//
// A node of the graph is one direction of travel along one road-graph arc (a directed road
// piece); an arc is an allowed movement from one piece onto the next. The weight of an arc is
// the cost of the turn plus the cost of the whole piece entered, so turn rules and one-way
// rules are part of the graph and a plain search over it respects them.
//
// The builder borrows the graph of a turn-expanded router, copies costs, times and lengths
// out of it, makes one road map object per road-graph arc to carry the piece's geometry,
// contracts the graph (ranks and shortcuts) and, when asked, makes hub labels over it.
#pragma once

#include "base/MemoryArena.h"
#include "base/String.h"
#include "mapdata/ContourMapObject.h"
#include "routing/HubLabels.h"
#include "routing/RouteProfile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CTurnExpandedRouter;
class CRoadNode;
class CTECHRoadMapObject;
struct TTECHArc;
namespace ContractionHierarchy
{
struct THierarchy;
}

// One direction of travel along one road-graph arc.
struct TTECHNode
{
    static constexpr uint8_t KRestricted = 1;
    static constexpr uint8_t KReverse = 2;
    static constexpr uint8_t KExcluded = 4;
    // The last of the out arcs (of a node of the hierarchy) is the node's loop.
    static constexpr uint8_t KLoop = 8;

    std::vector<TTECHArc*> out_arcs;
    std::vector<TTECHArc*> in_arcs;
    // The index given to the contraction, then the rank it found (0xFFFFFFFF for a node kept
    // out of it); later the writer's table position.
    uint64_t key = 0;
    CTECHRoadMapObject* road_object = nullptr;
    // Cost units of travelling the whole piece.
    uint32_t cost = 0;
    // Seconds.
    int32_t time = 0;
    // Metres.
    int32_t length = 0;
    // The tile of the piece (tiled tables only).
    uint32_t tile_code = 0;
    // Position in the node list, set when hub labels are made.
    uint32_t index = 0;
    uint8_t flags = 0;
};

// A turn from one node onto the next, or a shortcut standing for two arcs in a row.
struct TTECHArc
{
    static constexpr uint8_t KShortcut = 1;
    static constexpr uint8_t KExcluded = 2;

    // A turn: its cost and time plus those of the node entered, and that node's length.
    // Appends itself to the lists of both nodes.
    TTECHArc(TTECHNode* from, TTECHNode* to, uint32_t turnCost, int32_t turnTime);
    // A shortcut for first followed by second: the sums of both. Not yet in its nodes' lists:
    // the builder appends all shortcuts at once when the contraction has made them.
    TTECHArc(TTECHArc* first, TTECHArc* second);

    TTECHNode* from = nullptr;
    TTECHNode* to = nullptr;
    uint64_t position = 0;
    uint32_t cost = 0;
    int32_t time = 0;
    int32_t length = 0;
    uint8_t flags = 0;
    TTECHArc* first = nullptr;
    TTECHArc* second = nullptr;
};

// The geometry of one road-graph arc, in the profile's route layer, with the nodes of its
// two directions.
class CTECHRoadMapObject : public COnCurveMapObject
{
public:
    /*
    The road object of the router's node (the first of a pair): its points are those of the
    source object from the node's first to its last position. The integer attribute is the
    road type's flags with data version 3, else the source object's, with "_g" holding a
    gradient class other than 0. Throws 10 for a source object of other than one contour or a
    point range it lacks.
    */
    CTECHRoadMapObject(TLayerName layer, CTurnExpandedRouter& router, const CRoadNode& node, int32_t dataVersion);

    TTECHNode* forward_node = nullptr;
    TTECHNode* backward_node = nullptr;
};

class CTECHBuilder
{
public:
    /*
    The whole graph of one profile over the databases (the first is the map just written and
    decides driving side and gradients), contracted, with hub labels when asked for. tileSize
    0 makes an untiled table. The layer is "_route" for profile index 0, else "_route<index>".
    Throws 10 for a corrupt road object and the codes of the road graph and the databases (6
    when there are no roads), and the system error of a thread that cannot start. threads is
    the number of threads for the hub labels; 0 asks the processor.
    */
    CTECHBuilder(int32_t tileSize, const std::vector<CMapDataBase*>& databases, const std::vector<CString>& routeLayers,
                 const TRouteProfile& profile, size_t profileIndex, int32_t formatVersion, bool hubLabels,
                 size_t threads = 0);
    // An empty graph for hand-made nodes and arcs (NewNode, NewArc), then Finish.
    explicit CTECHBuilder(bool hubLabels);
    virtual ~CTECHBuilder();
    CTECHBuilder(const CTECHBuilder&) = delete;
    CTECHBuilder& operator=(const CTECHBuilder&) = delete;

    // --- Hand-made graphs ---
    TTECHNode* NewNode(uint32_t cost, int32_t time, int32_t length, uint8_t flags = 0);
    TTECHArc* NewArc(TTECHNode* from, TTECHNode* to, uint32_t turnCost, int32_t turnTime);
    // Excludes restricted nodes and contracts, then makes the hub labels (over a copy of the
    // graph in which the restricted nodes take part).
    void Finish();

    // --- Steps of the build ---
    // Partitions, numbers and contracts; returns the number of nodes contracted, which come
    // first in the node list, sorted by rank ascending.
    size_t Contract();
    // Cuts the arc lists of the first n nodes to arcs towards higher ranks (a node's loop, its
    // cheapest way back to itself where the hierarchy needs one, among its out arcs only), and
    // reverses the order of those nodes and of the arc list.
    void PruneAndReverse(size_t n);
    // The arcs-then-shortcuts index of an arc of the hierarchy, making its shortcut (and
    // those it is built on) the first time it is asked for.
    uint32_t ArcFromHierarchy(const ContractionHierarchy::THierarchy& hierarchy, std::vector<uint32_t>& upMemo,
                              std::vector<uint32_t>& downMemo, uint32_t arc, bool up);
    // A new shortcut for first followed by second; returns its index in the shortcut list.
    size_t AddShortcut(TTECHArc* first, TTECHArc* second);
    // Appends every shortcut to the out list of its first node and the in list of its last,
    // in the order they were made, each list grown once.
    void LinkShortcuts();
    // The middle of the bounds of a road object's piece; false where it has no points.
    static bool PieceMiddle(const CTECHRoadMapObject* object, TPoint& middle);
    // Both phases of hub labels over all nodes.
    void CreateHubLabels();

    // --- What the writer and the tests read ---
    const std::vector<std::unique_ptr<CTECHRoadMapObject>>& RoadObjects() const { return m_roadObjects; }
    std::vector<std::unique_ptr<CTECHRoadMapObject>>& RoadObjects() { return m_roadObjects; }
    const std::vector<TTECHNode*>& Nodes() const { return m_nodes; }
    const std::vector<TTECHArc*>& Arcs() const { return m_arcs; }
    const std::vector<TTECHArc*>& Shortcuts() const { return m_shortcuts; }
    const std::vector<std::pair<THubLabel, THubLabel>>& Labels() const { return m_hubLabels; }
    std::vector<uint64_t>& LabelPositions() { return m_labelPositions; }
    std::map<uint32_t, std::pair<uint64_t, uint64_t>>& TablePositions() { return m_tablePositions; }
    const std::vector<CMapDataBase*>& DataBases() const { return m_databases; }
    const TRouteProfile& Profile() const { return m_profile; }
    const std::shared_ptr<CString>& LayerName() const { return m_layerName; }
    int32_t FormatVersion() const { return m_formatVersion; }
    bool HubLabels() const { return m_hubLabelsWanted; }
    // The number of nodes that took part in the contraction.
    size_t ContractedCount() const { return m_contractedCount; }
    // Seconds taken by each phase of the build so far: "graph", "contraction", then with hub
    // labels "label contraction" (where restricted nodes call for a hierarchy of the labels'
    // own), "labels" and "pruning".
    const std::vector<std::pair<std::string, double>>& PhaseSeconds() const { return m_phaseSeconds; }

    // The threads hub labels are made on; 0 (the default) asks the processor.
    void SetThreadCount(size_t count) { m_threadCount = count; }
    // The contiguous node ranges of the workers of n nodes on that many threads: one per
    // thread, the last taking the rest, or one for all when a thread would get fewer than 1000.
    static std::vector<std::pair<size_t, size_t>> WorkerRanges(size_t n, size_t threads);

protected:
    // Starts a worker of the hub labels; a test may make it fail.
    virtual std::thread StartThread(std::function<void()> work);

private:
    // Runs one worker per range, and a progress reporter; joins every thread started before
    // passing on a failure to start one.
    void RunWorkers(const char* text, const std::vector<std::pair<size_t, size_t>>& ranges,
                    const std::function<void(size_t, size_t, std::atomic<uint64_t>&)>& work);
    void FreeNodes() noexcept;
    // The labels of every node (by position in the node list, which each node's index holds;
    // hubs likewise) over a hierarchy of a copy of the graph in which the restricted nodes
    // take part.
    std::vector<std::pair<THubLabel, THubLabel>> LabelsWithRestrictedNodes();

    std::vector<std::unique_ptr<CTECHRoadMapObject>> m_roadObjects;
    std::vector<TTECHNode*> m_nodes;
    std::vector<TTECHArc*> m_arcs;
    std::vector<TTECHArc*> m_shortcuts;
    std::vector<std::pair<THubLabel, THubLabel>> m_hubLabels;
    std::vector<uint64_t> m_labelPositions;
    std::vector<CMapDataBase*> m_databases;
    CMapDataBase* m_mainDataBase = nullptr;
    TRouteProfile m_profile;
    std::shared_ptr<CString> m_layerName;
    int32_t m_formatVersion = 7;
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> m_tablePositions;
    // Nodes, turns and shortcuts, in blocks of the heap: the shortcuts come after the
    // contraction, whose freed memory they take again. In blocks of their own taken from the
    // system, the 100 x 100 street grid's -route=tech run took 6 to 8 MB more memory and its
    // peak was as much higher.
    CMemoryArena m_arena{size_t(1) << 20};
    bool m_hubLabelsWanted = false;
    size_t m_contractedCount = 0;
    size_t m_threadCount = 0;
    std::vector<std::pair<std::string, double>> m_phaseSeconds;
};

// The builders of one compiler run, one per profile in profile order.
struct CTECHBuilderList
{
    std::vector<std::unique_ptr<CTECHBuilder>> builders;
    bool hub_labels = false;
};

// The route-layer name of profile i: "_route", then "_route1", "_route2" ...
CString TECHLayerName(size_t profileIndex);

// Builds every profile's graph (hub labels on that many threads, 0 asking the processor); a
// failure frees what was built and passes on.
std::unique_ptr<CTECHBuilderList> BuildTECHGraphs(int32_t tileSize, const std::vector<CMapDataBase*>& databases,
                                                  const std::vector<CString>& routeLayers,
                                                  const std::vector<TRouteProfile>& profiles, int32_t formatVersion,
                                                  bool hubLabels, size_t threads = 0);

// Logs a line of the contraction library at information level.
void LogRoutingKitMessage(const std::string& message);

} // namespace Galdrimon
