// The turn-expanded router: its graph of nodes and turns, attaching points and undoing it,
// paths on small hand-made networks and on the Monaco extract (checked against a plain
// Dijkstra search and against the A* router), route assembly, matrices and the
// connectivity probe, and bad input.
#include "ContourText.h"
#include "MonacoRouterFixture.h"
#include "RoadGraphDijkstra.h"
#include "SkelborMonaco.h"
#include "SmallRoadNetwork.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Projection.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/ChordBound.h"
#include "routing/Junction.h"
#include "routing/RoadJoining.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <random>
#include <string>
#include <system_error>
#include <vector>

using namespace Galdrimon;

namespace
{

using Test::DijkstraCost;

using Galdrimon::Test::ThrownCode;

using Galdrimon::Test::KResidential;
using Galdrimon::Test::Restriction;
constexpr uint32_t KNone = 0xFFFFFFFF;
constexpr double KRadiansPerDegree = 0.017453292519943295;

TRoutePoint Point(int32_t x, int32_t y, double maxDistance = 0)
{
    TRoutePoint p;
    p.point = TPoint(x, y);
    p.match.max_road_distance = maxDistance;
    return p;
}

// Gives the protected parts to the tests: a temporary node of its own, and threads that fail
// to start from the given one on.
class CTestRouter : public CTurnExpandedRouter
{
public:
    using CTurnExpandedRouter::CTurnExpandedRouter;
    using CTurnExpandedRouter::NewNode;
    std::thread StartThread(std::function<void()> work) override
    {
        if (++m_started >= m_failFrom)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return CTurnExpandedRouter::StartThread(std::move(work));
    }
    size_t m_failFrom = SIZE_MAX;
    size_t m_started = 0;
};

// Small networks in a database of whole metres near (0, 0).
class TurnExpandedSmall : public Galdrimon::Test::CSmallRoadNetwork<>
{
protected:
    std::unique_ptr<CTestRouter> Router(const TRouteProfile& profile = TRouteProfile())
    {
        auto router = std::make_unique<CTestRouter>(m_map, std::vector<CMapDataBase*>{&m_db}, std::vector<CString>{},
                                                    nullptr);
        EXPECT_EQ(router->SetProfile(profile, true), TResult());
        return router;
    }
    // The stored node running from one point to another.
    static uint32_t NodeBetween(const CTurnExpandedRouter& router, TPoint from, TPoint to)
    {
        for (uint32_t i = 0; i < router.StoredNodeCount(); i++)
            if (router.Nodes()[i].position == from && router.Nodes()[i ^ 1].position == to)
                return i;
        ADD_FAILURE() << "no node from " << from.x << "," << from.y << " to " << to.x << "," << to.y;
        return 0;
    }
    static uint32_t TurnBetween(const CTurnExpandedRouter& router, uint32_t from, uint32_t to)
    {
        for (size_t i = 0; i < router.Turns().size(); i++)
            if (router.Turns()[i].from == from && router.Turns()[i].to == to)
                return uint32_t(i);
        return KNone;
    }

