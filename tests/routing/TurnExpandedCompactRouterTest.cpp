// The compact turn-expanded router: attaching points through the route layer, paths on
// small networks (the same road, a block, banned turns, ferries), area tests, bad input,
// and routes on the Monaco extract against the turn-expanded router.
#include "CompactTableDataBase.h"
#include "ContourText.h"
#include "RouterKinds.h"
#include "SkelborMonaco.h"
#include "SmallRoadNetwork.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/Junction.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedCompactRouter.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <queue>
#include <random>

using namespace Galdrimon;

namespace
{

using Galdrimon::Test::ThrownCode;

using Galdrimon::Test::KResidential;
using Galdrimon::Test::Restriction;
constexpr double KPi = 3.141592653589793;

TRoutePoint Point(int32_t x, int32_t y, TPoint heading = TPoint())
{
    TRoutePoint p;
    p.point = TPoint(x, y);
    p.heading = heading;
    return p;
}

class TurnExpandedCompact : public Galdrimon::Test::CSmallRoadNetwork<Galdrimon::Test::CTableDataBase>
{
protected:
    // The compact router of the roads added so far.
    std::unique_ptr<CTurnExpandedCompactRouter> Router(const TRouteProfile& profile = TRouteProfile())
    {
        CTurnExpandedRouter graph(m_map, {&m_db}, {}, nullptr);
        Galdrimon::Test::AddCompactTable(m_db, graph);
        auto router = std::make_unique<CTurnExpandedCompactRouter>(m_map, m_db);
        EXPECT_EQ(router->SetProfile(profile, true), TResult());
        return router;
    }
    static TRouteProfile Shortest()
    {
        TRouteProfile profile;
        profile.shortest = true;
        return profile;
    }

