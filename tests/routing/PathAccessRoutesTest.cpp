// Car routes beside paths closed to motor vehicles, over a small map compiled by skelbor with
// every route-table kind (tests/data/route/paths.osm): a farm track, which a car may drive but
// which its profile makes as dear as 1 km/h, meets a path that closes to cars, and a path that
// motor_vehicle=yes opens leads to an otherwise cut-off street.
#include "EveryKindMaps.h"
#include "RouterKinds.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/CompiledProfile.h"
#include "routing/Route.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

class PathAccessRoutes : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_maps = new CEveryKindMaps("path-access-routes", std::string(GALDRIMON_TEST_DATA) + "/route/paths.osm");
    }
    static void TearDownTestSuite()
    {
        delete s_maps;
        s_maps = nullptr;
    }

    static std::unique_ptr<CRoute> Route(size_t kind, double lon1, double lat1, double lon2, double lat2,
                                         uint32_t& code)
    {
        return s_maps->Route(kind, lon1, lat1, lon2, lat2, code);
    }

    static CEveryKindMaps* s_maps;
};

CEveryKindMaps* PathAccessRoutes::s_maps = nullptr;

} // namespace

/*
Each route's segments by road name: the metres driven on each road named in the case, and
whether the segments on it are restricted (closed to the car). A road absent from `roads` is
never driven.
*/
TEST_F(PathAccessRoutes, CarsUseClosedPathsOnlyToLeaveOrReachAPointWithNoOpenRoadNear)
{
    struct TRoad
    {
        const char* name;
        bool restricted;
    };
    struct TCase
    {
        const char* what;
        double lon1, lat1, lon2, lat2;
        // The roads the route may drive, and whether their segments are restricted.
        std::vector<TRoad> roads;
    };
    const TCase cases[] = {
        // The start lies on the track 36 m from where the Waldpfad leaves it. The track
        // is open to the car, so the start joins it and the route drives it round to the
        // main road: it never takes the path, which used to be one restricted stretch with
        // the track around the start, and was driven as though open.
        {"from the track beside the path", 11.7125, 50.0040, 11.7020, 50.0000,
         {{"Feldweg", false}, {"Hauptstrasse", false}}},
        // The Kirchweg is a path, but motor_vehicle=yes opens it: the only way out of the
        // Kirchgasse (before, the rules closed it whatever its tags said: 61).
        {"over the path opened to motor vehicles", 11.7010, 50.0030, 11.7160, 50.0000,
         {{"Kirchgasse", false}, {"Kirchweg", false}, {"Hauptstrasse", false}}},
        // A point on the Waldpfad 222 m from the track and the main road: no open road is
        // within reach, so the start joins the path, and the route's piece on it is
        // restricted. The contraction hierarchies, which hold no closed road, joined the main
        // road by a line (unnamed) instead: they now leave over the path too.
        {"from the middle of the path", 11.7120, 50.0020, 11.7020, 50.0000,
         {{"Waldpfad", true}, {"Hauptstrasse", false}}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (size_t kind = 0; kind < RouterKinds().size(); kind++)
        {
            SCOPED_TRACE(RouterKinds()[kind].name);
            uint32_t code = 0;
            const std::unique_ptr<CRoute> route = Route(kind, c.lon1, c.lat1, c.lon2, c.lat2, code);
            ASSERT_EQ(code, 0u);
            for (const auto& segment : route->Segments())
            {
                SCOPED_TRACE(segment->name.ToUtf8() + " " + std::to_string(segment->distance) + " m");
                if (segment->distance < 1)
                    continue;
                const TRoad* road = nullptr;
                for (const TRoad& r : c.roads)
                    if (segment->name == r.name)
                        road = &r;
                ASSERT_NE(road, nullptr);
                EXPECT_EQ(segment->restricted, road->restricted);
            }
        }
    }
}

/*
A start 50 m off the Hauptstrasse, with nothing else within reach, joins it by a line. A* costs
the line as the road it joins; the turn-expanded routers costed theirs as an unclassified road,
so the same route cost more by them than by A* (the route and its time were the same); and A*
charged a turn from the line onto the road, which the others do not.
*/
TEST_F(PathAccessRoutes, TheLineToARoadCostsAsThatRoadInEveryRouterThatJoinsByALine)
{
    uint64_t costs[3] = {};
    for (size_t kind = 0; kind < 3; kind++)
    {
        SCOPED_TRACE(RouterKinds()[kind].name);
        TOpenMaps maps({s_maps->Map(kind)});
        std::unique_ptr<Router::CRouter> router = MakeRouterForTable(*maps.map, maps.list);
        TRoutePoint start, end;
        start.point = maps.list[0]->DegreesToMapPointInt(11.7060, 50.00045);
        end.point = maps.list[0]->DegreesToMapPointInt(11.7160, 50.0000);
        ASSERT_EQ(ThrownCode([&] { router->FindPath(start, end, 0, &costs[kind], nullptr); }), 0u);
    }
    // A* and the turn-expanded router; the compact router joins points by its own measure.
    // Neither counts a turn from the line onto the road: a line is no road (A* charged 4 s).
    EXPECT_NEAR(double(costs[1]), double(costs[0]), 0.01 * double(costs[0]));
}

/*
A router keeps what it learnt of a point on a closed path (the way over the path to the open
roads) for the routes that follow: a route from the path made again on the same router, after
one to it and one elsewhere, costs the same and drives the same segments, the piece on the path
still restricted.
*/
TEST_F(PathAccessRoutes, ARouteFromAClosedPathIsTheSameWhenMadeAgainOnOneRouter)
{
    const double path[2] = {11.7120, 50.0020}, road[2] = {11.7020, 50.0000}, lane[2] = {11.7010, 50.0030};
    for (size_t kind = 0; kind < RouterKinds().size(); kind++)
    {
        SCOPED_TRACE(RouterKinds()[kind].name);
        TOpenMaps maps({s_maps->Map(kind)});
        std::unique_ptr<Router::CRouter> router = MakeRouterForTable(*maps.map, maps.list);
        const auto point = [&](const double degrees[2]) {
            TRoutePoint p;
            p.point = maps.list[0]->DegreesToMapPointInt(degrees[0], degrees[1]);
            return p;
        };
        // The route's cost and its segments (name, restricted, whole metres).
        const auto route = [&](const double* from, const double* to) {
            uint64_t cost = 0;
            std::string segments;
            const uint32_t code = ThrownCode([&] {
                router->FindPath(point(from), point(to), 0, &cost, nullptr);
                const std::unique_ptr<CRoute> made = router->CreateRoute();
                for (const auto& segment : made->Segments())
                    segments += segment->name.ToUtf8() + (segment->restricted ? " restricted " : " ") +
                                std::to_string(int64_t(segment->distance)) + ";";
            });
            EXPECT_EQ(code, 0u);
            return std::make_pair(cost, segments);
        };
        const auto first = route(path, road);
        EXPECT_NE(first.second.find("Waldpfad restricted"), std::string::npos) << first.second;
        route(road, path);
        route(lane, road);
        EXPECT_EQ(route(path, road), first);
    }
}

/*
A start on a private one-way road a few metres before its end, where two-way private roads
go on (tests/data/route/private_yard.osm): the point stands at the junction and leaves by
the private road down to the open one. The compact router took a restricted one-way road for
an open one, as its way against the one-way rule is impassable rather than restricted, and
so left out the closed roads at the junction: the only way left was back along the one-way
road, and it found no route (61) where every other router drives the 287 m.
*/
TEST(PathAccessYardRoutes, AStartAtTheEndOfAPrivateOneWayRoadLeavesByTheClosedRoadsThere)
{
    const CEveryKindMaps maps("private-yard-routes", std::string(GALDRIMON_TEST_DATA) + "/route/private_yard.osm");
    for (size_t kind = 0; kind < RouterKinds().size(); kind++)
    {
        SCOPED_TRACE(RouterKinds()[kind].name);
        uint32_t code = 0;
        const std::unique_ptr<CRoute> route = maps.Route(kind, 7.000025, 44.0015, 7.0015, 44.0000, code);
        ASSERT_EQ(code, 0u);
        EXPECT_NEAR(route->Distance(), 167 + 120, 5);
    }
}