    Galdrimon::Test::TDataBaseRoutingMap m_map{{&m_db}};
};

TEST_F(TurnExpandedSmall, NodesAndTurnsOfTheGraph)
{
    // One arc: two nodes and no turn back along it.
    {
        AddRoad("0,0 100,0");
        auto router = Router();
        EXPECT_EQ(router->Nodes().size(), 2u);
        EXPECT_EQ(router->Turns().size(), 0u);
    }
    // A junction of three arcs: two turns for every node arriving there, none at dead ends.
    AddRoad("100,0 200,0");
    AddRoad("100,0 100,100");
    auto router = Router();
    ASSERT_EQ(router->Nodes().size(), 6u);
    for (uint32_t i = 0; i < 6; i++)
    {
        SCOPED_TRACE(i);
        const bool arrivesAtJunction = router->Nodes()[i ^ 1].position == TPoint(100, 0);
        EXPECT_EQ(router->Nodes()[i].turns.Size(), arrivesAtJunction ? 2u : 0u);
        EXPECT_EQ(router->Nodes()[i].id, i + 1);
    }
}

TEST_F(TurnExpandedSmall, OneWayRulesAndBannedTurns)
{
    // A one-way road from (0,0) east; a turn from the west road north is banned.
    AddRoad("0,0 100,0", KResidential | 0x10);
    AddRoad("100,0 200,0");
    AddRoad("-100,0 0,0", KResidential | 0x8, Restriction(7 << 3 | 0));
    AddRoad("0,0 0,100", KResidential | 0x8, Restriction(7 << 3 | 2));
    auto router = Router();
    const uint32_t against = NodeBetween(*router, TPoint(100, 0), TPoint(0, 0));
    bool restricted = false;
    EXPECT_EQ(router->NodeCostAndRestricted(against, restricted), KImpassable);
    const uint32_t along = NodeBetween(*router, TPoint(0, 0), TPoint(100, 0));
    EXPECT_NE(router->NodeCostAndRestricted(along, restricted), KImpassable);
    int into = 0;
    for (const TRoadNodeTurn& turn : router->Turns())
        if (turn.to == against)
        {
            into++;
            EXPECT_TRUE(turn.access & 0x100000);
        }
    EXPECT_EQ(into, 1);

    const uint32_t west = NodeBetween(*router, TPoint(-100, 0), TPoint(0, 0));
    const uint32_t north = NodeBetween(*router, TPoint(0, 0), TPoint(0, 100));
    const uint32_t banned = TurnBetween(*router, west, north);
    ASSERT_NE(banned, KNone);
    EXPECT_TRUE(router->Turns()[banned].flags & KTurnRestricted);
    EXPECT_EQ(router->Turns()[banned].access, 0x5FE00000u);
    EXPECT_EQ(router->TurnCost(banned), KImpassable);
    EXPECT_EQ(router->Turns()[TurnBetween(*router, west, along)].access, 0u);

    // Walkers pay the plain turn cost.
    ASSERT_EQ(router->SetProfile(TRouteProfile(TRouteProfile::KWalk), true), TResult());
    uint32_t plain = 0, time = 0;
    TurnCostAndTime(uint8_t(router->Turns()[banned].flags & ~KTurnRestricted), router->CompiledProfile(), plain, time);
    EXPECT_EQ(router->TurnCost(banned), plain);
}

TEST_F(TurnExpandedSmall, PointsJoinTheirRoad)
{
    AddRoad("0,0 100,0 200,0");
    AddRoad("200,0 200,100");
    auto router = Router();
    const TRoutePoint end = Point(200, 80);

    // 3 m off the road with a heading along it: the start node is 5 m behind the split
    // point, and neither route nor geometry has it.
    TRoutePoint start = Point(50, 3);
    start.heading = TPoint(1024, 0);
    router->FindPath(start, end, 0, nullptr, nullptr);
    ASSERT_TRUE(router->StartMoved());
    EXPECT_EQ(router->Nodes()[router->StartNode()].position, TPoint(45, 0));
    CContour geometry;
    router->AppendPathGeometry(geometry, nullptr);
    ASSERT_GT(geometry.PointCount(), 1u);
    EXPECT_EQ(TPoint(geometry.PointAt(0).x, geometry.PointAt(0).y), TPoint(50, 0));

    // 20 m from the road: the node sits at the point, 20 m long; on the road: 1 m.
    router->FindPath(Point(50, 0), Point(150, 20), 0, nullptr, nullptr);
    const CRoadNode& far = router->Nodes()[router->DestinationNode()];
    EXPECT_EQ(far.position, TPoint(150, 20));
    EXPECT_EQ(far.length, 20u);
    EXPECT_EQ(router->Nodes()[router->StartNode()].length, 1u);

    // The route: no zero-length connector at the start, and the destination's line runs
    // from where the road was left to the point.
    const std::unique_ptr<CRoute> route = router->CreateRoute();
    ASSERT_GE(route->Segments().size(), 1u);
    for (const auto& segment : route->Segments())
    {
        const auto& points = segment->path.Points();
        ASSERT_GE(points.size(), 2u);
        EXPECT_NE(points.front(), points.back());
    }
    const auto& last = route->Segments().back()->path.Points();
    EXPECT_EQ(last.back(), TPoint(150, 20));
    EXPECT_NEAR(route->Distance(), 100 + 20, 2);
    EXPECT_NEAR(double(route->Segments().back()->type), 0x400, 0);
}

TEST_F(TurnExpandedSmall, StartAndEndOnOneStretchBothWays)
{
    // Both points split the same nodes; the second split keeps the part with its point.
    AddRoad("0,0 1000,0");
    auto router = Router();
    TRouteProfile shortest;
    shortest.shortest = true;
    ASSERT_EQ(router->SetProfile(shortest, true), TResult());
    for (const auto& [from, to] : {std::pair{300, 700}, std::pair{700, 300}, std::pair{650, 600}})
    {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        uint64_t cost = 0;
        router->FindPath(Point(from, 0), Point(to, 0), 0, &cost, nullptr);
        EXPECT_NEAR(double(cost), std::abs(to - from) + 1, 2);
        const std::unique_ptr<CRoute> route = router->CreateRoute();
        EXPECT_NEAR(route->Distance(), std::abs(to - from), 2);
    }
    router->ResetSearch();
    EXPECT_EQ(router->Nodes()[0].last_position, 1.0f);
    EXPECT_EQ(router->Nodes()[0].length, router->Nodes()[1].length);
}

TEST_F(TurnExpandedSmall, RoutesRoundTheBlockThroughAJunctionTwice)
{
    // A dead-end road from the south meets the main road at (0,0), where turning left (west)
    // is banned; the destination lies west. The only legal way turns right, goes round the
    // block east and comes back through (0,0).
    AddRoad("0,-100 0,0", KResidential | 0x8, Restriction(9 << 3 | 0));
    AddRoad("-200,0 0,0", KResidential | 0x8, Restriction(9 << 3 | 2));
    AddRoad("0,0 100,0");
    AddRoad("100,0 200,0");
    AddRoad("200,0 200,100 100,100 100,0");
    const TRoutePoint start = Point(0, -50), end = Point(-150, 0);
    auto router = Router();
    uint64_t cost = 0;
    router->FindPath(start, end, 0, &cost, nullptr);
    const std::unique_ptr<CRoute> route = router->CreateRoute();
    EXPECT_NEAR(route->Distance(), 50 + 100 + 100 + 300 + 100 + 150, 5);

    // A* passes the junction twice too: it settles the ways into a node, not the node.
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    uint64_t astarCost = 0;
    astar.FindPath(start, end, 0, &astarCost, nullptr);
    EXPECT_NEAR(astar.CreateRoute()->Distance(), route->Distance(), 5);
    EXPECT_NEAR(double(astarCost), double(cost), 0.01 * double(cost));
}

TEST_F(TurnExpandedSmall, TurningRoundAtAHeadedStartIsAUTurnAsInAStar)
{
    // A two-way road with a loop back to both its ends. A vehicle 3 m beside the road heading
    // east reaches the end 100 m east directly; heading west it either turns round there,
    // a U-turn of 300 s, or drives the loop (1,300 m), which is quicker. Both routers agree
    // on the route and its time.
    AddRoad("0,0 600,0");
    AddRoad("0,0 0,100 600,100 600,0");
    auto router = Router();
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    const TRoutePoint end = Point(400, 0);
    const struct
    {
        const char* what;
        TPoint heading;
        double metres;
    } cases[] = {
        {"along the way to the end", TPoint(1024, 0), 100},
        {"away from the end", TPoint(-1024, 0), 300 + 100 + 600 + 100 + 200},
        {"away from the end, a little askew", TPoint(-1024, 60), 300 + 100 + 600 + 100 + 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRoutePoint start = Point(300, 3);
        start.heading = c.heading;
        router->FindPath(start, end, 0, nullptr, nullptr);
        const std::unique_ptr<CRoute> route = router->CreateRoute();
        astar.FindPath(start, end, 0, nullptr, nullptr);
        const std::unique_ptr<CRoute> expected = astar.CreateRoute();
        EXPECT_NEAR(expected->Distance(), c.metres, 5);
        EXPECT_NEAR(route->Distance(), expected->Distance(), 2);
        EXPECT_NEAR(route->Time(), expected->Time(), 0.01 * expected->Time() + 1);
    }
}

TEST_F(TurnExpandedSmall, PointsNearAndAtARestrictedJunction)
{
    // The block of RoutesRoundTheBlockThroughAJunctionTwice: from the south road, turning west
    // at (0,0) is banned. A point on the south road 3 m before the junction is on that road:
    // A* (which joins it to the junction node) and the turn-expanded router both go round the
    // block. A point at the junction itself stands on none of its roads and may leave by any.
    AddRoad("0,-100 0,0", KResidential | 0x8, Restriction(9 << 3 | 0));
    AddRoad("-200,0 0,0", KResidential | 0x8, Restriction(9 << 3 | 2));
    AddRoad("0,0 100,0");
    AddRoad("100,0 200,0");
    AddRoad("200,0 200,100 100,100 100,0");
    struct TCase
    {
        const char* what;
        TRoutePoint start;
        double distance;
    };
    const TCase cases[] = {
        {"3 m before the junction", Point(0, -3), 3 + 100 + 100 + 300 + 100 + 150},
        {"at the junction", Point(0, 0), 150},
    };
    auto router = Router();
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (Router::CRouter* r : std::initializer_list<Router::CRouter*>{router.get(), &astar})
        {
            SCOPED_TRACE(r->Type());
            r->FindPath(c.start, Point(-150, 0), 0, nullptr, nullptr);
            EXPECT_NEAR(r->CreateRoute()->Distance(), c.distance, 5);
        }
    }
    // At the junction the route ends too, reached by any road; with both ends there it is empty.
    router->FindPath(Point(-150, 0), Point(0, 0), 0, nullptr, nullptr);
    EXPECT_NEAR(router->CreateRoute()->Distance(), 150, 5);
    uint64_t cost = 1;
    router->FindPath(Point(0, 0), Point(0, 0), 0, &cost, nullptr);
    EXPECT_EQ(router->CreateRoute()->Distance(), 0);
}

TEST_F(TurnExpandedSmall, ShortRoadPiecesKeepTheirFractionsOfASecond)
{
    // Forty pieces of 13 m each: the route and the matrix are timed by the length at the
    // road's speed, as A* times it, not rounded to whole seconds piece by piece.
    for (int i = 0; i < 40; i++)
        AddRoad(std::to_string(13 * i) + ",0 " + std::to_string(13 * (i + 1)) + ",0");
    auto router = Router();
    router->FindPath(Point(0, 0), Point(520, 0), 0, nullptr, nullptr);
    const double time = router->CreateRoute()->Time();
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    astar.FindPath(Point(0, 0), Point(520, 0), 0, nullptr, nullptr);
    const double expected = astar.CreateRoute()->Time();
    EXPECT_NEAR(time, expected, 0.02 * expected);
    std::vector<uint32_t> matrix;
    router->TimeDistanceMatrix(matrix, {TPoint(0, 0)}, {TPoint(520, 0)}, TLocationMatchParam());
    ASSERT_EQ(matrix.size(), 2u);
    EXPECT_NEAR(double(matrix[0]), expected, 0.02 * expected + 0.5);
}

TEST_F(TurnExpandedSmall, RestrictionsHoldAtTheirJunctionOnly)
{
    // Road X runs west to east through (0,0), where it must turn left onto Y (only left
    // turn); a side road meets X at (-100,0). Going on along X at (0,0) is banned, at (-100,0)
    // it is not. Road W carries a ban from itself onto itself (no U-turn): going on along W
    // at its node (100,-300) is no U-turn.
    AddRoad("-200,0 -100,0 0,0 150,0 200,0", KResidential | 0x8, Restriction(5 << 3 | 4));
    AddRoad("0,0 0,100 150,100 150,0", KResidential | 0x8, Restriction(5 << 3 | 6));
    AddRoad("-100,0 -100,-100");
    AddRoad("0,-300 100,-300 200,-300", KResidential | 0x8, Restriction({7 << 3 | 0, 7 << 3 | 2}));
    AddRoad("100,-300 100,-400");
    struct TCase
    {
        const char* what;
        TRoutePoint start, end;
        double distance;
    };
    const TCase cases[] = {
        {"through (0,0): round by Y", Point(-150, 0), Point(100, 0), 150 + 100 + 150 + 100 + 50},
        {"through (-100,0)", Point(-190, 0), Point(-50, 0), 140},
        {"along W", Point(50, -300), Point(150, -300), 100},
    };
    auto router = Router();
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (Router::CRouter* r : std::initializer_list<Router::CRouter*>{router.get(), &astar})
        {
            SCOPED_TRACE(r->Type());
            EXPECT_EQ(ThrownCode([&] { r->FindPath(c.start, c.end, 0, nullptr, nullptr); }), 0u);
            EXPECT_NEAR(r->CreateRoute()->Distance(), c.distance, 5);
        }
    }
}