    Galdrimon::Test::TDataBaseRoutingMap m_map{{&m_db}};
};

TEST_F(TurnExpandedCompact, StartAndEndOnOneArc)
{
    // Two-way: the end ahead or behind is reached along the arc. One-way round a block: the
    // end behind the start is reached round the block.
    AddRoad("0,0 1000,0");
    auto router = Router(Shortest());
    for (const auto& [from, to] : {std::pair{300, 700}, std::pair{700, 300}})
    {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        uint64_t cost = 0;
        router->FindPath(Point(from, 0), Point(to, 0), 0, &cost, nullptr);
        EXPECT_NEAR(double(cost), std::abs(to - from), 2);
        EXPECT_EQ(router->PathNodes().size(), 3u);
        const std::unique_ptr<CRoute> route = router->CreateRoute();
        EXPECT_NEAR(route->Distance(), std::abs(to - from), 2);
        EXPECT_EQ(route->Path().Points().back(), TPoint(to, 0));
    }

}

TEST_F(TurnExpandedCompact, EndBehindTheStartOnAOneWayRoadIsReachedRoundTheBlock)
{
    AddRoad("0,0 1000,0", KResidential | 0x10);
    AddRoad("1000,0 1000,100 0,100 0,0", KResidential | 0x10);
    auto router = Router(Shortest());
    uint64_t cost = 0;
    router->FindPath(Point(300, 0), Point(700, 0), 0, &cost, nullptr);
    EXPECT_NEAR(double(cost), 400, 2);
    router->FindPath(Point(700, 0), Point(300, 0), 0, &cost, nullptr);
    EXPECT_NEAR(double(cost), 300 + 1200 + 300, 3);
    const std::unique_ptr<CRoute> route = router->CreateRoute();
    EXPECT_NEAR(route->Distance(), 1800, 3);
    EXPECT_EQ(route->Path().Points().back(), TPoint(300, 0));
}

TEST_F(TurnExpandedCompact, ShortestRoutesOnAGridCostTheirLength)
{
    // A grid of two-way roads 100 m apart, one road per block side. Shortest routes cost their
    // length in metres; a plain Dijkstra search over the grid's junctions and the two points
    // gives it.
    constexpr int KSide = 5;
    for (int j = 0; j < KSide; j++)
        for (int i = 0; i + 1 < KSide; i++)
        {
            AddRoad(std::to_string(i * 100) + "," + std::to_string(j * 100) + " " + std::to_string(i * 100 + 100) +
                    "," + std::to_string(j * 100));
            AddRoad(std::to_string(j * 100) + "," + std::to_string(i * 100) + " " + std::to_string(j * 100) + "," +
                    std::to_string(i * 100 + 100));
        }
    auto router = Router(Shortest());
    // A point on a grid line: horizontal (x free) or vertical (y free).
    std::mt19937 random(11);
    std::uniform_int_distribution<int> along(1, (KSide - 1) * 100 - 1), line(0, KSide - 1), axis(0, 1);
    const auto onGrid = [&] {
        const int a = along(random), b = line(random) * 100;
        return axis(random) ? TPoint(a, b) : TPoint(b, a);
    };
    // Junctions, then the two points; edges along grid lines between neighbours on one line.
    const auto expected = [&](TPoint p, TPoint q) {
        std::vector<TPoint> at;
        for (int x = 0; x < KSide; x++)
            for (int y = 0; y < KSide; y++)
                at.push_back(TPoint(x * 100, y * 100));
        at.push_back(p);
        at.push_back(q);
        const auto onSegment = [](TPoint a, TPoint b, TPoint c) {
            return (a.x == b.x && c.x == a.x && std::min(a.y, b.y) <= c.y && c.y <= std::max(a.y, b.y)) ||
                   (a.y == b.y && c.y == a.y && std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x));
        };
        // Two points are joined when they lie on one grid line with no other point between them
        // that is a junction, and within one block side.
        const size_t n = at.size();
        std::vector<double> d(n, 1e18);
        std::vector<bool> done(n, false);
        d[n - 2] = 0;
        for (;;)
        {
            size_t u = n;
            for (size_t i = 0; i < n; i++)
                if (!done[i] && (u == n || d[i] < d[u]))
                    u = i;
            if (u == n || d[u] >= 1e18)
                break;
            done[u] = true;
            for (size_t v = 0; v < n; v++)
            {
                const TPoint a = at[u], b = at[v];
                if (v == u || (a.x != b.x && a.y != b.y) || std::abs(a.x - b.x) + std::abs(a.y - b.y) > 100)
                    continue;
                bool blocked = false;
                for (size_t w = 0; w < n - 2 && !blocked; w++)
                    blocked = w != u && w != v && onSegment(a, b, at[w]) && !(at[w] == a) && !(at[w] == b);
                // Both on one block side (a segment of a grid road).
                const bool sameSide = (a.x == b.x && a.x % 100 == 0) || (a.y == b.y && a.y % 100 == 0);
                if (!blocked && sameSide)
                    d[v] = std::min(d[v], d[u] + std::abs(a.x - b.x) + std::abs(a.y - b.y));
            }
        }
        return d[n - 1];
    };
    // A point within 5 m of a junction stands at the junction (as A*'s attaching takes it).
    const auto atJunction = [](TPoint p) {
        for (int32_t* c : {&p.x, &p.y})
            if (const int32_t r = *c % 100; r != 0 && r <= 5)
                *c -= r;
            else if (r >= 95)
                *c += 100 - r;
        return p;
    };
    for (int k = 0; k < 40; k++)
    {
        const TPoint p = onGrid(), q = onGrid();
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y << " to " << q.x << "," << q.y);
        uint64_t cost = 0;
        router->FindPath(Point(p.x, p.y), Point(q.x, q.y), 0, &cost, nullptr);
        const double length = expected(atJunction(p), atJunction(q));
        EXPECT_NEAR(double(cost), length, 3 + length * 0.005);
    }
}

