// The turn-expanded contraction hierarchy builder: the graph made from small hand-made
// networks, contraction of hand-made graphs, hub labels, and upward searches and label merges
// on the Monaco and Ostankino extracts checked against a plain Dijkstra search.
#include "ContourText.h"
#include "SkelborMonaco.h"
#include "SmallRoadNetwork.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/CompiledProfile.h"
#include "routing/ContractionHierarchy/ContractionHierarchy.h"
#include "routing/HubLabels.h"
#include "routing/RouteProfile.h"
#include "routing/TECHBuilder.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <functional>
#include <queue>
#include <random>
#include <system_error>

using namespace Galdrimon;

namespace
{

using Galdrimon::Test::KResidential;
using Galdrimon::Test::Restriction;
constexpr uint32_t KNone = 0xFFFFFFFF;

// Small networks in a database of whole metres near (0, 0).
class TECHGraph : public Galdrimon::Test::CSmallRoadNetwork<>
{
protected:
    std::unique_ptr<CTECHBuilder> Build(bool hubLabels, const TRouteProfile& profile = TRouteProfile(),
                                        size_t profileIndex = 0)
    {
        return std::make_unique<CTECHBuilder>(0, std::vector<CMapDataBase*>{&m_db}, std::vector<CString>{}, profile,
                                              profileIndex, 7, hubLabels);
    }
    // The node whose piece runs from one point to another.
    static const TTECHNode* NodeBetween(const CTECHBuilder& builder, TPoint from, TPoint to)
    {
        for (const TTECHNode* node : builder.Nodes())
        {
            const TContour line = node->road_object->ContourAt(0);
            TPoint first = line.XY(0), last = line.XY(line.PointCount() - 1);
            if (node->flags & TTECHNode::KReverse)
                std::swap(first, last);
            if (first == from && last == to)
                return node;
        }
        return nullptr;
    }
    static const TTECHArc* ArcBetween(const CTECHBuilder& builder, const TTECHNode* from, const TTECHNode* to)
    {
        for (const TTECHArc* arc : builder.Arcs())
            if (arc->from == from && arc->to == to)
                return arc;
        return nullptr;
    }
};

TEST_F(TECHGraph, OneWayAndImpassableRoads)
{
    // A one-way road east, and one west (against its point order); a footway cars cannot use.
    AddRoad("0,0 100,0", KResidential | 0x10);
    AddRoad("200,0 100,0", KResidential | 0x20);
    AddRoad("100,0 100,100");
    AddRoad("100,100 200,200", 0, CString(), "path/foot");
    auto builder = Build(false);
    ASSERT_EQ(builder->RoadObjects().size(), 3u);
    ASSERT_EQ(builder->Nodes().size(), 4u);
    const TTECHNode* east = NodeBetween(*builder, TPoint(0, 0), TPoint(100, 0));
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(east->road_object->forward_node, east);
    EXPECT_EQ(east->road_object->backward_node, nullptr);
    EXPECT_EQ(NodeBetween(*builder, TPoint(100, 0), TPoint(0, 0)), nullptr);
    const TTECHNode* west = NodeBetween(*builder, TPoint(100, 0), TPoint(200, 0));
    ASSERT_NE(west, nullptr);
    EXPECT_TRUE(west->flags & TTECHNode::KReverse);
    EXPECT_EQ(west->road_object->forward_node, nullptr);
    EXPECT_EQ(west->road_object->backward_node, west);
    // The arc costs the turn plus the whole piece entered.
    const TTECHNode* north = NodeBetween(*builder, TPoint(100, 0), TPoint(100, 100));
    const TTECHArc* arc = ArcBetween(*builder, east, north);
    ASSERT_NE(arc, nullptr);
    EXPECT_GE(arc->cost, north->cost);
    EXPECT_EQ(arc->length, north->length);
    EXPECT_NEAR(north->length, 100, 1);
    EXPECT_EQ(builder->LayerName()->ToUtf8(), "_route");
    EXPECT_EQ(east->road_object->LayerName()->ToUtf8(), "_route");
}


TEST_F(TECHGraph, PrivateRoadsAndForbiddenTurns)
{
    // A road closed to cars between two open ones; a turn from the west road north is banned.
    constexpr uint32_t KClosedToCars = 0x80000;
    AddRoad("-100,0 0,0", KResidential | 0x8, Restriction(7 << 3 | 0));
    AddRoad("0,0 0,100", KResidential | 0x8, Restriction(7 << 3 | 2));
    AddRoad("0,0 100,0", KResidential | KClosedToCars);
    AddRoad("100,0 200,0");
    for (bool labels : {false, true})
    {
        SCOPED_TRACE(labels);
        auto builder = Build(labels);
        const TTECHNode* west = NodeBetween(*builder, TPoint(-100, 0), TPoint(0, 0));
        const TTECHNode* north = NodeBetween(*builder, TPoint(0, 0), TPoint(0, 100));
        const TTECHNode* closed = NodeBetween(*builder, TPoint(0, 0), TPoint(100, 0));
        const TTECHNode* east = NodeBetween(*builder, TPoint(100, 0), TPoint(200, 0));
        ASSERT_TRUE(west && north && closed && east);
        EXPECT_EQ(ArcBetween(*builder, west, north), nullptr);
        const TTECHArc* into = ArcBetween(*builder, west, closed);
        const TTECHArc* out = ArcBetween(*builder, closed, east);
        ASSERT_TRUE(into && out);
        EXPECT_TRUE(closed->flags & TTECHNode::KRestricted);
        EXPECT_NE(closed->cost, KNone);
        // Excluded nodes stay out of the contraction with every arc, also with hub labels
        // (which are made over a hierarchy of their own); the rest are ranked.
        EXPECT_TRUE(closed->flags & TTECHNode::KExcluded);
        EXPECT_TRUE(into->flags & TTECHArc::KExcluded);
        EXPECT_TRUE(out->flags & TTECHArc::KExcluded);
        EXPECT_FALSE(west->flags & (TTECHNode::KRestricted | TTECHNode::KExcluded));
        EXPECT_EQ(closed->key, KNone);
        EXPECT_NE(west->key, KNone);
        EXPECT_EQ(builder->ContractedCount(), builder->Nodes().size() - 2);
        EXPECT_NE(std::find(closed->in_arcs.begin(), closed->in_arcs.end(), into), closed->in_arcs.end());
        EXPECT_NE(std::find(closed->out_arcs.begin(), closed->out_arcs.end(), out), closed->out_arcs.end());
        // The road word of the source without labels, the route flags (car access bit) with them.
        EXPECT_EQ(closed->road_object->IntegerAttribute(), labels ? closed->road_object->IntegerAttribute() | 0x800000
                                                                  : KResidential | KClosedToCars);
    }
}

TEST_F(TECHGraph, LayerOfEachProfile)
{
    AddRoad("0,0 100,0");
    const std::vector<TRouteProfile> profiles(4, TRouteProfile(TRouteProfile::KCar));
    std::unique_ptr<CTECHBuilderList> list =
        BuildTECHGraphs(0, {&m_db}, {}, profiles, 7, false);
    ASSERT_EQ(list->builders.size(), 4u);
    for (size_t i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        const std::string name = i == 0 ? "_route" : "_route" + std::to_string(i);
        EXPECT_EQ(list->builders[i]->LayerName()->ToUtf8(), name);
        ASSERT_EQ(list->builders[i]->RoadObjects().size(), 1u);
        EXPECT_EQ(list->builders[i]->RoadObjects()[0]->LayerName()->ToUtf8(), name);
        EXPECT_EQ(list->builders[i]->RoadObjects()[0]->StringAttributes().Attribute("_g").IsEmpty(), true);
    }
}

// A database whose objects, loaded by identifier, differ from those its searches give: two
// contours, or a single point.
class CChangingDataBase : public CMemoryMapDataBase
{
public:
    std::unique_ptr<CMapObject> LoadObject(uint64_t id) override
    {
        std::unique_ptr<CMapObject> object = CMemoryMapDataBase::LoadObject(id);
        if (!object || m_change == 0)
            return object;
        auto changed = std::make_unique<COnCurveMapObject>(object->LayerName(), KMapObjectLine);
        if (m_change == 1)
        {
            changed->AppendContour(object->ContourAt(0));
            changed->AppendContour(object->ContourAt(0));
        }
        else
            changed->AppendContour().AppendPoint(object->ContourAt(0).PointAt(0));
        return changed;
    }
    int m_change = 0;
};

TEST_F(TECHGraph, TileCodesOfAPair)
{
    AddRoad("0,0 100,0");
    AddRoad("100,0 100,100");
    for (int32_t size : {1, 16})
    {
        auto builder = std::make_unique<CTECHBuilder>(size, std::vector<CMapDataBase*>{&m_db}, std::vector<CString>{},
                                                      TRouteProfile(), 0, 7, false);
        for (const auto& object : builder->RoadObjects())
        {
            ASSERT_TRUE(object->forward_node && object->backward_node);
            EXPECT_EQ(object->forward_node->tile_code, object->backward_node->tile_code);
        }
    }
}

TEST_F(TECHGraph, BadInput)
{
    // A loaded road of other than one contour, or lacking the points of its piece: corrupt.
    {
        CChangingDataBase db;
        db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        uint64_t id = 0;
        db.InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline("0,0 100,0"), CString(),
                        KResidential, id, false);
        for (int change : {1, 2})
        {
            SCOPED_TRACE(change);
            db.m_change = change;
            EXPECT_EQ(Galdrimon::Test::ThrownCode([&] {
                          BuildTECHGraphs(0, {&db}, {}, std::vector<TRouteProfile>(2), 7, true);
                      }),
                      uint32_t(KErrorCorrupt));
        }
    }
    // No roads at all; no database.
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { Build(false); }), uint32_t(KErrorNotFound));
    EXPECT_NE(Galdrimon::Test::ThrownCode([&] {
                  CTECHBuilder(0, {}, {}, TRouteProfile(), 0, 7, false);
              }),
              0u);
}