// Roads A and B meet end to end at (0,0), with a restriction banning the way from A onto B:
// there is no junction there and no turn to pay for, but the ban holds, and the route goes
// round by C. From B onto A is not banned.
TEST_F(TurnExpandedSmall, ARestrictionHoldsWhereTwoRoadsMeetEndToEnd)
{
    AddRoad("-200,0 -100,0 0,0", KResidential | 0x8, Restriction(9 << 3 | 0));
    AddRoad("0,0 100,0 200,0", KResidential | 0x8, Restriction(9 << 3 | 2));
    AddRoad("-100,0 -100,100 100,100 100,0");
    auto router = Router();
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    for (Router::CRouter* r : std::initializer_list<Router::CRouter*>{router.get(), &astar})
    {
        SCOPED_TRACE(r->Type());
        EXPECT_EQ(ThrownCode([&] { r->FindPath(Point(-150, 0), Point(150, 0), 0, nullptr, nullptr); }), 0u);
        EXPECT_NEAR(r->CreateRoute()->Distance(), 50 + 400 + 50, 5);
        EXPECT_EQ(ThrownCode([&] { r->FindPath(Point(150, 0), Point(-150, 0), 0, nullptr, nullptr); }), 0u);
        EXPECT_NEAR(r->CreateRoute()->Distance(), 300, 5);
    }
}

TEST_F(TurnExpandedSmall, PointsJoinARoadTheVehicleMayUse)
{
    // A pedestrian street (closed to cars) through the point, an open street 14 m north of it
    // that leads into a town of open streets (a grid of 100 m blocks): a car starts on the open
    // street, a walker on the pedestrian one. Where no open road is near, or only a few open
    // roads that reach the town over closed ones, a car starts on the closed road.
    constexpr uint32_t KPedestrian = 0xA00;
    AddRoad("0,0 300,0", KPedestrian);
    AddRoad("0,14 300,14");
    AddRoad("0,0 0,14");
    AddRoad("300,0 300,14");
    AddRoad("300,14 300,500");
    for (int i = 0; i <= 8; i++)
        for (int j = 0; j < 8; j++)
        {
            const auto at = [](int x, int y) { return std::to_string(300 + 100 * x) + "," + std::to_string(500 + 100 * y); };
            AddRoad(at(j, i) + " " + at(j + 1, i));
            AddRoad(at(i, j) + " " + at(i, j + 1));
        }
    AddRoad("0,-400 1000,-400", KPedestrian);
    AddRoad("1000,-400 1000,-1000");
    AddRoad("600,-500 600,-450");
    AddRoad("600,-450 600,-400", KPedestrian);
    auto router = Router();
    AStar::CRouter astar(m_map, {&m_db}, false, nullptr, nullptr);
    for (Router::CRouter* r : std::initializer_list<Router::CRouter*>{router.get(), &astar})
    {
        SCOPED_TRACE(r->Type());
        ASSERT_EQ(r->SetProfile(TRouteProfile(), true), TResult());
        r->FindPath(Point(150, 0), Point(300, 400), 0, nullptr, nullptr);
        // From the point across to the open street: nothing along the closed one.
        const std::unique_ptr<CRoute> car = r->CreateRoute();
        const auto& points = car->Path().Points();
        ASSERT_GE(points.size(), 3u);
        EXPECT_EQ(points.front(), TPoint(150, 0));
        for (size_t i = 1; i < points.size(); i++)
            EXPECT_GE(points[i].y, 14) << i;
        EXPECT_NEAR(car->Distance(), 14 + 150 + 386, 20);
        // Nothing open within 100 m, or an open road alone: the closed road it is.
        for (const int32_t x : {500, 590})
        {
            r->FindPath(Point(x, -400), Point(1000, -900), 0, nullptr, nullptr);
            EXPECT_NEAR(r->CreateRoute()->Distance(), 1000 - x + 500, 20);
        }
        ASSERT_EQ(r->SetProfile(TRouteProfile(TRouteProfile::KWalk), true), TResult());
        r->FindPath(Point(150, 0), Point(300, 400), 0, nullptr, nullptr);
        const std::unique_ptr<CRoute> walk = r->CreateRoute();
        ASSERT_FALSE(walk->Segments().empty());
        EXPECT_EQ(walk->Segments().front()->path.Points().front().y, 0);
    }
}

TEST_F(TurnExpandedSmall, TurnsCountTheChoicesOfTheProfile)
{
    // A road turning north where a footway goes on east: for a car there is no other way to
    // take, so the turn costs nothing; a walker has a choice there.
    constexpr uint32_t KFootway = 0;
    AddRoad("0,0 100,0");
    AddRoad("100,0 100,100");
    AddRoad("100,0 200,0", KFootway, CString(), "path/foot");
    auto router = Router();
    const uint32_t turn = TurnBetween(*router, NodeBetween(*router, TPoint(0, 0), TPoint(100, 0)),
                                      NodeBetween(*router, TPoint(100, 0), TPoint(100, 100)));
    ASSERT_NE(turn, KNone);
    EXPECT_FALSE(router->ProfileTurnFlags(turn) & KTurnRealJunction);
    EXPECT_EQ(router->TurnCost(turn), 0u);
    ASSERT_EQ(router->SetProfile(TRouteProfile(TRouteProfile::KWalk), true), TResult());
    EXPECT_TRUE(router->ProfileTurnFlags(turn) & KTurnRealJunction);
}

