// The A* router: paths on small hand-made road networks and on the Monaco extract compiled
// by skelbor, checked against a plain Dijkstra search and against the costs of the path
// returned; matrices, bad input and restricted zones.
#include "ContourText.h"
#include "MonacoRouterFixture.h"
#include "RoadGraphDijkstra.h"
#include "SkelborMonaco.h"
#include "StubRouter.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/RoadGraphLandmarks.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/TurnCostCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

using Test::DijkstraCost;

using Galdrimon::Test::ThrownCode;

constexpr uint32_t KResidential = 10 << 6;
constexpr uint32_t KFootwayLayerWord = 0;

TRoutePoint Point(int32_t x, int32_t y, double maxDistance = 0)
{
    TRoutePoint p;
    p.point = TPoint(x, y);
    p.match.max_road_distance = maxDistance;
    return p;
}

// The cost of the path the router returned: every arc leaving the node before it, with the
// turns between them; an arc into the start or end zones may be restricted.
uint64_t PathCost(AStar::CRouter& router)
{
    const CRoadGraph& graph = router.Graph();
    const auto& nodes = router.PathNodes();
    const auto& arcs = router.PathArcs();
    uint64_t cost = 0;
    for (size_t i = 0; i < arcs.size(); i++)
    {
        const bool zone = graph.Nodes()[nodes[i + 1]].flags & AStar::CRouter::KNodeRestrictedZone;
        cost += router.ArcCost(arcs[i], nodes[i], zone);
        if (i > 0)
            cost += router.TurnCost(nodes[i], arcs[i - 1], arcs[i]);
    }
    return cost;
}