// --- Searches over a finished builder ---

// Cheapest costs from a node to every node over the turn arcs (no shortcuts), skipping
// excluded arcs when asked; KNone where unreachable.
std::vector<uint64_t> DijkstraFrom(const CTECHBuilder& builder, const TTECHNode* start, bool skipExcluded)
{
    std::unordered_map<const TTECHNode*, size_t> index;
    for (size_t i = 0; i < builder.Nodes().size(); i++)
        index[builder.Nodes()[i]] = i;
    std::vector<std::vector<std::pair<size_t, uint32_t>>> out(builder.Nodes().size());
    for (const TTECHArc* arc : builder.Arcs())
        if (!(skipExcluded && (arc->flags & TTECHArc::KExcluded)))
            out[index[arc->from]].emplace_back(index[arc->to], arc->cost);
    std::vector<uint64_t> cost(out.size(), KNone);
    using TItem = std::pair<uint64_t, size_t>;
    std::priority_queue<TItem, std::vector<TItem>, std::greater<>> queue;
    cost[index[start]] = 0;
    queue.push({0, index[start]});
    while (!queue.empty())
    {
        const auto [c, u] = queue.top();
        queue.pop();
        if (c != cost[u])
            continue;
        for (const auto& [v, w] : out[u])
            if (c + w < cost[v])
            {
                cost[v] = c + w;
                queue.push({c + w, v});
            }
    }
    return cost;
}

