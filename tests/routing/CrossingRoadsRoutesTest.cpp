// Routes to and from a point where a bridge passes over a road, over a small map compiled by
// skelbor with every route-table kind, tiled ones too (tests/data/route/bridge_over_road.osm).
#include "RouterKinds.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

const std::string KBridgeMap = std::string(GALDRIMON_TEST_DATA) + "/route/bridge_over_road.osm";
// A point on the road below, and the point beside the bridge.
const TPoint2<double> KOnRoad(7.0150, 44.0985), KByBridge(7.0150003, 44.10300015);
const char* const KEveryKind[] = {"a", "t", "tc", "c", "cs", "ct1", "tech", "tt1"};

} // namespace

/*
The point lies 1.7 cm from a one-way bridge that no route from the other point reaches, and
2.4 cm from the road passing under it, which that point reaches. Every router joined the point
to the bridge alone and answered 61; the route now ends (begins) on the road below: 500 m along
the Talstrasse.
*/
TEST(CrossingRoadsRoutes, EveryKindJoinsTheRoadBelowABridgeThatLeavesNoRoute)
{
    CTemporaryFolder folder("crossing-roads-routes");
    for (const char* kind : KEveryKind)
    {
        SCOPED_TRACE(kind);
        TOpenMaps maps(CompiledMaps(folder, kind, KBridgeMap));
        const auto router = MakeRouterForTable(*maps.map, maps.list);
        const TRoutePoint road = RoutePointAt(maps.dbs[0]->DegreesToMapPointInt(KOnRoad.x, KOnRoad.y));
        const TRoutePoint bridge = RoutePointAt(maps.dbs[0]->DegreesToMapPointInt(KByBridge.x, KByBridge.y));
        for (const bool toBridge : {true, false})
        {
            SCOPED_TRACE(toBridge ? "to the point by the bridge" : "from the point by the bridge");
            std::unique_ptr<CRoute> route;
            ASSERT_EQ(ThrownCode(
                          [&]
                          {
                              router->FindPath(toBridge ? road : bridge, toBridge ? bridge : road, 0, nullptr, nullptr);
                              route = router->CreateRoute();
                          }),
                      0u);
            ASSERT_TRUE(route);
            EXPECT_NEAR(route->Distance(), 500, 15);
        }
    }
}

/*
The same two points in a time and distance matrix, in every kind that has one (the others answer
7): the matrix joined the point to the bridge alone and left both cells between the points
unreached; each is now what the single route between them gives.
*/
TEST(CrossingRoadsRoutes, MatrixCellsBetweenThePointsAreTheSingleRoutes)
{
    CTemporaryFolder folder("crossing-roads-matrix");
    for (const char* kind : KEveryKind)
    {
        SCOPED_TRACE(kind);
        TOpenMaps maps(CompiledMaps(folder, kind, KBridgeMap));
        const auto router = MakeRouterForTable(*maps.map, maps.list);
        const std::vector<TPoint> points{maps.dbs[0]->DegreesToMapPointInt(KOnRoad.x, KOnRoad.y),
                                         maps.dbs[0]->DegreesToMapPointInt(KByBridge.x, KByBridge.y)};
        std::vector<uint32_t> matrix;
        const uint32_t code =
            ThrownCode([&] { router->TimeDistanceMatrix(matrix, points, points, TLocationMatchParam()); });
        if (code == uint32_t(KErrorUnimplemented))
            continue;
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(matrix.size(), 8u);
        for (const auto& ends : {std::pair<size_t, size_t>(0, 1), std::pair<size_t, size_t>(1, 0)})
        {
            const size_t from = ends.first, to = ends.second;
            SCOPED_TRACE(from == 0 ? "to the point by the bridge" : "from the point by the bridge");
            std::unique_ptr<CRoute> route;
            ASSERT_EQ(ThrownCode(
                          [&]
                          {
                              router->FindPath(RoutePointAt(points[from]), RoutePointAt(points[to]), 0, nullptr,
                                               nullptr);
                              route = router->CreateRoute();
                          }),
                      0u);
            EXPECT_NEAR(double(matrix[2 * (from * 2 + to)]), route->Time(), 2);
            EXPECT_NEAR(double(matrix[2 * (from * 2 + to) + 1]), route->Distance(), 2);
        }
    }
}