TEST_F(TurnExpandedCompact, TrafficInformationOnTheNearestArcs)
{
    // A direct road and a detour round a block; closing the direct road through the keys of
    // its nearest arcs sends the route round, and removing the closure brings it back.
    AddRoad("0,0 400,0");
    AddRoad("400,0 600,0");
    AddRoad("600,0 1000,0");
    AddRoad("400,0 400,300 600,300 600,0");
    auto router = Router(Shortest());
    uint64_t direct = 0, detour = 0;
    router->FindPath(Point(100, 0), Point(900, 0), 0, &direct, nullptr);
    EXPECT_NEAR(double(direct), 800, 3);
    const std::vector<Router::TArcKey> arcs = router->NearestArcs(Point(500, 0));
    router->AddTrafficInfo(1, arcs, 0, 0);
    router->FindPath(Point(100, 0), Point(900, 0), 0, &detour, nullptr);
    EXPECT_NEAR(double(detour), 300 + 300 + 200 + 300 + 300, 5);
    router->DeleteTrafficInfo(1);
    router->FindPath(Point(100, 0), Point(900, 0), 0, &direct, nullptr);
    EXPECT_NEAR(double(direct), 800, 3);
}

TEST_F(TurnExpandedCompact, RangeOutlineReachesAsFarAsTheLimit)
{
    // A long road with a side road: 300 m either way along it and 300 m up the side road, and
    // the last path is kept.
    AddRoad("0,0 1100,0 2000,0");
    AddRoad("1100,0 1100,1000");
    auto router = Router(Shortest());
    router->FindPath(Point(100, 0), Point(1900, 0), 0, nullptr, nullptr);
    const COutline outline = router->RangeOutline(TPoint(1000, 0), 300);
    const TRect bounds = outline.Bounds();
    EXPECT_NEAR(bounds.minX, 700, 70);
    EXPECT_NEAR(bounds.maxX, 1300, 70);
    EXPECT_NEAR(bounds.maxY, 200, 70);
    EXPECT_NEAR(router->CreateRoute()->Distance(), 1800, 3);
}

TEST_F(TurnExpandedCompact, AttachmentsAndTheirJunctions)
{
    AddRoad("0,0 1000,0");
    AddRoad("0,8 1000,8", 0x800, CString(), "ferry/boat");
    auto router = Router();
    // 20 m off: the angle is 90 degrees whatever the heading.
    for (const TPoint heading : {TPoint(), TPoint(1024, 0), TPoint(0, 1024)})
    {
        const TCompactAttachment a = router->AttachLocation(Point(500, -20, heading), true);
        EXPECT_NEAR(a.connector_length, 20, 1);
        for (bool forward : {true, false})
            EXPECT_NEAR(router->AttachmentJunction(a, true, forward).angle, KPi / 2, 1e-9);
    }
    // 5 m off with a heading along the road: 0 forward, a U-turn backward; no heading: 0 both ways.
    const TCompactAttachment along = router->AttachLocation(Point(500, -5, TPoint(1024, 0)), true);
    EXPECT_NEAR(along.angle, 0, 1);
    EXPECT_NEAR(router->AttachmentJunction(along, true, true).angle, 0, 0.02);
    const TJunction back = router->AttachmentJunction(along, true, false);
    EXPECT_NEAR(back.angle, KPi, 0.02);
    EXPECT_TRUE(back.TurnFlags() & KTurnUTurn);
    const TCompactAttachment none = router->AttachLocation(Point(500, -5), true);
    EXPECT_EQ(none.angle, -1);
    EXPECT_EQ(router->AttachmentJunction(none, true, false).angle, 0);
    // The ferry is nearer but passed over.
    const TCompactAttachment nearFerry = router->AttachLocation(Point(500, 6), true);
    EXPECT_EQ(nearFerry.y, 0);
    // Fractions along the arc: the last vertex is 1.
    EXPECT_NEAR(router->AttachLocation(Point(250, -3), true).fraction, 0.25, 0.01);
    EXPECT_EQ(router->AttachLocation(Point(1000, 0), true).fraction, 1);
    EXPECT_EQ(router->AttachLocation(Point(1010, 0), true).fraction, 1);
    EXPECT_EQ(router->AttachLocation(Point(-10, 0), true).fraction, 0);
    // Search flags: below one half to the arc's start junction, from one half on to its end.
    router->FindPath(Point(400, 0), Point(900, 0), 1, nullptr, nullptr);
    EXPECT_EQ(router->StartAttachment().fraction, 0);
    EXPECT_EQ(router->StartAttachment().x, 0);
    router->FindPath(Point(500, 0), Point(900, 0), 1, nullptr, nullptr);
    EXPECT_EQ(router->StartAttachment().fraction, 1);
    EXPECT_EQ(router->StartAttachment().x, 1000);
    // Far from every road.
    EXPECT_EQ(ThrownCode([&] { router->FindPath(Point(500, 5000), Point(900, 0), 0, nullptr, nullptr); }),
              KErrorNoRoadsNearStartOfRoute);
    EXPECT_EQ(ThrownCode([&] { router->FindPath(Point(500, 0), Point(900, 5000), 0, nullptr, nullptr); }),
              KErrorNoRoadsNearEndOfRoute);
    // The two nodes of the nearest road, keyed by index + 1.
    EXPECT_EQ(router->NearestArcs(Point(500, -3)), (std::vector<Router::TArcKey>{{1, true}, {2, true}}));
}