TEST_F(TurnExpandedSmall, RoadsThatComeBackToTheirJunction)
{
    // A loop leaving the end of a road and coming back there: points on it are reached the
    // short way round, whichever way that is.
    AddRoad("0,0 100,0");
    AddRoad("100,0 200,0 200,100 100,100 100,0");
    auto router = Router();
    const std::pair<TPoint, double> ends[] = {{TPoint(150, 0), 100}, {TPoint(200, 20), 170}, {TPoint(100, 50), 100}};
    for (const auto& [end, distance] : ends)
    {
        SCOPED_TRACE(testing::Message() << end.x << "," << end.y);
        router->FindPath(Point(50, 0), Point(end.x, end.y), 0, nullptr, nullptr);
        const std::unique_ptr<CRoute> route = router->CreateRoute();
        EXPECT_NEAR(route->Distance(), distance, 2);
        EXPECT_EQ(route->Path().Points().back(), end);
    }
}

TEST_F(TurnExpandedSmall, PrivateRoadsOnlyAtTheEnds)
{
    constexpr uint32_t KFootway = 0;
    AddRoad("0,0 100,0", KFootway, CString(), "path/foot");
    AddRoad("100,0 300,0");
    AddRoad("300,0 300,300 100,300 100,100");
    AddRoad("300,0 100,100", KFootway, CString(), "path/foot");
    auto router = Router();
    // Reached through the footway at the destination.
    uint64_t cost = 0;
    router->FindPath(Point(300, 0), Point(20, 0), 0, &cost, nullptr);
    EXPECT_NEAR(router->CreateRoute()->Distance(), 280, 2);
    // Between two usable roads the footway shortcut stays closed.
    router->FindPath(Point(300, 0), Point(100, 101), 0, &cost, nullptr);
    EXPECT_GT(router->CreateRoute()->Distance(), 500);
}

TEST_F(TurnExpandedSmall, BadInput)
{
    EXPECT_EQ(ThrownCode([&] { CTurnExpandedRouter(m_map, {}, {}, nullptr); }), KErrorGeneral);
    EXPECT_EQ(ThrownCode([&] { CTurnExpandedRouter(m_map, {nullptr}, {}, nullptr); }), KErrorGeneral);
    AddRoad("0,0 100,0");
    AddRoad("0,1000 100,1000");
    auto router = Router();
    EXPECT_EQ(ThrownCode([&] { router->FindPath(Point(50, 500), Point(50, 0), 0, nullptr, nullptr); }),
              KErrorNoRoadsNearStartOfRoute);
    EXPECT_EQ(ThrownCode([&] { router->FindPath(Point(50, 0), Point(50, 500), 0, nullptr, nullptr); }),
              KErrorNoRoadsNearEndOfRoute);
    EXPECT_EQ(ThrownCode([&] { router->FindPath(Point(50, 0), Point(50, 1000), 0, nullptr, nullptr); }),
              KErrorRouteStartAndEndNotConnected);
    router->ResetSearch();
    const uint32_t lonely = router->NewNode();
    EXPECT_EQ(ThrownCode([&] { router->NodeGeometry(lonely); }), KErrorCorrupt);
    router->ResetSearch();
    EXPECT_EQ(router->Nodes().size(), 4u);
}

TEST_F(TurnExpandedSmall, NearestArcsAreBothNodesForward)
{
    AddRoad("0,0 100,0");
    auto router = Router();
    const std::vector<Router::TArcKey> arcs = router->NearestArcs(Point(50, 5));
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].arc, 1);
    EXPECT_EQ(arcs[1].arc, 2);
    EXPECT_TRUE(arcs[0].forward);
    EXPECT_TRUE(arcs[1].forward);
}

TEST_F(TurnExpandedSmall, MatrixCellsAndSlices)
{
    AddRoad("0,0 100,0 200,0");
    AddRoad("200,0 200,200");
    AddRoad("1000,0 1100,0"); // an island
    auto router = Router();
    const std::vector<TPoint> starts{{0, 0}, {50, 5000}, {100, 0}};
    const std::vector<TPoint> ends{{100, 0}, {200, 150}, {1050, 0}, {50, 5000}};
    std::vector<uint32_t> m;
    router->TimeDistanceMatrix(m, starts, ends, TLocationMatchParam());
    ASSERT_EQ(m.size(), 2 * 3 * 4u);
    const auto cell = [&](size_t i, size_t j) { return std::pair{m[2 * (i * 4 + j)], m[2 * (i * 4 + j) + 1]}; };
    EXPECT_EQ(cell(2, 0), std::pair(0u, 0u));
    for (size_t j = 0; j < 4; j++)
        EXPECT_EQ(cell(1, j), std::pair(KNone, KNone)) << j;
    for (size_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(cell(i, 2), std::pair(KNone, KNone)) << i;
        EXPECT_EQ(cell(i, 3), std::pair(KNone, KNone)) << i;
    }
    // Points on their roads: the lengths along the roads, as their routes have them.
    EXPECT_NEAR(double(cell(0, 0).second), 100, 2);
    EXPECT_NEAR(double(cell(0, 1).second), 350, 2);
    EXPECT_GT(cell(0, 1).first, 0u);

    using TSlices = std::vector<std::pair<size_t, size_t>>;
    EXPECT_EQ(CTurnExpandedRouter::MatrixSlices(7, 400, 3), (TSlices{{0, 2}, {2, 4}, {4, 7}}));
    EXPECT_EQ(CTurnExpandedRouter::MatrixSlices(10, 10, 8), (TSlices{{0, 10}}));
    EXPECT_EQ(CTurnExpandedRouter::MatrixSlices(100, 100, 1), (TSlices{{0, 100}}));
}

TEST_F(TurnExpandedSmall, ProbeConnectivity)
{
    // 15 arcs: 30 nodes.
    for (int k = 0; k < 15; k++)
        AddRoad(std::to_string(k * 100) + ",0 " + std::to_string(k * 100 + 100) + ",0");
    auto router = Router();
    EXPECT_EQ(router->Nodes().size(), 30u);
    EXPECT_EQ(router->ProbeConnectivity(Point(250, 3)), 2);
    EXPECT_EQ(router->ProbeConnectivity(Point(250, 3000)), 3);
}