// Small networks in a database of whole metres near (0, 0).
class AStarSmall : public testing::Test
{
protected:
    AStarSmall()
    {
        m_db.SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    void AddRoad(const char* layer, const std::string& points, uint32_t roadWord)
    {
        uint64_t id = 0;
        m_db.InsertObject(KMapObjectLine, CString(layer), Galdrimon::Test::MakeOutline(points), CString(), roadWord, id,
                          false);
    }
    std::unique_ptr<AStar::CRouter> Router(const TRouteProfile& profile = TRouteProfile())
    {
        auto router =
            std::make_unique<AStar::CRouter>(m_map, std::vector<CMapDataBase*>{&m_db}, false, nullptr, nullptr);
        EXPECT_EQ(router->SetProfile(profile, true), TResult());
        return router;
    }

    CMemoryMapDataBase m_db;
    Galdrimon::Test::TDataBaseRoutingMap m_map{{&m_db}};
};

TEST_F(AStarSmall, BestEndCostNeverRisesAgain)
{
    // S (0,0) to E (100,0): a bent road of about 161 metres, or a straight 50 metres to A and
    // a long detour of 450 metres from A. A's key (50 + 50) comes out before E's (161), and
    // relaxing the detour into E must not make the reported cost the detour's.
    AddRoad("road/minor", "0,0 75,60 100,0", KResidential);
    AddRoad("road/minor", "0,0 50,0", KResidential);
    AddRoad("road/minor", "50,0 50,200 100,200 100,0", KResidential);
    TRouteProfile shortest;
    shortest.shortest = true;
    auto router = Router(shortest);
    uint64_t cost = 0;
    router->FindPath(Point(0, 0), Point(100, 0), 0, &cost, nullptr);
    ASSERT_EQ(router->PathNodes().size(), 2u);
    EXPECT_EQ(cost, PathCost(*router));
    EXPECT_NEAR(double(cost), 161, 2);
}

TEST_F(AStarSmall, StartEqualToEndCostsNothing)
{
    AddRoad("road/minor", "0,0 100,0", KResidential);
    auto router = Router();
    uint64_t cost = 99;
    router->FindPath(Point(0, 0), Point(0, 0), 0, &cost, nullptr);
    EXPECT_EQ(cost, 0u);
    EXPECT_EQ(router->PathNodes().size(), 1u);
}

TEST_F(AStarSmall, BadInputGivesTheRoutingCodes)
{
    AddRoad("road/minor", "0,0 100,0", KResidential);
    AddRoad("road/minor", "0,500 100,500", KResidential);
    auto router = Router();
    struct TCase
    {
        const char* name;
        TRoutePoint start, end;
        uint32_t code;
    } cases[] = {
        {"start far from roads", Point(50, 250), Point(0, 0), KErrorNoRoadsNearStartOfRoute},
        {"end far from roads", Point(0, 0), Point(50, 250), KErrorNoRoadsNearEndOfRoute},
        {"not connected", Point(0, 0), Point(100, 500), KErrorRouteStartAndEndNotConnected},
        {"connected", Point(0, 0), Point(100, 0), 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThrownCode([&] { router->FindPath(c.start, c.end, 0, nullptr, nullptr); }), c.code);
    }
}

TEST_F(AStarSmall, RestrictedRoadsOnlyAtTheEnds)
{
    // A car starting on a footway (every road at its node closed to cars) leaves through it;
    // between two usable roads the footway shortcut at the top stays closed.
    AddRoad("path/foot", "0,0 100,0", KFootwayLayerWord);
    AddRoad("road/minor", "100,0 300,0", KResidential);
    AddRoad("road/minor", "300,0 300,300 100,300 100,100", KResidential);
    AddRoad("path/foot", "300,0 100,100", KFootwayLayerWord);
    auto router = Router();
    uint64_t cost = 0;
    router->FindPath(Point(0, 0), Point(300, 0), 0, &cost, nullptr);
    EXPECT_EQ(router->PathNodes().size(), 3u);
    EXPECT_EQ(cost, PathCost(*router));

    router->FindPath(Point(300, 0), Point(100, 100), 0, &cost, nullptr);
    // Along the residential road round the top, not the footway.
    EXPECT_EQ(router->PathNodes().size(), 2u);
    ASSERT_EQ(router->PathArcs().size(), 1u);
    EXPECT_GT(router->Graph().Arcs()[router->PathArcs()[0]].length, 500u);
}

// The Monaco extract compiled by skelbor with its A* table.
class AStarMonaco : public Galdrimon::Test::TMonacoRouterFixture
{
protected:
    // Nodes with a road usable away from them, so that no restricted zone is involved.
    std::vector<uint32_t> UsableNodes()
    {
        std::vector<uint32_t> usable;
        const CRoadGraph& graph = m_router->Graph();
        for (uint32_t n = 0; n < graph.Nodes().size(); n++)
        {
            const TRoadNodeArcs& arcs = graph.Nodes()[n].arcs;
            for (size_t i = 0; i < arcs.Size(); i++)
                if (m_router->ArcCost(arcs[i], n, false) != KImpassable)
                {
                    usable.push_back(n);
                    break;
                }
        }
        return usable;
    }
    // The usable nodes off the small islands of open roads, where a point joins a closed road
    // as near and leaves over it: a search between them involves no restricted zone.
    std::vector<uint32_t> UsableNodesOffIslands()
    {
        std::vector<uint32_t> kept;
        const CRoadGraph& graph = m_router->Graph();
        for (const uint32_t n : UsableNodes())
        {
            const TRoadNodeArcs& arcs = graph.Nodes()[n].arcs;
            bool island = false;
            for (size_t i = 0; i < arcs.Size(); i++)
                island = island || (m_router->ArcCost(arcs[i], n, false) != KImpassable &&
                                    graph.OnSmallIsland(arcs[i], m_router->CompiledProfile()));
            if (!island)
                kept.push_back(n);
        }
        return kept;
    }
    TRoutePoint NodePoint(uint32_t node)
    {
        const TRoadNode& n = m_router->Graph().Nodes()[node];
        return Point(n.x, n.y);
    }
};

TEST_F(AStarMonaco, ShortestWalkCostsEqualPlainDijkstra)
{
    TRouteProfile walk(TRouteProfile::KWalk);
    walk.shortest = true;
    ASSERT_EQ(m_router->SetProfile(walk, true), TResult());
    const std::vector<uint32_t> nodes = UsableNodesOffIslands();
    ASSERT_GT(nodes.size(), 1000u);
    std::mt19937 random(22);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    int connected = 0;
    for (int k = 0; k < 200; k++)
    {
        const uint32_t from = nodes[pick(random)], to = nodes[pick(random)];
        SCOPED_TRACE(testing::Message() << "pair " << k << ": node " << from << " to " << to);
        const uint32_t expected = DijkstraCost(m_router->Graph(), m_router->CompiledProfile(), from, to);
        uint64_t cost = 0;
        const uint32_t code =
            ThrownCode([&] { m_router->FindPath(NodePoint(from), NodePoint(to), 0, &cost, nullptr); });
        if (expected == KImpassable)
        {
            EXPECT_EQ(code, KErrorRouteStartAndEndNotConnected);
            continue;
        }
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(m_router->PathNodes().front(), from);
        ASSERT_EQ(m_router->PathNodes().back(), to);
        connected++;
        EXPECT_GE(cost, expected);
        // The sphere of the heuristic may overestimate the ellipsoidal arc lengths slightly.
        EXPECT_LE(double(cost), expected * 1.003);
        EXPECT_EQ(cost, PathCost(*m_router));
    }
    EXPECT_GT(connected, 150);
}

TEST_F(AStarMonaco, CarCostIsTheReturnedPathsArcAndTurnCosts)
{
    // Points up to 40 metres from random nodes: most of them split a road or need a connector.
    const std::vector<uint32_t> nodes = UsableNodes();
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    const int32_t reach = int32_t(40 / m_router->Scale());
    std::uniform_int_distribution<int32_t> offset(-reach, reach);
    const auto near = [&]
    {
        const TRoadNode& n = m_router->Graph().Nodes()[nodes[pick(random)]];
        return Point(n.x + offset(random), n.y + offset(random));
    };
    int found = 0;
    for (int k = 0; k < 60; k++)
    {
        const TRoutePoint start = near(), end = near();
        SCOPED_TRACE(testing::Message() << "pair " << k);
        uint64_t cost = 0;
        const uint32_t code = ThrownCode([&] { m_router->FindPath(start, end, 0, &cost, nullptr); });
        if (code != 0)
        {

            EXPECT_TRUE(code == KErrorNoRoadsNearStartOfRoute || code == KErrorNoRoadsNearEndOfRoute ||
                        code == KErrorRouteStartAndEndNotConnected)
                << code;
            continue;
        }
        found++;
        EXPECT_EQ(cost, PathCost(*m_router));
        CRoute route;
        m_router->AppendPathToRoute(route);
        if (m_router->PathNodes().size() < 2)
            continue;
        ASSERT_FALSE(route.Segments().empty());
        double length = 0;
        for (uint32_t a : m_router->PathArcs())
            length += m_router->Graph().Arcs()[a].length;
        EXPECT_NEAR(route.Distance(), length, 1e-6 * length + 1e-9);
    }
    EXPECT_GT(found, 20);
}

TEST_F(AStarMonaco, TurnCostsKeptAcrossRoutesAreThoseOfAFreshRouter)
{
    // Routes between points near junctions, which split the roads there, by a router whose
    // arc and turn costs stay kept from route to route, against a fresh router for each
    // route; then again after the kept router's profile changes to walking and back.
    const std::vector<uint32_t> nodes = UsableNodes();
    std::mt19937 random(31);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    const int32_t reach = int32_t(15 / m_router->Scale());
    std::uniform_int_distribution<int32_t> offset(-reach, reach);
    const auto near = [&]
    {
        const TRoadNode& n = m_router->Graph().Nodes()[nodes[pick(random)]];
        return Point(n.x + offset(random), n.y + offset(random));
    };
    for (const int32_t vehicle : {TRouteProfile::KCar, TRouteProfile::KWalk, TRouteProfile::KCar})
    {
        const TRouteProfile profile(vehicle);
        ASSERT_EQ(m_router->SetProfile(profile, true), TResult());
        int found = 0;
        for (int k = 0; k < 40; k++)
        {
            const TRoutePoint start = near(), end = near();
            SCOPED_TRACE(testing::Message() << "vehicle " << vehicle << ", pair " << k);
            AStar::CRouter fresh(*m_map, std::vector<CMapDataBase*>{m_db.get()}, true, nullptr, nullptr);
            ASSERT_EQ(fresh.SetProfile(profile, true), TResult());
            uint64_t kept = 0, once = 0;
            const uint32_t code = ThrownCode([&] { m_router->FindPath(start, end, 0, &kept, nullptr); });
            ASSERT_EQ(code, ThrownCode([&] { fresh.FindPath(start, end, 0, &once, nullptr); }));
            if (code != 0)
                continue;
            found++;
            EXPECT_EQ(kept, once);
            EXPECT_EQ(m_router->PathArcs(), fresh.PathArcs());
        }
        EXPECT_GT(found, 20);
    }
}

TEST_F(AStarMonaco, LandmarkBoundsStayBelowTheCheapestCostsAndTellMuch)
{
    // Car costs, one-way streets included: every bound at or below the cheapest cost between
    // its nodes (to a pair of nodes: the cheaper of the two, with the cost on from each to an
    // end beyond them), never falling along an arc by
    // more than the arc costs, and most of the cheapest cost on average.
    const CRoadGraph& graph = m_router->Graph();
    const TCompiledProfile& profile = m_router->CompiledProfile();
    CRoadGraphLandmarks landmarks;
    landmarks.Build(graph, graph.Nodes().size(), graph.Arcs().size(), profile);
    ASSERT_EQ(landmarks.LandmarkCount(), CRoadGraphLandmarks::KLandmarks);
    const std::vector<uint32_t> nodes = UsableNodesOffIslands();
    std::mt19937 random(5);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    double bounds = 0, costs = 0;
    for (int k = 0; k < 60; k++)
    {
        const uint32_t from = nodes[pick(random)], to = nodes[pick(random)], other = nodes[pick(random)];
        SCOPED_TRACE(testing::Message() << "pair " << k << ": node " << from << " to " << to << " or " << other);
        const uint32_t cost = DijkstraCost(graph, profile, from, to);
        const uint32_t otherCost = DijkstraCost(graph, profile, from, other);
        if (cost == KImpassable || otherCost == KImpassable)
            continue;
        const uint32_t bound = landmarks.Bound(from, to);
        EXPECT_LE(bound, cost);
        EXPECT_LE(landmarks.Bound(from, landmarks.Target({to, other})), std::min(cost, otherCost));
        // With costs on from the two nodes to an end beyond them.
        for (const auto& [onward, otherOnward] : {std::pair<uint32_t, uint32_t>{0, 90000}, {90000, 0}, {5000, 7000}})
            EXPECT_LE(landmarks.Bound(from, landmarks.Target({to, other}, {onward, otherOnward})),
                      std::min(uint64_t(cost) + onward, uint64_t(otherCost) + otherOnward));
        bounds += bound;
        costs += cost;
        const TRoadNodeArcs& arcs = graph.Nodes()[from].arcs;
        for (size_t i = 0; i < arcs.Size(); i++)
        {
            const TRoadArc& arc = graph.Arcs()[arcs[i]];
            const uint32_t next = arc.start_node == from ? arc.end_node : arc.start_node;
            const uint32_t arcCost = m_router->ArcCost(arcs[i], from, false);
            // (A node that cannot reach `to` may have any bound.)
            if (arcCost != KImpassable && DijkstraCost(graph, profile, next, to) != KImpassable)
            {
                EXPECT_LE(bound, uint64_t(arcCost) + landmarks.Bound(next, to)) << "arc " << arcs[i];
            }
        }
    }
    ASSERT_GT(costs, 0);
    EXPECT_GT(bounds, 0.6 * costs);
}

TEST_F(AStarMonaco, RoutesWithLandmarksCostWhatASearchWithoutEstimateFinds)
{
    // Car routes between points near junctions (split roads, connectors, turn costs and
    // bans): the router makes its landmarks after its first few searches, and its costs stay
    // those of a router that searches without any estimate.
    AStar::CRouter plain(*m_map, std::vector<CMapDataBase*>{m_db.get()}, true, nullptr, nullptr);
    plain.SetUseHeuristic(false);
    ASSERT_EQ(plain.SetProfile(TRouteProfile(), true), TResult());
    const std::vector<uint32_t> nodes = UsableNodes();
    std::mt19937 random(13);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    const int32_t reach = int32_t(30 / m_router->Scale());
    std::uniform_int_distribution<int32_t> offset(-reach, reach);
    const auto near = [&]
    {
        const TRoadNode& n = m_router->Graph().Nodes()[nodes[pick(random)]];
        return Point(n.x + offset(random), n.y + offset(random));
    };
    int found = 0;
    uint64_t steps = 0, plainSteps = 0;
    for (int k = 0; k < 80; k++)
    {
        const TRoutePoint start = near(), end = near();
        SCOPED_TRACE(testing::Message() << "pair " << k);
        uint64_t cost = 0, plainCost = 0;
        int64_t searched = 0;
        const uint32_t code = ThrownCode([&] { searched = m_router->FindPath(start, end, 0, &cost, nullptr); });
        int64_t plainSearched = 0;
        ASSERT_EQ(code, ThrownCode([&] { plainSearched = plain.FindPath(start, end, 0, &plainCost, nullptr); }));
        if (code != 0)
            continue;
        found++;
        EXPECT_GE(cost, plainCost);
        // The sphere of the distance estimate may overestimate the ellipsoidal arc lengths
        // slightly.
        EXPECT_LE(double(cost), double(plainCost) * 1.003);
        if (k >= 10)
        {
            steps += uint64_t(searched);
            plainSteps += uint64_t(plainSearched);
        }
    }
    EXPECT_GT(found, 40);
    // The landmarks' bounds spare most of the states a search without estimate takes (the
    // distance alone spares about a quarter of them in this city).
    EXPECT_LT(steps * 2, plainSteps);
}

TEST_F(AStarMonaco, TurnCostCacheAnswersOnlyForTheArcsItRecorded)
{
    const CRoadGraph& graph = m_router->Graph();
    const size_t nodes = graph.Nodes().size(), arcs = graph.Arcs().size();
    uint32_t junction = KNoRoadGraphIndex;
    for (uint32_t n = 0; n < nodes && junction == KNoRoadGraphIndex; n++)
        if (graph.Nodes()[n].arcs.Size() >= 3)
            junction = n;
    ASSERT_NE(junction, KNoRoadGraphIndex);
    const TRoadNodeArcs& at = graph.Nodes()[junction].arcs;
    CTurnCostCache cache;
    uint32_t* slot = cache.Slot(graph, nodes, arcs, 5, junction, at[0], at[1]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, CTurnCostCache::KUnknown);
    *slot = 17;
    EXPECT_EQ(*cache.Slot(graph, nodes, arcs, 5, junction, at[0], at[1]), 17u);
    EXPECT_EQ(*cache.Slot(graph, nodes, arcs, 5, junction, at[1], at[0]), CTurnCostCache::KUnknown);
    // The row of the turns from an arc holds them by the node's arcs.
    uint32_t* row = cache.Row(graph, nodes, arcs, 5, junction, at[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[1], 17u);
    EXPECT_EQ(cache.Row(graph, nodes, arcs, 5, junction, KNoRoadGraphIndex), nullptr);
    // No serial number, an arc not at the node, a node or arc past the built ones.
    EXPECT_EQ(cache.Slot(graph, nodes, arcs, 0, junction, at[0], at[1]), nullptr);
    EXPECT_EQ(cache.Slot(graph, nodes, arcs, 5, junction, at[0], KNoRoadGraphIndex), nullptr);
    EXPECT_EQ(cache.Slot(graph, junction, arcs, 5, junction, at[0], at[1]), nullptr);
    EXPECT_EQ(cache.Slot(graph, nodes, at[0], 5, junction, at[0], at[1]), nullptr);
    // Another serial number forgets the costs.
    EXPECT_EQ(*cache.Slot(graph, nodes, arcs, 6, junction, at[0], at[1]), CTurnCostCache::KUnknown);
    // A budget smaller than the node table caches nothing.
    CTurnCostCache tiny(16);
    EXPECT_EQ(tiny.Slot(graph, nodes, arcs, 5, junction, at[0], at[1]), nullptr);
    EXPECT_EQ(tiny.Bytes(), 0u);
}

TEST_F(AStarMonaco, RouteSegmentsCarryTheRoadNames)
{
    const std::vector<uint32_t> nodes = UsableNodes();
    std::mt19937 random(3);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    int named = 0, routes = 0;
    for (int k = 0; k < 20; k++)
    {
        if (ThrownCode(
                [&] {
                    m_router->FindPath(NodePoint(nodes[pick(random)]), NodePoint(nodes[pick(random)]), 0, nullptr,
                                       nullptr);
                }) != 0 ||
            m_router->PathNodes().size() < 2)
            continue;
        std::unique_ptr<CRoute> route = m_router->CreateRoute();
        routes++;
        ASSERT_FALSE(route->Segments().empty());
        if (!route->Segments().front()->name.IsEmpty())
            named++;
        double time = 0;
        for (const auto& segment : route->Segments())
        {
            EXPECT_GE(segment->path.PointCount(), 2u);
            time += segment->time;
        }
        EXPECT_NEAR(route->Time(), time, 1e-6 * time);
    }
    EXPECT_GT(routes, 10);
    // Most first segments lie on named streets.
    EXPECT_GT(named, routes / 2);
}

TEST_F(AStarMonaco, MatrixStartAtEndAndFarPoints)
{
    const std::vector<uint32_t> nodes = UsableNodes();
    const TRoadNode a = m_router->Graph().Nodes()[nodes[nodes.size() / 3]];
    const TRoadNode b = m_router->Graph().Nodes()[nodes[2 * nodes.size() / 3]];
    const TPoint p(a.x, a.y), q(b.x, b.y);
    // 500 metres south of the southernmost road, out at sea.
    const TRect bounds = m_router->DataBounds();
    const TPoint far((bounds.minX + bounds.maxX) / 2, bounds.minY - int32_t(500 / m_router->Scale()));
    std::vector<uint32_t> values;
    m_router->TimeDistanceMatrix(values, {p, q, far}, {p, q, far}, TLocationMatchParam());
    ASSERT_EQ(values.size(), 18u);
    const auto cell = [&](size_t i, size_t j) { return std::make_pair(values[2 * (i * 3 + j)], values[2 * (i * 3 + j) + 1]); };
    const std::pair<uint32_t, uint32_t> unreachable(4294967295u, 4294967295u);
    EXPECT_EQ(cell(0, 0), std::make_pair(0u, 0u));
    EXPECT_EQ(cell(1, 1), std::make_pair(0u, 0u));
    EXPECT_GT(cell(0, 1).second, 0u);
    EXPECT_GT(cell(1, 0).second, 0u);
    for (size_t k = 0; k < 3; k++)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(cell(2, k), unreachable);
        EXPECT_EQ(cell(k, 2), unreachable);
    }
}

} // namespace