TEST_F(TurnExpandedCompact, BannedTurnsAndWalkers)
{
    // Turning left at (0,0) is banned: a car goes round the block, a walker turns.
    AddRoad("0,-100 0,0", KResidential | 0x8, Restriction(9 << 3 | 0));
    AddRoad("-200,0 0,0", KResidential | 0x8, Restriction(9 << 3 | 2));
    AddRoad("0,0 100,0");
    AddRoad("100,0 200,0");
    AddRoad("200,0 200,100 100,100 100,0");
    auto router = Router();
    router->FindPath(Point(0, -50), Point(-150, 0), 0, nullptr, nullptr);
    EXPECT_NEAR(router->CreateRoute()->Distance(), 50 + 100 + 100 + 300 + 100 + 150, 5);
    ASSERT_EQ(router->SetProfile(TRouteProfile(TRouteProfile::KWalk), true), TResult());
    router->FindPath(Point(0, -50), Point(-150, 0), 0, nullptr, nullptr);
    EXPECT_NEAR(router->CreateRoute()->Distance(), 50 + 150, 5);
}

TEST_F(TurnExpandedCompact, ShortRoadPiecesKeepTheirFractionsOfASecond)
{
    // Forty pieces of 13 m each: the route is timed by its length at the road's speed, not
    // cut to whole seconds piece by piece.
    for (int i = 0; i < 40; i++)
        AddRoad(std::to_string(13 * i) + ",0 " + std::to_string(13 * (i + 1)) + ",0");
    auto router = Router();
    router->FindPath(Point(0, 0), Point(520, 0), 0, nullptr, nullptr);
    const std::unique_ptr<CRoute> route = router->CreateRoute();
    ASSERT_NEAR(route->Distance(), 520, 2);
    double seconds = 0;
    for (const auto& segment : route->Segments())
        seconds += segment->time;
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    astar.FindPath(Point(0, 0), Point(520, 0), 0, nullptr, nullptr);
    const double expected = astar.CreateRoute()->Time();
    EXPECT_NEAR(route->Time(), expected, 0.02 * expected);
    EXPECT_NEAR(seconds, expected, 0.02 * expected);
}