// Every node an upward search reaches over out arcs (forward) or in arcs, with its cost;
// excluded nodes are not entered.
std::unordered_map<const TTECHNode*, uint64_t> UpwardSearch(const TTECHNode* start, bool forward)
{
    std::unordered_map<const TTECHNode*, uint64_t> cost{{start, 0}};
    using TItem = std::pair<uint64_t, const TTECHNode*>;
    std::priority_queue<TItem, std::vector<TItem>, std::greater<>> queue;
    queue.push({0, start});
    while (!queue.empty())
    {
        const auto [c, u] = queue.top();
        queue.pop();
        if (c != cost[u])
            continue;
        for (const TTECHArc* arc : forward ? u->out_arcs : u->in_arcs)
        {
            const TTECHNode* v = forward ? arc->to : arc->from;
            if (v->flags & TTECHNode::KExcluded)
                continue;
            EXPECT_GE(v->key, u->key);
            auto found = cost.find(v);
            if (found == cost.end() || c + arc->cost < found->second)
            {
                cost[v] = c + arc->cost;
                queue.push({c + arc->cost, v});
            }
        }
    }
    return cost;
}

uint64_t UpwardCost(const TTECHNode* from, const TTECHNode* to)
{
    const auto forward = UpwardSearch(from, true);
    const auto backward = UpwardSearch(to, false);
    uint64_t best = KNone;
    for (const auto& [node, c] : forward)
        if (auto found = backward.find(node); found != backward.end())
            best = std::min(best, c + found->second);
    return best;
}