namespace
{

TEST_F(AStarSmall, RouteGeometryAndContinuations)
{
    // A street through a junction at (0, 0), continuing beyond both ends of the route.
    AddRoad("road/minor", "-200,0 -100,0", KResidential);
    AddRoad("road/minor", "-100,0 0,0", KResidential);
    AddRoad("road/minor", "0,0 100,0", KResidential);
    AddRoad("road/minor", "100,0 200,0", KResidential);
    AddRoad("road/minor", "0,0 0,100", KResidential);
    auto router = Router();
    router->FindPath(Point(-100, 0), Point(100, 0), 0, nullptr, nullptr);
    ASSERT_EQ(router->PathNodes().size(), 3u);

    COnCurveContour points;
    std::vector<Router::TArcKey> arcs;
    router->AppendPathGeometry(points, &arcs);
    // Every arc's points; this receiver keeps the junction point once.
    EXPECT_EQ(points.Points(), (std::vector<TPoint>{{-100, 0}, {0, 0}, {100, 0}}));
    ASSERT_EQ(arcs.size(), 2u);
    for (size_t i = 0; i < 2; i++)
    {
        const TRoadArc& arc = router->Graph().Arcs()[size_t(arcs[i].arc)];
        EXPECT_EQ(arcs[i].forward, arc.start_node == router->PathNodes()[i]) << i;
    }

    std::unique_ptr<CRoute> route = router->CreateRoute();
    EXPECT_EQ(route->Path().Points(), (std::vector<TPoint>{{-100, 0}, {0, 0}, {100, 0}}));
    EXPECT_NEAR(route->Distance(), 200, 2);
    const TRoadContinuation& before = route->StartContinuation();
    ASSERT_EQ(before.contour.PointCount(), 2u);
    // In travel order: towards the start.
    EXPECT_EQ(TPoint(before.contour.Points()[0]), TPoint(-200, 0));
    EXPECT_EQ(TPoint(before.contour.Points()[1]), TPoint(-100, 0));
    EXPECT_NEAR(before.length, 100, 1);
    EXPECT_EQ(before.first_road_word, KResidential);
    const TRoadContinuation& after = route->EndContinuation();
    ASSERT_EQ(after.contour.PointCount(), 2u);
    EXPECT_EQ(TPoint(after.contour.Points()[0]), TPoint(100, 0));
    EXPECT_EQ(TPoint(after.contour.Points()[1]), TPoint(200, 0));

    // A second leg is a new section; the start continuation stays.
    router->FindPath(Point(100, 0), Point(0, 100), 0, nullptr, nullptr);
    router->AppendPathToRoute(*route);
    EXPECT_EQ(route->Segments().back()->section, 1);
    EXPECT_EQ(TPoint(route->StartContinuation().contour.Points()[0]), TPoint(-200, 0));
    EXPECT_EQ(route->Path().Points().back(), TPoint(0, 100));
}

TEST_F(AStarSmall, TrafficNearAPointAndItsDeletion)
{
    AddRoad("road/minor", "0,0 200,0", KResidential);
    auto router = Router();
    const uint32_t car = router->CompiledProfile().vehicle.access_flags;
    const TPoint at(100, 5);
    // (speed limit, vehicle types of the information setting it); (255, 0) for no limit.
    const std::pair<double, double> none(255, 0);
    const double everyVehicle = double(Router::TrafficVehicleTypes(0));
    EXPECT_EQ(router->DynamicInfoNearPoint(at, car, 50), none);
    router->AddTrafficInfo(1, router->NearestArcs(Point(100, 5, 50)), 20, 0);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, car, 50), std::make_pair(20.0, everyVehicle));
    // No road within 10 metres of a point 100 metres away.
    EXPECT_EQ(router->DynamicInfoNearPoint(TPoint(100, 100), car, 10), none);
    const COutline area = Galdrimon::Test::MakeOutline("50,-50 150,-50 150,50 50,50", true);
    router->AddTrafficInfoForArea(2, area, 0, 0);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, car, 50), std::make_pair(0.0, everyVehicle));
    router->DeleteTrafficInfo(2);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, car, 50), std::make_pair(20.0, everyVehicle));
    router->DeleteTrafficInfo(1);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, car, 50), none);
    // Information for lorries only limits nothing for cars; a lorry gets its own limit.
    const uint32_t lorry = KVehicleHeavyGoods;
    router->AddTrafficInfo(6, router->NearestArcs(Point(100, 5, 50)), 40, lorry);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, KVehicleCar, 50), none);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, lorry, 50), std::make_pair(40.0, double(lorry)));
    router->DeleteTrafficInfo(6);

    // Removing all traffic at once leaves the compiled profile without any, under a new
    // serial number; traffic added afterwards counts again.
    router->AddTrafficInfo(3, router->NearestArcs(Point(100, 5, 50)), 20, 0);
    router->AddTrafficInfoForArea(4, area, 0, 0);
    const uint32_t serial = router->CompiledProfile().serial_number;
    router->DeleteAllTrafficInfo();
    EXPECT_TRUE(router->DynamicRoutingInfo()->IsEmpty());
    EXPECT_EQ(router->CompiledProfile().dynamic_routing_info, nullptr);
    EXPECT_NE(router->CompiledProfile().serial_number, serial);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, car, 50), none);
    router->AddTrafficInfo(5, router->NearestArcs(Point(100, 5, 50)), 30, 0);
    EXPECT_EQ(router->DynamicInfoNearPoint(at, car, 50), std::make_pair(30.0, everyVehicle));
}