// The Monaco extract, with an A* router over the same map for comparison.
class TurnExpandedMonaco : public Galdrimon::Test::TMonacoRouterFixture
{
protected:
    void SetUp() override
    {
        TMonacoRouterFixture::SetUp();
        if (IsSkipped())
            return;
        m_te = std::make_unique<CTestRouter>(*m_map, std::vector<CMapDataBase*>{m_db.get()}, std::vector<CString>{},
                                             nullptr);
    }
    // Junctions of the A* graph with a road usable away from them.
    std::vector<uint32_t> UsableJunctions()
    {
        std::vector<uint32_t> usable;
        const CRoadGraph& graph = m_router->Graph();
        for (uint32_t n = 0; n < graph.Nodes().size(); n++)
        {
            const TRoadNodeArcs& arcs = graph.Nodes()[n].arcs;
            bool all = arcs.Size() > 0;
            for (size_t i = 0; i < arcs.Size(); i++)
                all = all && m_router->ArcCost(arcs[i], n, false) != KImpassable &&
                      m_router->ArcCost(arcs[i], graph.Arcs()[arcs[i]].start_node == n ? graph.Arcs()[arcs[i]].end_node
                                                                                     : graph.Arcs()[arcs[i]].start_node,
                                        false) != KImpassable;
            if (all)
                usable.push_back(n);
        }
        return usable;
    }
    TRoutePoint JunctionPoint(uint32_t node)
    {
        const TRoadNode& n = m_router->Graph().Nodes()[node];
        return Point(n.x, n.y);
    }
    // A point within 30 map metres east and north of a junction drawn from junctions.
    TRoutePoint NearJunction(const std::vector<uint32_t>& junctions, std::mt19937& random)
    {
        const int32_t reach = int32_t(30 / m_router->Scale());
        std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
        std::uniform_int_distribution<int32_t> offset(-reach, reach);
        const TRoutePoint at = JunctionPoint(junctions[pick(random)]);
        return Point(at.point.x + offset(random), at.point.y + offset(random));
    }
    // Points on roads that the A* router's profile may use one way or both, at least 20 map
    // metres from either end of their stretch (so that the directions at the junctions, taken
    // 10 map metres out, are those of the whole arc for A* too): the middle of a random
    // segment of a random arc, no point twice.
    std::vector<TRoutePoint> PointsInsideStretches(size_t count, uint32_t seed)
    {
        const CRoadGraph& graph = m_router->Graph();
        std::mt19937 random(seed);
        std::uniform_int_distribution<size_t> pickArc(0, graph.Arcs().size() - 1);
        std::vector<TRoutePoint> points;
        const double unitsPerMetre = 1 / m_router->Scale();
        while (points.size() < count)
        {
            const uint32_t index = uint32_t(pickArc(random));
            const TRoadArc& arc = graph.Arcs()[index];
            if (arc.point_count < 2 || (m_router->ArcCost(index, arc.start_node, false) == KImpassable &&
                                        m_router->ArcCost(index, arc.end_node, false) == KImpassable))
                continue;
            const std::unique_ptr<CMapObject> object = arc.database->LoadObject(arc.object_id);
            if (!object || object->ContourCount() == 0)
                continue;
            const TContour contour = object->ContourAt(0);
            const size_t k = arc.first_point + size_t(random() % (arc.point_count - 1));
            const TPoint a = contour.XY(k), b = contour.XY(k + 1);
            const TPoint mid((a.x + b.x) / 2, (a.y + b.y) / 2);
            const TRoadNode& s = graph.Nodes()[arc.start_node];
            const TRoadNode& e = graph.Nodes()[arc.end_node];
            if (std::hypot(double(mid.x) - s.x, double(mid.y) - s.y) < 20 * unitsPerMetre ||
                std::hypot(double(mid.x) - e.x, double(mid.y) - e.y) < 20 * unitsPerMetre ||
                std::any_of(points.begin(), points.end(), [&](const TRoutePoint& p) { return p.point == mid; }))
                continue;
            points.push_back(Point(mid.x, mid.y));
        }
        return points;
    }
    std::unique_ptr<CTestRouter> m_te;
};

// Whether the A* router's last path passes a junction of two roads by a banned move: the A*
// search weighs turns only where more than two roads meet.
bool PassesBannedJoin(const AStar::CRouter& router)
{
    const CRoadGraph& graph = router.Graph();
    const std::vector<uint32_t>& nodes = router.PathNodes();
    const std::vector<uint32_t>& arcs = router.PathArcs();
    for (size_t k = 1; k + 1 < nodes.size() && k < arcs.size(); k++)
    {
        if (graph.Nodes()[nodes[k]].arcs.Size() != 2)
            continue;
        std::vector<TJunctionWay> ways(2);
        ways[0].restriction_list = graph.Arcs()[arcs[k - 1]].restriction_list;
        ways[1].restriction_list = graph.Arcs()[arcs[k]].restriction_list;
        TJunction junction;
        junction.Build(ways, 0, 1, router.CompiledProfile(), &graph.RestrictionLists(), false);
        if (junction.restricted)
            return true;
    }
    return false;
}

TEST_F(TurnExpandedMonaco, CarCostsInsideStretchesNeverExceedAStar)
{
    // The turn-expanded path starts with the point's own node (a metre of unclassified road,
    // which A* has not); otherwise every path of the A* search that makes no banned move is
    // one of the turn-expanded graph too, with the same node, arc and turn costs.
    const std::vector<TRoutePoint> points = PointsInsideStretches(400, 77);
    const size_t builtNodes = m_router->Graph().Nodes().size();
    int compared = 0, banned = 0;
    for (size_t k = 0; k + 1 < points.size(); k += 2)
    {
        const TRoutePoint& from = points[k];
        const TRoutePoint& to = points[k + 1];
        SCOPED_TRACE(testing::Message() << "pair " << k / 2 << ": " << from.point.x << "," << from.point.y << " to "
                                        << to.point.x << "," << to.point.y);
        uint64_t astarCost = 0, teCost = 0;
        const uint32_t astarCode = ThrownCode([&] { m_router->FindPath(from, to, 0, &astarCost, nullptr); });
        // A* joins a point within 5 metres of a junction at the junction itself.
        if (astarCode != 0 || m_router->PathNodes().front() < builtNodes || m_router->PathNodes().back() < builtNodes)
            continue;
        if (PassesBannedJoin(*m_router))
        {
            banned++;
            continue;
        }
        ASSERT_EQ(ThrownCode([&] { m_te->FindPath(from, to, 0, &teCost, nullptr); }), 0u);
        compared++;
        const uint64_t startNode = m_te->Nodes()[m_te->StartNode()].cost;
        EXPECT_LE(teCost - startNode, astarCost);
    }
    EXPECT_GT(compared, 120);
    EXPECT_LT(banned, compared / 10);
}