// Checks for pairs of nodes (sources x targets drawn at random) that the upward searches and
// the label merge give the plain search's cost, and that every shortcut is its two halves.
void CheckHierarchy(const CTECHBuilder& builder, size_t sources, size_t targets, uint32_t seed)
{
    const std::vector<TTECHNode*>& nodes = builder.Nodes();
    ASSERT_FALSE(nodes.empty());
    const bool labels = builder.HubLabels();
    // Ranked nodes first, highest rank first, each with arcs towards higher ranks only.
    for (size_t i = 0; i < builder.ContractedCount(); i++)
    {
        if (i > 0)
        {
            EXPECT_GT(nodes[i - 1]->key, nodes[i]->key);
        }
        for (const TTECHArc* arc : nodes[i]->out_arcs)
            EXPECT_GE(arc->to->key, nodes[i]->key);
        for (const TTECHArc* arc : nodes[i]->in_arcs)
            EXPECT_GE(arc->from->key, nodes[i]->key);
    }
    for (const TTECHArc* shortcut : builder.Shortcuts())
    {
        ASSERT_TRUE(shortcut->flags & TTECHArc::KShortcut);
        EXPECT_EQ(shortcut->first->to, shortcut->second->from);
        EXPECT_EQ(shortcut->from, shortcut->first->from);
        EXPECT_EQ(shortcut->to, shortcut->second->to);
        EXPECT_EQ(uint64_t(shortcut->cost), uint64_t(shortcut->first->cost) + shortcut->second->cost);
        EXPECT_EQ(shortcut->time, shortcut->first->time + shortcut->second->time);
        EXPECT_EQ(shortcut->length, shortcut->first->length + shortcut->second->length);
    }
    std::mt19937 random(seed);
    const size_t ranked = builder.ContractedCount();
    std::uniform_int_distribution<size_t> pick(0, ranked - 1);
    for (size_t s = 0; s < sources; s++)
    {
        const size_t from = pick(random);
        // Routes keep to the open nodes; labels count the restricted ones too.
        const std::vector<uint64_t> cost = DijkstraFrom(builder, nodes[from], true);
        const std::vector<uint64_t> open = labels ? DijkstraFrom(builder, nodes[from], false) : cost;
        for (size_t t = 0; t < targets; t++)
        {
            const size_t to = pick(random);
            SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
            EXPECT_EQ(UpwardCost(nodes[from], nodes[to]), cost[to]);
            if (labels)
            {
                const THubLabelEntry merged =
                    MergeHubLabels(builder.Labels()[from].first, builder.Labels()[to].second);
                EXPECT_EQ(merged.cost, uint32_t(std::min<uint64_t>(open[to], KNone)));
                EXPECT_EQ(HubLabelCost(builder.Labels()[from].first, builder.Labels()[to].second), merged.cost);
            }
        }
    }
}