TEST_F(AStarSmall, RangeOutlineCoversTheRoadsWithinTheLimit)
{
    AddRoad("road/minor", "0,0 1000,0", KResidential);
    AddRoad("road/minor", "0,0 0,1000", KResidential);
    TRouteProfile shortest;
    shortest.shortest = true;
    auto router = Router(shortest);
    // Shortest routes cost a unit a metre: 500 metres along each road.
    const COutline outline = router->RangeOutline(TPoint(0, 0), 500);
    ASSERT_GE(outline.ContourCount(), 1u);
    const auto covered = [&](double x, double y)
    { return outline.Contains(TPointFP(x, y)) || outline.DistanceToPoint(TPointFP(x, y)) < 1; };
    EXPECT_TRUE(covered(250, 0));
    EXPECT_TRUE(covered(0, 450));
    EXPECT_FALSE(covered(700, 0));
    EXPECT_FALSE(covered(0, 700));
    EXPECT_FALSE(covered(400, 400));

    // The default of the router base makes an A* router around the point: the same area.
    Galdrimon::Test::CStubRouter base(m_map, 0);
    ASSERT_EQ(base.SetProfile(shortest, true), TResult());
    const COutline again = base.RangeOutline(TPoint(0, 0), 500);
    EXPECT_TRUE(again == outline);
    // A second call within the square reuses the router made for the first.
    EXPECT_TRUE(base.RangeOutline(TPoint(0, 0), 400).ContourCount() >= 1);
}