TEST_F(TurnExpandedMonaco, AttachingAndResettingLeavesTheGraphAsStored)
{
    const auto snapshot = [&]
    {
        std::vector<uint64_t> values;
        for (const CRoadNode& n : m_te->Nodes())
        {
            values.insert(values.end(), {n.id, uint64_t(uint32_t(n.position.x)), uint64_t(uint32_t(n.position.y)),
                                         n.length, n.road_type_index, n.object_id,
                                         uint64_t(double(n.first_position) * 1024), uint64_t(double(n.last_position) * 1024),
                                         n.marked, n.turns.Size()});
            for (size_t i = 0; i < n.turns.Size(); i++)
                values.push_back(n.turns[i]);
        }
        for (const TRoadNodeTurn& t : m_te->Turns())
            values.insert(values.end(), {t.access, t.from, t.to, t.flags});
        return values;
    };
    const std::vector<uint64_t> before = snapshot();
    const TRect bounds = m_db->Extent();
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> x(bounds.minX, bounds.maxX), y(bounds.minY, bounds.maxY);
    const std::vector<uint32_t> junctions = UsableJunctions();
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    for (int round = 0; round < 1000; round++)
    {
        // Points near roads: a junction moved a little, twice on the same stretch now and then.
        const TRoutePoint a = JunctionPoint(junctions[pick(random)]);
        TRoutePoint b = a;
        b.point.x += int32_t(random() % 64) - 32;
        b.point.y += int32_t(random() % 64) - 32;
        for (const TRoutePoint& p : {a, b, round % 3 == 0 ? b : Point(x(random), y(random))})
            ThrownCode([&] { m_te->AttachPoint(p, round % 5 == 0, true); });
        m_te->ResetSearch();
    }
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(TurnExpandedMonaco, RestrictedZonesAreThoseOfFollowingTheTurns)
{
    // After each search, the marked nodes are the restricted ones reached through restricted
    // nodes, by the turns of the graph as the search left it and the reverse directions of
    // stored nodes, from every temporary node and every stored node given a temporary turn;
    // a node that turns onto an open node reaching at least KSmallIslandNodes nodes over open
    // nodes ends the zone there. Random points of the built-up part of Monaco, where many join footways or private roads.
    std::mt19937 random(13);
    std::uniform_real_distribution<double> lon(7.4090, 7.4390), lat(43.7250, 43.7500);
    const auto near = [&]
    {
        TRoutePoint p;
        p.point = m_db->DegreesToMapPointInt(lon(random), lat(random));
        return p;
    };
    size_t zones = 0;
    for (int round = 0; round < 200; round++)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const TRoutePoint start = near(), end = near();
        if (ThrownCode([&] { m_te->FindPath(start, end, 0, nullptr, nullptr); }) != 0)
            continue;
        const std::vector<CRoadNode>& nodes = m_te->Nodes();
        const auto& turns = m_te->Turns();
        const size_t stored = m_te->StoredNodeCount();
        const auto restricted = [&](uint32_t n)
        {
            CRoadNode copy = nodes[n];
            copy.Cost(m_te->CompiledProfile());
            return copy.restricted;
        };
        std::vector<uint8_t> expected(nodes.size(), 0);
        std::vector<uint32_t> stack;
        for (uint32_t n = 0; n < nodes.size(); n++)
        {
            bool seed = n >= stored;
            for (size_t i = 0; i < nodes[n].turns.Size() && !seed; i++)
                seed = nodes[n].turns[i] >= m_te->StoredTurnCount();
            if (seed)
                stack.push_back(n);
        }
        while (!stack.empty())
        {
            const uint32_t b = stack.back();
            stack.pop_back();
            if (expected[b] || !restricted(b))
                continue;
            expected[b] = 1;
            bool leadsOut = false;
            for (size_t i = 0; i < nodes[b].turns.Size() && !leadsOut; i++)
            {
                const uint32_t e = turns[nodes[b].turns[i]].to;
                if (restricted(e))
                    continue;
                std::vector<uint32_t> island{e};
                for (size_t k = 0; k < island.size() && island.size() < KSmallIslandNodes; k++)
                {
                    std::vector<uint32_t> next;
                    for (size_t t = 0; t < nodes[island[k]].turns.Size(); t++)
                        next.push_back(turns[nodes[island[k]].turns[t]].to);
                    if (island[k] < stored)
                        next.push_back(island[k] ^ 1);
                    for (const uint32_t to : next)
                        if (std::find(island.begin(), island.end(), to) == island.end() &&
                            (!restricted(to) || (to < stored && !restricted(to ^ 1))))
                            island.push_back(to);
                }
                leadsOut = island.size() >= KSmallIslandNodes;
            }
            if (leadsOut)
                continue;
            for (size_t i = 0; i < nodes[b].turns.Size(); i++)
            {
                const uint32_t e = turns[nodes[b].turns[i]].to;
                stack.push_back(e);
                if (e < stored)
                    stack.push_back(e ^ 1);
            }
        }
        size_t differ = 0, marked = 0;
        for (uint32_t n = 0; n < nodes.size(); n++)
        {
            differ += nodes[n].marked != bool(expected[n]);
            marked += nodes[n].marked;
        }
        EXPECT_EQ(differ, 0u);
        zones += marked > 2;
    }
    EXPECT_GE(zones, 5u);
}

// A start standing at a junction has a line of no length, which costs nothing.
TEST_F(TurnExpandedMonaco, WalkingCostsArePlainDijkstra)
{
    TRouteProfile walk(TRouteProfile::KWalk);
    walk.shortest = true;
    ASSERT_EQ(m_router->SetProfile(walk, true), TResult());
    ASSERT_EQ(m_te->SetProfile(walk, true), TResult());
    const std::vector<uint32_t> junctions = UsableJunctions();
    ASSERT_GT(junctions.size(), 1000u);
    std::mt19937 random(31);
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    int connected = 0;
    for (int k = 0; k < 100; k++)
    {
        const uint32_t from = junctions[pick(random)], to = junctions[pick(random)];
        SCOPED_TRACE(testing::Message() << "pair " << k << ": " << from << " to " << to);
        const uint32_t expected = DijkstraCost(m_router->Graph(), m_router->CompiledProfile(), from, to);
        if (expected == KImpassable || from == to)
            continue;
        uint64_t cost = 0;
        ASSERT_EQ(ThrownCode([&] { m_te->FindPath(JunctionPoint(from), JunctionPoint(to), 0, &cost, nullptr); }), 0u);
        connected++;
        EXPECT_GE(cost, uint64_t(expected));
        EXPECT_LE(double(cost), expected * 1.003 + 1);
    }
    EXPECT_GT(connected, 60);
}

TEST_F(TurnExpandedMonaco, RoutesWithLandmarksCostWhatASearchWithoutEstimateFinds)
{
    // Points near junctions and along roads (split roads, joining lines, points joined at a
    // junction, turn costs and bans, closed roads at the ends when walking): the router makes
    // its landmarks after its first few searches, and its costs stay those of a router that
    // searches without any estimate.
    CTestRouter plain(*m_map, std::vector<CMapDataBase*>{m_db.get()}, std::vector<CString>{}, nullptr);
    plain.SetUseEstimate(false);
    const std::vector<uint32_t> junctions = UsableJunctions();
    const std::vector<TRoutePoint> inside = PointsInsideStretches(60, 5);
    for (const int32_t vehicle : {TRouteProfile::KCar, TRouteProfile::KWalk})
    {
        SCOPED_TRACE(testing::Message() << "vehicle " << vehicle);
        CTestRouter router(*m_map, std::vector<CMapDataBase*>{m_db.get()}, std::vector<CString>{}, nullptr);
        ASSERT_EQ(router.SetProfile(TRouteProfile(vehicle), true), TResult());
        ASSERT_EQ(plain.SetProfile(TRouteProfile(vehicle), true), TResult());
        std::mt19937 random(13);
        std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
        const auto near = [&] { return NearJunction(junctions, random); };
        int found = 0;
        uint64_t steps = 0, plainSteps = 0;
        for (size_t k = 0; k < 90; k++)
        {
            // Every third pair ends inside a stretch, every third starts exactly at a junction.
            const TRoutePoint start = k % 3 == 1 ? JunctionPoint(junctions[pick(random)]) : near();
            const TRoutePoint end = k % 3 == 2 ? inside[k % inside.size()] : near();
            SCOPED_TRACE(testing::Message() << "pair " << k);
            uint64_t cost = 0, plainCost = 0;
            int64_t searched = 0, plainSearched = 0;
            const uint32_t code = ThrownCode([&] { searched = router.FindPath(start, end, 0, &cost, nullptr); });
            ASSERT_EQ(code, ThrownCode([&] { plainSearched = plain.FindPath(start, end, 0, &plainCost, nullptr); }));
            if (code != 0)
                continue;
            found++;
            EXPECT_EQ(cost, plainCost);
            if (k >= 10)
            {
                steps += uint64_t(searched);
                plainSteps += uint64_t(plainSearched);
            }
        }
        EXPECT_GT(found, 60);
        // The landmarks spare more than half the labels a search without estimate settles
        // (the distance alone spares about a quarter in this city).
        EXPECT_LT(steps * 2, plainSteps) << steps << " against " << plainSteps;
    }
}