std::string CapturedLog(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A builder whose threads fail to start from the given one on.
class CTestBuilder : public CTECHBuilder
{
public:
    using CTECHBuilder::CTECHBuilder;
    std::thread StartThread(std::function<void()> work) override
    {
        if (++m_started >= m_failFrom)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return CTECHBuilder::StartThread(std::move(work));
    }
    size_t m_failFrom = SIZE_MAX;
    size_t m_started = 0;
};

// A random graph: nodes of cost 0 to 9 (time the cost, length twice it), each with three
// arcs of turn cost 0 to nodes near it, so that costs, times and lengths of every path are
// proportional.
void RandomGraph(CTECHBuilder& builder, size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<TTECHNode*> nodes;
    for (size_t i = 0; i < n; i++)
    {
        const uint32_t cost = random() % 10;
        nodes.push_back(builder.NewNode(cost, int32_t(cost), int32_t(2 * cost)));
    }
    for (size_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++)
            builder.NewArc(nodes[i], nodes[(i + 1 + random() % 40) % n], 0, 0);
}

TEST(TECHContraction, ExcludedIslandAndLogLines)
{
    // Six nodes and ten arcs; nodes 4 and 5 are restricted.
    const std::vector<std::pair<int, int>> arcs{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 0},
                                                {2, 1}, {0, 4}, {4, 5}, {5, 4}, {5, 2}};
    for (bool labels : {false, true})
    {
        SCOPED_TRACE(labels);
        CTECHBuilder builder(labels);
        std::vector<TTECHNode*> nodes;
        for (int i = 0; i < 6; i++)
            nodes.push_back(builder.NewNode(10 + i, 1, 5, i >= 4 ? TTECHNode::KRestricted : 0));
        for (const auto& [a, b] : arcs)
            builder.NewArc(nodes[a], nodes[b], 3, 1);
        const std::string log = CapturedLog([&] { builder.Finish(); });
        // The hub labels' hierarchy holds every node, the stored one the open nodes only.
        EXPECT_EQ(log.find("contracting 10 arcs out of 10 and 6 nodes out of 6") != std::string::npos, labels)
            << log;
        EXPECT_NE(log.find("contracting 6 arcs out of 10 and 4 nodes out of 6"), std::string::npos) << log;
        for (int i : {4, 5})
        {
            EXPECT_EQ(nodes[i]->key, KNone);
            EXPECT_EQ(nodes[i]->out_arcs.size(), i == 4 ? 1u : 2u);
            EXPECT_EQ(nodes[i]->in_arcs.size(), i == 4 ? 2u : 1u);
        }
        // The ranked nodes keep their arcs to and from the island.
        EXPECT_EQ(std::count_if(nodes[0]->out_arcs.begin(), nodes[0]->out_arcs.end(),
                                [&](const TTECHArc* a) { return a->to == nodes[4]; }),
                  1);
        EXPECT_EQ(std::count_if(nodes[2]->in_arcs.begin(), nodes[2]->in_arcs.end(),
                                [&](const TTECHArc* a) { return a->from == nodes[5]; }),
                  1);
        EXPECT_EQ(builder.Nodes()[4]->key, KNone);
        EXPECT_EQ(builder.Nodes()[5]->key, KNone);
        EXPECT_EQ(builder.Arcs().size(), 10u);
        CheckHierarchy(builder, 4, 4, 1);
    }
}

TEST(TECHContraction, ShortcutsMadeOnceAndCounted)
{
    CTECHBuilder builder(false);
    TTECHNode* a = builder.NewNode(1, 1, 1);
    TTECHNode* b = builder.NewNode(2, 2, 2);
    TTECHNode* c = builder.NewNode(4, 4, 4);
    builder.NewArc(a, b, 0, 0);
    builder.NewArc(b, c, 0, 0);
    // A hierarchy where b has rank 0: a->b downward, b->c upward, and the shortcut a->c
    // upward, built from them.
    ContractionHierarchy::THierarchy hierarchy;
    hierarchy.rank = {1, 0, 2};
    hierarchy.down = {{0, 1, 1, 1}, {1}, {3}, {true}, {0}, {0}};
    hierarchy.up = {{0, 1, 2, 2}, {2, 2}, {4, 7}, {true, false}, {1, 0}, {0, 0}};
    std::vector<uint32_t> upMemo(2, 0), downMemo(1, 0);
    EXPECT_EQ(builder.ArcFromHierarchy(hierarchy, upMemo, downMemo, 0, false), 0u);
    EXPECT_EQ(builder.ArcFromHierarchy(hierarchy, upMemo, downMemo, 1, true), 2u);
    EXPECT_EQ(builder.ArcFromHierarchy(hierarchy, upMemo, downMemo, 1, true), 2u);
    ASSERT_EQ(builder.Shortcuts().size(), 1u);
    const TTECHArc* shortcut = builder.Shortcuts()[0];
    EXPECT_EQ(shortcut->from, a);
    EXPECT_EQ(shortcut->to, c);
    EXPECT_EQ(shortcut->cost, 6u);
    EXPECT_EQ(shortcut->length, 6);

    // The 100000th shortcut is logged, the 99999th not.
    while (builder.Shortcuts().size() < 99998)
        builder.AddShortcut(builder.Arcs()[0], builder.Arcs()[1]);
    EXPECT_EQ(CapturedLog([&] { builder.AddShortcut(builder.Arcs()[0], builder.Arcs()[1]); }), "");
    EXPECT_EQ(CapturedLog([&] { builder.AddShortcut(builder.Arcs()[0], builder.Arcs()[1]); }),
              "info:     added 100000 shortcuts\n");
}