TEST_F(AStarMonaco, WalkingRangeOutlineSurroundsTheStart)
{
    ASSERT_EQ(m_router->SetProfile(TRouteProfile(TRouteProfile::KWalk), true), TResult());
    const std::vector<uint32_t> nodes = UsableNodes();
    // A copy: searches add attachment nodes to the graph.
    const TRoadNode n = m_router->Graph().Nodes()[nodes[nodes.size() / 2]];
    // Ten minutes on foot.
    const COutline outline = m_router->RangeOutline(TPoint(n.x, n.y), 600 * KCostPerSecond);
    ASSERT_GE(outline.ContourCount(), 1u);
    EXPECT_TRUE(outline.Contains(TPointFP(n.x, n.y)));
    // At most the distance of ten minutes at the profile's top speed, in map units.
    const TRect bounds = outline.Bounds();
    EXPECT_GT(bounds.Width(), 100 / m_router->Scale());
    EXPECT_LT(bounds.Width(), 2 * 3000 / m_router->Scale());
    // The search afterwards starts afresh.
    EXPECT_EQ(ThrownCode([&] { m_router->FindPath(NodePoint(nodes[0]), NodePoint(nodes[1]), 0, nullptr, nullptr); }) %
                  KErrorRouteStartAndEndNotConnected,
              0u);
}

} // namespace