TEST_F(TurnExpandedMonaco, LandmarkEstimatesNeverExceedTheCostLeft)
{
    // Where a label's estimate (its key less its cost) is above the distance estimate, it is
    // the landmarks' bound: it must not exceed the cheapest way on to the destination in the
    // graph as the search left it (points joined, their roads split), not through the start.
    const std::vector<uint32_t> junctions = UsableJunctions();
    std::mt19937 random(29);
    const auto near = [&] { return NearJunction(junctions, random); };
    const TCompiledProfile& profile = m_te->CompiledProfile();
    size_t bounded = 0;
    for (int k = 0; k < 40; k++)
    {
        SCOPED_TRACE(testing::Message() << "pair " << k);
        if (ThrownCode([&] { m_te->FindPath(near(), near(), 0, nullptr, nullptr); }) != 0 || k < 8)
            continue;
        const auto& nodes = m_te->Nodes();
        const auto& turns = m_te->Turns();
        const auto& labels = m_te->Labels();
        // The cost on from the start of each node to the start of the destination.
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> reaching(nodes.size());
        for (uint32_t t = 0; t < turns.size(); t++)
        {
            const uint32_t from = turns[t].from;
            const uint32_t node = nodes[from].UncachedCost(profile), turn = m_te->TurnCost(t);
            if (from != m_te->StartNode() && node != KImpassable && turn != KImpassable)
                reaching[turns[t].to].emplace_back(from, node + turn);
        }
        std::vector<uint64_t> left(nodes.size(), UINT64_MAX);
        using TEntry = std::pair<uint64_t, uint32_t>;
        std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> open;
        left[m_te->DestinationNode()] = 0;
        open.push({0, m_te->DestinationNode()});
        while (!open.empty())
        {
            const auto [c, n] = open.top();
            open.pop();
            if (c == left[n])
                for (const auto& [from, cost] : reaching[n])
                    if (c + cost < left[from])
                        open.push({left[from] = c + cost, from});
        }
        const CRoadNode& end = nodes[m_te->DestinationNode()];
        const TUnitVector target = UnitVectorOf(double(end.longitude) * KRadiansPerDegree, double(end.latitude) * KRadiansPerDegree);
        const uint32_t serial = labels[m_te->StartNode()].serial;
        for (uint32_t n = 0; n < m_te->StoredNodeCount(); n++)
        {
            const CRoadNodeLabel& label = labels[n];
            if (label.serial != serial)
                continue;
            const double distance = double(profile.minimum_cost) *
                ChordMetres(UnitVectorOf(double(nodes[n].longitude) * KRadiansPerDegree,
                                         double(nodes[n].latitude) * KRadiansPerDegree),
                            target);
            const uint32_t estimate = label.key - label.cost;
            if (double(estimate) <= distance + 1)
                continue;
            bounded++;
            EXPECT_LE(estimate, left[n]) << "node " << n;
        }
    }
    EXPECT_GT(bounded, 1000u);
}

TEST_F(TurnExpandedMonaco, MatrixOnThreadsMatchesRoutes)
{
    const std::vector<uint32_t> junctions = UsableJunctions();
    std::mt19937 random(12);
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    std::vector<TPoint> starts, ends;
    for (int i = 0; i < 30; i++)
        starts.push_back(JunctionPoint(junctions[pick(random)]).point);
    for (int j = 0; j < 50; j++)
        ends.push_back(JunctionPoint(junctions[pick(random)]).point);
    std::vector<uint32_t> matrix;
    m_te->TimeDistanceMatrix(matrix, starts, ends, TLocationMatchParam());
    std::vector<uint32_t> again;
    auto single = std::make_unique<CTestRouter>(*m_map, std::vector<CMapDataBase*>{m_db.get()}, std::vector<CString>{},
                                                nullptr);
    // Threads that cannot start: those started are joined, and the failure comes out.
    single->m_failFrom = 2;
    EXPECT_THROW(single->TimeDistanceMatrix(again, starts, ends, TLocationMatchParam()), std::system_error);
    for (int k = 0; k < 8; k++)
    {
        const size_t i = size_t(k) * 3, j = size_t(k) * 5;
        SCOPED_TRACE(testing::Message() << i << "," << j);
        const uint32_t time = matrix[2 * (i * ends.size() + j)];
        const uint32_t distance = matrix[2 * (i * ends.size() + j) + 1];
        if (time == KNone || time == 0)
            continue;
        m_te->FindPath(Point(starts[i].x, starts[i].y), Point(ends[j].x, ends[j].y), 0, nullptr, nullptr);
        // The cell is the path's node and turn times, and its length; the points' own nodes
        // (points on their roads, which their routes leave out) count nothing. Node times keep
        // their fractions of a second; the cell is their sum rounded.
        double seconds = 0;
        uint64_t metres = 0;
        const std::vector<uint32_t>& path = m_te->PathNodes();
        for (size_t p = 0; p < path.size(); p++)
        {
            const CRoadNode& node = m_te->Nodes()[path[p]];
            const bool onRoad = node.object_id == 0 && node.turns.Size() > 0 &&
                                m_te->Nodes()[m_te->Turns()[node.turns[0]].to].position == node.position;
            if (!onRoad)
            {
                seconds += m_te->NodeSeconds(path[p]);
                metres += node.length;
            }
            if (p > 0)
                for (size_t t = 0; t < m_te->Turns().size(); t++)
                    if (m_te->Turns()[t].from == path[p - 1] && m_te->Turns()[t].to == path[p])
                    {
                        m_te->TurnCost(uint32_t(t));
                        seconds += m_te->Turns()[t].time;
                    }
        }
        EXPECT_EQ(time, uint32_t(std::round(seconds)));
        EXPECT_EQ(distance, metres);
    }
}

TEST_F(TurnExpandedMonaco, ProbeConnectivity)
{
    // Points on roads from which the A* router reaches most of the others lie on the town's
    // network, for cars and for walkers (a few car roads lead only into small networks, such
    // as one-way ramps of car parks); the sea south of the port is far from every road.
    const std::vector<TRoutePoint> points = PointsInsideStretches(16, 3);
    for (const int32_t type : {TRouteProfile::KCar, TRouteProfile::KWalk})
    {
        ASSERT_EQ(m_te->SetProfile(TRouteProfile(type), false), TResult());
        ASSERT_EQ(m_router->SetProfile(TRouteProfile(type), false), TResult());
        int large = 0;
        for (const TRoutePoint& point : points)
        {
            SCOPED_TRACE(testing::Message() << point.point.x << "," << point.point.y << " profile " << type);
            size_t reached = 0;
            for (const TRoutePoint& other : points)
                reached += ThrownCode([&] { m_router->FindPath(point, other, 0, nullptr, nullptr); }) == 0;
            if (reached < points.size() * 3 / 4)
                continue;
            EXPECT_EQ(m_te->ProbeConnectivity(point), 1);
            large++;
        }
        EXPECT_GE(large, 12);
    }
    const TRect bounds = m_db->Extent();
    EXPECT_EQ(m_te->ProbeConnectivity(Point(bounds.maxX - 10, bounds.minY + 10)), 3);
}