TEST(TECHContraction, RandomGraphsMatchPlainSearch)
{
    for (bool labels : {false, true})
    {
        SCOPED_TRACE(labels);
        CTECHBuilder builder(labels);
        RandomGraph(builder, 400, 7);
        CapturedLog([&] { builder.Finish(); });
        EXPECT_FALSE(builder.Shortcuts().empty());
        CheckHierarchy(builder, 20, 50, 3);
        if (!labels)
            continue;
        // Every node labels itself; times and lengths are the path sums.
        for (size_t i = 0; i < builder.Nodes().size(); i++)
        {
            const auto& [forward, backward] = builder.Labels()[i];
            for (const THubLabel* label : {&forward, &backward})
            {
                EXPECT_TRUE(std::is_sorted(label->begin(), label->end(),
                                           [](auto& x, auto& y) { return x.hub < y.hub; }));
                const auto self = std::find_if(label->begin(), label->end(),
                                               [&](const THubLabelEntry& e) { return e.hub == i; });
                ASSERT_NE(self, label->end());
                EXPECT_EQ(self->cost, 0u);
                for (const THubLabelEntry& entry : *label)
                {
                    EXPECT_EQ(entry.time, entry.cost);
                    EXPECT_EQ(entry.length, 2 * entry.cost);
                }
            }
            const THubLabelEntry self = MergeHubLabels(forward, backward);
            EXPECT_EQ(self.cost, 0u);
        }
    }
}

TEST(TECHHubLabels, WorkersAndThreads)
{
    struct TCase
    {
        size_t nodes;
        size_t threads;
        std::vector<std::pair<size_t, size_t>> ranges;
    };
    const std::vector<TCase> cases{
        {3000, 4, {{0, 3000}}},
        {4000, 4, {{0, 1000}, {1000, 2000}, {2000, 3000}, {3000, 4000}}},
        {4003, 4, {{0, 1000}, {1000, 2000}, {2000, 3000}, {3000, 4003}}},
        {5000, 1, {{0, 5000}}},
        {0, 8, {{0, 0}}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nodes << " nodes on " << c.threads);
        EXPECT_EQ(CTECHBuilder::WorkerRanges(c.nodes, c.threads), c.ranges);
    }

    // Four workers make the same labels as one.
    std::vector<std::pair<THubLabel, THubLabel>> labels[2];
    for (int k = 0; k < 2; k++)
    {
        CTECHBuilder builder(true);
        builder.SetThreadCount(k == 0 ? 1 : 4);
        RandomGraph(builder, 4003, 11);
        CapturedLog([&] { builder.Finish(); });
        labels[k] = builder.Labels();
        if (k == 1)
            CheckHierarchy(builder, 5, 40, 5);
    }
    EXPECT_TRUE(labels[0] == labels[1]);

    // A worker that cannot start: the system error once the others are joined.
    CTestBuilder failing(true);
    failing.SetThreadCount(4);
    failing.m_failFrom = 4;
    RandomGraph(failing, 4000, 13);
    CapturedLog([&] { EXPECT_THROW(failing.Finish(), std::system_error); });
    EXPECT_EQ(failing.m_started, 4u);
}

TEST(TECHHubLabels, MergeAndPrune)
{
    const THubLabel three{{3, 1, 1, 1}, {7, 2, 2, 2}};
    const THubLabel five{{5, 1, 1, 1}};
    EXPECT_EQ(HubLabelCost(three, five), KNone);
    EXPECT_EQ(HubLabelCost(five, three), KNone);
    EXPECT_EQ(MergeHubLabels(three, five), (THubLabelEntry{0, KNone, KNone, KNone}));
    EXPECT_EQ(HubLabelCost({}, three), KNone);
    // The first of equal sums wins; times and lengths are summed.
    const THubLabel forward{{1, 0, 0, 0}, {2, 5, 6, 7}, {4, 3, 1, 1}};
    const THubLabel backward{{1, 8, 9, 10}, {2, 3, 4, 5}, {4, 10, 1, 1}};
    EXPECT_EQ(MergeHubLabels(forward, backward), (THubLabelEntry{1, 8, 9, 10}));
    EXPECT_EQ(HubLabelCost(forward, backward), 8u);

    // Node 0's entry for hub 2 at cost 10 is matched (not beaten) through hub 1 and stays;
    // its entry for hub 3 at cost 20 is beaten through hub 1 (5 + 6) and goes.
    std::vector<std::pair<THubLabel, THubLabel>> labels(4);
    labels[0].first = {{0, 0, 0, 0}, {1, 5, 5, 5}, {2, 10, 10, 10}, {3, 20, 20, 20}};
    labels[1].second = {{1, 0, 0, 0}};
    labels[2].second = {{1, 5, 5, 5}, {2, 0, 0, 0}};
    labels[3].second = {{1, 6, 6, 6}, {3, 0, 0, 0}};
    labels[0].second = {{0, 0, 0, 0}};
    const auto pruned = PruneHubLabels(labels, 0);
    EXPECT_EQ(pruned.first, (THubLabel{{0, 0, 0, 0}, {1, 5, 5, 5}, {2, 10, 10, 10}}));
    EXPECT_EQ(pruned.second, labels[0].second);
}