TEST_F(TurnExpandedCompact, AreasAndBadInput)
{
    AddRoad("0,0 1000,0 1000,1000");
    AddRoad("5000,0 6000,0");
    auto router = Router();
    // The area meets the middle of the first arc, away from both junctions.
    Router::TDynamicAreaEntry entry;
    entry.area = Galdrimon::Test::MakeOutline("990,-10 1010,-10 1010,10 990,10", true);
    entry.bounds = TRect(990, -10, 1010, 10);
    EXPECT_TRUE(router->ArcIsInArea(1, entry));
    // Inside the arc's reach but off its line.
    entry.area = Galdrimon::Test::MakeOutline("500,500 520,500 520,520 500,520", true);
    entry.bounds = TRect(500, 500, 520, 520);
    EXPECT_FALSE(router->ArcIsInArea(1, entry));
    EXPECT_FALSE(router->ArcIsInArea(0, entry));
    EXPECT_FALSE(router->ArcIsInArea(100, entry));

    // Not connected; then no route to append.
    EXPECT_EQ(ThrownCode([&] { router->FindPath(Point(100, 0), Point(5500, 0), 0, nullptr, nullptr); }),
              KErrorRouteStartAndEndNotConnected);
    CRoute route;
    EXPECT_EQ(ThrownCode([&] { router->AppendPathToRoute(route); }), KErrorNoRoute);
    COutline points;
    CContour& contour = points.AppendContour();
    EXPECT_EQ(ThrownCode([&] { router->AppendPathGeometry(contour, nullptr); }), KErrorNoRoute);

    // A route object the table does not know.
    uint64_t id = 0;
    m_db.InsertObject(KMapObjectLine, CString("_route"), Galdrimon::Test::MakeOutline("0,50 1000,50"), CString(), 0,
                      id, false);
    EXPECT_EQ(ThrownCode([&] { router->FindPath(Point(100, 48), Point(900, 0), 0, nullptr, nullptr); }),
              KErrorCorrupt);

    // A map without the table.
    CMemoryMapDataBase plain;
    Galdrimon::Test::TDataBaseRoutingMap map{{&plain}};
    EXPECT_EQ(ThrownCode([&] { CTurnExpandedCompactRouter(map, plain); }), KErrorUnimplemented);
}

/*
The end on a private one-way drive, reached only by the private one-way drive into it
(tests/data/route/private_driveway.osm). The closed roads opened round the end reached those
the end's road leads on to, and those leading onto it only through the way back along it,
which a one-way road closes: the drive in stayed closed and no route was found (61). The
compact router drives in as the turn-expanded router does.
*/
TEST(TurnExpandedCompactFixture, EndOnAPrivateOneWayDriveIsReachedByTheDriveIn)
{
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/private_driveway.osm";
    Galdrimon::Test::CTemporaryFolder folder("private-driveway");
    // 160 m along the Parkstrasse, 185 m in, 60 m and 64 m out.
    double metres = 0;
    for (const std::string kind : {"t", "tc"})
    {
        SCOPED_TRACE(kind);
        ASSERT_EQ(Galdrimon::Test::RunSkelborIn(folder, "-route=" + kind + " '" + osm + "' " + kind + ".qvf1"), 0)
            << Galdrimon::Test::FileContents(folder / "log.txt");
        Galdrimon::Test::TOpenMaps opened({folder / (kind + ".qvf1")});
        std::unique_ptr<Router::CRouter> router = Galdrimon::Test::MakeRouterForTable(*opened.map, opened.list);
        TRoutePoint from, to;
        from.point = opened.list[0]->DegreesToMapPointInt(6.9980, 44.0000);
        to.point = opened.list[0]->DegreesToMapPointInt(7.00175, 44.00055);
        std::unique_ptr<CRoute> route;
        const uint32_t code = ThrownCode([&] {
            router->FindPath(from, to, 0, nullptr, nullptr);
            route = router->CreateRoute();
        });
        ASSERT_EQ(code, 0u);
        ASSERT_TRUE(route);
        if (metres == 0)
        {
            EXPECT_NEAR(route->Distance(), 160 + 185 + 60 + 64, 10);
            metres = route->Distance();
        }
        else
            EXPECT_NEAR(route->Distance(), metres, 2);
    }
}