TEST_F(TurnExpandedMonaco, MatrixTimesAreThoseOfTheRoutes)
{
    // Each cell against the route between its two points alone: the same time and length but
    // for the rounding of stretches to whole metres and seconds.
    const std::vector<TRoutePoint> points = PointsInsideStretches(40, 6);
    std::vector<TPoint> starts, ends;
    for (size_t k = 0; k < points.size(); k++)
        (k % 2 ? ends : starts).push_back(points[k].point);
    std::vector<uint32_t> matrix;
    m_te->TimeDistanceMatrix(matrix, starts, ends, TLocationMatchParam());
    int compared = 0;
    for (size_t i = 0; i < starts.size(); i++)
        for (size_t j = 0; j < ends.size(); j++)
        {
            SCOPED_TRACE(testing::Message() << "cell " << i << "," << j);
            const uint32_t time = matrix[2 * (i * ends.size() + j)];
            const uint32_t distance = matrix[2 * (i * ends.size() + j) + 1];
            if (time == KNone)
                continue;
            m_te->FindPath(Point(starts[i].x, starts[i].y), Point(ends[j].x, ends[j].y), 0, nullptr, nullptr);
            const std::unique_ptr<CRoute> route = m_te->CreateRoute();
            compared++;
            EXPECT_NEAR(double(time), route->Time(), std::max(1.0, route->Time() * 0.02));
            EXPECT_NEAR(double(distance), route->Distance(), 2);
        }
    EXPECT_GT(compared, 300);
}

TEST_F(TurnExpandedMonaco, RouteAssemblyReadsEachCellOnce)
{
    // Across the map and back: the second route reads no cell again.
    const std::vector<uint32_t> junctions = UsableJunctions();
    const CRoadGraph& graph = m_router->Graph();
    std::vector<uint32_t> byX = junctions;
    std::sort(byX.begin(), byX.end(), [&](uint32_t a, uint32_t b) { return graph.Nodes()[a].x < graph.Nodes()[b].x; });
    uint32_t west = byX[byX.size() / 10], east = byX[byX.size() * 9 / 10];
    for (size_t k = 0; k < 50 && ThrownCode([&] {
                                    m_router->FindPath(JunctionPoint(west), JunctionPoint(east), 0, nullptr, nullptr);
                                    m_router->FindPath(JunctionPoint(east), JunctionPoint(west), 0, nullptr, nullptr);
                                }) != 0;
         k++)
        east = byX[byX.size() * 9 / 10 - k - 1];
    for (int k = 0; k < 2; k++)
    {
        m_router->FindPath(JunctionPoint(west), JunctionPoint(east), 0, nullptr, nullptr);
        m_router->CreateRoute();
        m_router->FindPath(JunctionPoint(east), JunctionPoint(west), 0, nullptr, nullptr);
        m_router->CreateRoute();
    }
    const size_t reads = m_router->JunctionCellReads();
    EXPECT_GT(reads, 1u);
    m_router->FindPath(JunctionPoint(west), JunctionPoint(east), 0, nullptr, nullptr);
    m_router->CreateRoute();
    EXPECT_EQ(m_router->JunctionCellReads(), reads);
}

// The Ostankino extract (its ways in no particular order), with its turn restrictions.
class TurnExpandedOstankino : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string map = Galdrimon::Test::CompiledSampleMap("moscow-ostankino-api-unordered.osm");
        if (map.empty())
            GTEST_SKIP() << "the Ostankino extract is not available";
        m_stream = std::make_unique<CFileInputStream>(map, 65536, 64);
        m_db = std::make_unique<CType1MapDataBase>(*m_stream, 6);
        m_map = std::make_unique<Galdrimon::Test::TDataBaseRoutingMap>(std::vector<CMapDataBase*>{m_db.get()});
        m_te = std::make_unique<CTestRouter>(*m_map, std::vector<CMapDataBase*>{m_db.get()}, std::vector<CString>{},
                                             nullptr);
    }
    // The middle of a node's line.
    TRoutePoint Middle(uint32_t node)
    {
        const std::vector<TOutlinePoint> line = m_te->NodeGeometry(node);
        const size_t k = (line.size() - 1) / 2;
        return Point((line[k].x + line[k + 1].x) / 2, (line[k].y + line[k + 1].y) / 2);
    }
    // The number of banned moves on the last path.
    int BannedMoves()
    {
        int banned = 0;
        const std::vector<uint32_t>& path = m_te->PathNodes();
        for (size_t p = 1; p < path.size(); p++)
        {
            const TRoadNodeArcs& turns = m_te->Nodes()[path[p - 1]].turns;
            for (size_t i = 0; i < turns.Size(); i++)
                if (m_te->Turns()[turns[i]].to == path[p] && (m_te->Turns()[turns[i]].flags & KTurnRestricted))
                    banned++;
        }
        return banned;
    }

    std::unique_ptr<CFileInputStream> m_stream;
    std::unique_ptr<CType1MapDataBase> m_db;
    std::unique_ptr<Galdrimon::Test::TDataBaseRoutingMap> m_map;
    std::unique_ptr<CTestRouter> m_te;
};

TEST_F(TurnExpandedOstankino, CarsMakeNoBannedMoveWalkersMay)
{
    // From the middle of the road before each banned turn to the middle of the road after it.
    std::vector<std::pair<TRoutePoint, TRoutePoint>> pairs;
    for (size_t t = 0; t < m_te->StoredTurnCount(); t++)
    {
        const TRoadNodeTurn& turn = m_te->Turns()[t];
        if ((turn.flags & KTurnRestricted) && m_te->Nodes()[turn.from].object_id != m_te->Nodes()[turn.to].object_id)
            pairs.emplace_back(Middle(turn.from), Middle(turn.to));
    }
    ASSERT_GT(pairs.size(), 20u);
    int carRoutes = 0, walkerBans = 0;
    for (const auto& pair : pairs)
    {
        const TRoutePoint& from = pair.first;
        const TRoutePoint& to = pair.second;
        SCOPED_TRACE(testing::Message() << from.point.x << "," << from.point.y << " to " << to.point.x << ","
                                        << to.point.y);
        ASSERT_EQ(m_te->SetProfile(TRouteProfile(TRouteProfile::KCar), false), TResult());
        if (ThrownCode([&] { m_te->FindPath(from, to, 0, nullptr, nullptr); }) == 0)
        {
            carRoutes++;
            EXPECT_EQ(BannedMoves(), 0);
        }
        ASSERT_EQ(m_te->SetProfile(TRouteProfile(TRouteProfile::KWalk), false), TResult());
        if (ThrownCode([&] { m_te->FindPath(from, to, 0, nullptr, nullptr); }) == 0)
            walkerBans += BannedMoves();
    }
    EXPECT_GT(carRoutes, int(pairs.size()) / 2);
    EXPECT_GT(walkerBans, 0);
}

} // namespace