TEST(TECHHubLabels, ProgressOfAQuickPhase)
{
    std::atomic<uint64_t> counter{5};
    EXPECT_EQ(CapturedLog([&] { ReportProgress("created hub labels", "node", 5, counter); }),
              "info: created hub labels for all 5 nodes\n");
}


// The real extracts, compiled by skelbor: car and shortest walking, with and without labels.
class TECHSampleMaps : public testing::TestWithParam<const char*>
{
};

TEST_P(TECHSampleMaps, UpwardSearchesAndLabelsMatchPlainSearch)
{
    const std::string map = Galdrimon::Test::CompiledSampleMap(GetParam());
    if (map.empty())
        GTEST_SKIP() << "the extract " << GetParam() << " is not available";
    CFileInputStream stream(map, 65536, 64);
    CType1MapDataBase db(stream, 6);
    TRouteProfile walk(TRouteProfile::KWalk);
    walk.shortest = true;
    for (const TRouteProfile& profile : {TRouteProfile(TRouteProfile::KCar), walk})
        for (bool labels : {false, true})
        {
            SCOPED_TRACE(testing::Message() << (profile.shortest ? "walk" : "car") << (labels ? " with labels" : ""));
            std::unique_ptr<CTECHBuilder> builder;
            CapturedLog([&] {
                builder = std::make_unique<CTECHBuilder>(0, std::vector<CMapDataBase*>{&db}, std::vector<CString>{},
                                                         profile, 0, 7, labels);
            });
            // One node per usable direction of each arc of the profile's road graph.
            Galdrimon::Test::TDataBaseRoutingMap routingMap({&db});
            TCompiledProfile compiled;
            compiled.Compile(builder->Profile(), nullptr, db.HasTerrainHeightLayer(), nullptr);
            CTurnExpandedRouter router(routingMap, {&db}, {}, &compiled);
            ASSERT_EQ(router.SetProfile(builder->Profile(), true), TResult());
            size_t usable = 0;
            std::vector<uint32_t> nodeCost(router.StoredNodeCount());
            for (uint32_t i = 0; i < router.StoredNodeCount(); i++)
            {
                bool restricted = false;
                nodeCost[i] = router.NodeCostAndRestricted(i, restricted);
                usable += nodeCost[i] != KNone;
            }
            EXPECT_EQ(builder->Nodes().size(), usable);
            // One arc per allowed turn between usable nodes, costing the turn plus the piece
            // entered (compared in sum).
            size_t allowed = 0;
            uint64_t turnSum = 0, arcSum = 0;
            for (uint32_t t = 0; t < router.StoredTurnCount(); t++)
            {
                const TRoadNodeTurn& turn = router.Turns()[t];
                const uint32_t cost = router.TurnCost(t);
                if (nodeCost[turn.from] == KNone || nodeCost[turn.to] == KNone || cost == KNone)
                    continue;
                allowed++;
                turnSum += uint64_t(cost) + nodeCost[turn.to];
            }
            for (const TTECHArc* arc : builder->Arcs())
                arcSum += arc->cost;
            EXPECT_EQ(builder->Arcs().size(), allowed);
            EXPECT_EQ(arcSum, turnSum);
            CheckHierarchy(*builder, 25, 40, 17);
        }
}

INSTANTIATE_TEST_SUITE_P(Extracts, TECHSampleMaps,
                         testing::Values("monaco-2021-04-21.osm", "moscow-ostankino-api-unordered.osm"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Monaco" : "Ostankino");
                         });

} // namespace