TEST(TurnExpandedCompactMonaco, RoutesCostWhatTheTurnExpandedRouterFinds)
{
    const std::string path = Galdrimon::Test::CompiledMonacoMap("-route=tc");
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    CFileInputStream stream(path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    Galdrimon::Test::TDataBaseRoutingMap map({&database});
    CTurnExpandedCompactRouter compact(map, database);
    CTurnExpandedRouter full(map, {&database}, {}, nullptr);
    const auto& nodes = compact.Graph().Nodes();
    std::mt19937 random(49);
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(compact.Graph().NodeCount() - 1));
    for (const TRouteProfile& profile : {TRouteProfile(), TRouteProfile(TRouteProfile::KWalk)})
    {
        ASSERT_EQ(compact.SetProfile(profile, true), TResult());
        ASSERT_EQ(full.SetProfile(profile, true), TResult());
        int compared = 0;
        for (int k = 0; k < 200 && compared < 40; k++)
        {
            const auto& a = nodes[pick(random)];
            const auto& b = nodes[pick(random)];
            const TPointFP da = database.MapPointToDegrees(TPoint(a.x, a.y));
            const TPointFP db = database.MapPointToDegrees(TPoint(b.x, b.y));
            if (std::hypot((da.x - db.x) * std::cos(da.y * KPi / 180), da.y - db.y) * 111000 < 1000)
                continue;
            const TRoutePoint start = Point(a.x, a.y), end = Point(b.x, b.y);
            uint64_t c1 = 0, c2 = 0;
            const uint32_t r1 = ThrownCode([&] { compact.FindPath(start, end, 0, &c1, nullptr); });
            const uint32_t r2 = ThrownCode([&] { full.FindPath(start, end, 0, &c2, nullptr); });
            SCOPED_TRACE(testing::Message() << k << ": " << a.x << "," << a.y << " to " << b.x << "," << b.y);
            EXPECT_EQ(r1, r2);
            if (r1 != 0 || r2 != 0)
                continue;
            compared++;
            // The routers join a route point to its road differently (the compact router costs
            // a turn onto or off the road where the point lies 10 m or more from it): up to a
            // turn at each end apart.
            const double turn = double(std::max(compact.CompiledProfile().turn_cost,
                                                compact.CompiledProfile().cross_traffic_turn_cost));
            EXPECT_NEAR(double(c1), double(c2), 0.01 * double(c2) + 2 * turn);
            const std::unique_ptr<CRoute> route = compact.CreateRoute();
            EXPECT_GT(route->Distance(), 900);
        }
        EXPECT_GE(compared, 20);
    }
}

// A textbook search over the table's nodes and turns from the router's own attachments and
// costs: the router's A* search, its heap and its restricted zones must find the same cost.
// Start and end on one pair are left out: the search then adds nodes of its own.
uint64_t PlainSearchCost(const CTurnExpandedCompactRouter& router)
{
    const auto& graph = router.Graph();
    const uint32_t n = uint32_t(graph.NodeCount());
    const uint32_t target = n;
    std::vector<uint64_t> cost(n + 1, UINT64_MAX);
    using TEntry = std::pair<uint64_t, uint32_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> queue;
    const auto reach = [&](uint32_t node, uint64_t v) {
        if (v < KImpassable && v < cost[node])
        {
            cost[node] = v;
            queue.push({v, node});
        }
    };
    const uint32_t endNode = router.EndAttachment().node;
    const bool endAtJunction = !router.EndAttachment().ways.empty();
    for (const auto& [node, v] : router.StartCosts())
        reach(node, v);
    const auto endCosts = router.EndCosts();
    while (!queue.empty())
    {
        const auto [v, node] = queue.top();
        queue.pop();
        if (v != cost[node])
            continue;
        if (node == target)
            return v;
        for (const auto& [from, toTarget] : endCosts)
            if (from == node && toTarget != KImpassable)
                reach(target, v + toTarget);
        // An end inside its pair's arc: the pair's nodes lead only to T.
        if (!endAtJunction && node / 2 == endNode / 2)
            continue;
        for (uint32_t t = graph.Nodes()[node].first_turn; t < graph.Nodes()[node + 1].first_turn; t++)
        {
            const auto& turn = graph.Turns()[t];
            const uint32_t turnCost = router.SearchTurnCost(node, turn.to, turn.access, turn.flags);
            if (turnCost != KImpassable)
                reach(turn.to, v + router.SearchNodeCost(turn.to) + turnCost);
        }
    }
    return KImpassable;
}

TEST(TurnExpandedCompactMonaco, CostsEqualAPlainSearchOverTheTable)
{
    const std::string path = Galdrimon::Test::CompiledMonacoMap("-route=tc");
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    CFileInputStream stream(path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    Galdrimon::Test::TDataBaseRoutingMap map({&database});
    CTurnExpandedCompactRouter router(map, database);
    const auto& nodes = router.Graph().Nodes();
    // Route points up to 40 m off a junction, so that most lie along an arc.
    const int32_t offset = int32_t(40 / database.PointUnitSize());
    std::mt19937 random(4);
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(router.Graph().NodeCount() - 1));
    std::uniform_int_distribution<int32_t> shift(-offset, offset);
    for (const int32_t type : {TRouteProfile::KCar, TRouteProfile::KWalk})
    {
        SCOPED_TRACE(type);
        ASSERT_EQ(router.SetProfile(TRouteProfile(type), true), TResult());
        int compared = 0;
        for (int k = 0; k < 300; k++)
        {
            const auto& a = nodes[pick(random)];
            const auto& b = nodes[pick(random)];
            const TRoutePoint start = Point(a.x + shift(random), a.y + shift(random));
            const TRoutePoint end = Point(b.x + shift(random), b.y + shift(random));
            // Every third search moves the points to junctions.
            const uint32_t flags = k % 3 == 0 ? 1 : 0;
            uint64_t cost = KImpassable;
            const uint32_t code = ThrownCode([&] { router.FindPath(start, end, flags, &cost, nullptr); });
            if (code == KErrorNoRoadsNearStartOfRoute || code == KErrorNoRoadsNearEndOfRoute ||
                router.StartAttachment().node == router.EndAttachment().node)
                continue;
            SCOPED_TRACE(testing::Message() << k << ": " << start.point.x << "," << start.point.y << " to "
                                            << end.point.x << "," << end.point.y << ", flags " << flags);
            const uint64_t plain = PlainSearchCost(router);
            if (code == KErrorRouteStartAndEndNotConnected)
                EXPECT_EQ(plain, KImpassable);
            else
            {
                ASSERT_EQ(code, 0u);
                EXPECT_EQ(cost, plain);
            }
            compared++;
        }
        EXPECT_GE(compared, 250);
    }
}

TEST(TurnExpandedCompactMoscow, CarRoutesMakeNoBannedTurn)
{
    const std::string path = Galdrimon::Test::CompiledSampleMap("moscow-ostankino-api-unordered.osm", "-route=tc");
    if (path.empty())
        GTEST_SKIP() << "the Moscow extract is not available";
    CFileInputStream stream(path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    Galdrimon::Test::TDataBaseRoutingMap map({&database});
    CTurnExpandedCompactRouter router(map, database);
    const auto& graph = router.Graph();
    size_t banned = 0;
    for (const auto& turn : graph.Turns())
        banned += (turn.flags & KTurnRestricted) ? 1 : 0;
    ASSERT_GT(banned, 0u);
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(graph.NodeCount() - 1));
    int found = 0;
    for (int k = 0; k < 60; k++)
    {
        const auto& a = graph.Nodes()[pick(random)];
        const auto& b = graph.Nodes()[pick(random)];
        if (ThrownCode([&] { router.FindPath(Point(a.x, a.y), Point(b.x, b.y), 0, nullptr, nullptr); }) != 0)
            continue;
        found++;
        const std::vector<uint32_t>& nodes = router.PathNodes();
        for (size_t i = 2; i + 1 < nodes.size(); i++)
        {
            const uint32_t from = router.TableNode(nodes[i - 1]), to = router.TableNode(nodes[i]);
            uint8_t flags = 0xFF;
            for (uint32_t t = graph.Nodes()[from].first_turn; t < graph.Nodes()[from + 1].first_turn; t++)
                if (graph.Turns()[t].to == to)
                    flags = graph.Turns()[t].flags;
            ASSERT_NE(flags, 0xFF) << "no turn from " << from << " to " << to;
            EXPECT_FALSE(flags & KTurnRestricted) << "banned turn from " << from << " to " << to;
        }
    }
    EXPECT_GT(found, 20);
}

} // namespace
