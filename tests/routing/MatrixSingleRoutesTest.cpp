// Time and distance matrices held cell by cell against the routes made between their two points
// alone, over small maps (tests/data/route/) and the shared sample data (skipped where absent),
// compiled by skelbor.
#include "RouterKinds.h"
#include "SkelborMonaco.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "base/Result.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

struct TMatrixCase
{
    const char* name;
    // The map in tests/data/route/, or with shared set in the shared sample data's osm folder.
    const char* osm;
    bool shared;
    // Points in degrees, every one a start and an end.
    std::vector<TPoint2<double>> points;
    // The route-table kinds held to it, of those whose routers have a matrix (TECH's with hub
    // labels); "t roads" is the turn-expanded router building its graph from the roads of a
    // map compiled with its table.
    std::vector<const char*> kinds = {"a", "t"};
    // The profile's type (TRouteProfile).
    int32_t profile = TRouteProfile::KCar;
};

const TMatrixCase KCases[] = {
    /*
    A point on the Hauptstrasse, one by the open Hofweg behind the private Hofzufahrt, one by
    the Hofzufahrt. The A* matrix opened the private road of the third point to every route of
    a row, and so gave the cells between the first two 45 s and 398 m, where their routes are
    refused (61).
    */
    {"another point's private road",
     "private_access_island.osm",
     false,
     {{7.0015, 44.0000}, {7.00002, 44.0025}, {7.00002, 44.0008}}},
    /*
    The route from the first point to the second passes where the third splits the Boulevard
    Rainier III: the A* matrix timed a turn there as the junction analysis of the split point
    gave it, a U-turn of 300 s (519 s in all), where the route goes on along the road (219 s,
    2,587 m).
    */
    {"another point's split of the road",
     "monaco-2021-04-21.osm",
     true,
     {{7.4150250, 43.7343283}, {7.4177843, 43.7282006}, {7.4165241, 43.7286240}}},
    /*
    The third point splits the road of the cheapest path from the first to the second: the A*
    matrix's search paid that split a junction's turn cost, as the junction analysis gave it,
    and took a dearer path (127 s, 1,508 m) where the route takes 121 s and 1,640 m.
    */
    {"another point's split on the cheapest path",
     "monaco-2021-04-21.osm",
     true,
     {{7.4244958, 43.7386514}, {7.4163110, 43.7313966}, {7.4175619, 43.7321774}}},
    /*
    The first point joins the Liaison Marquet 4 m before a junction, where its route's turn is
    not timed: the A* matrix timed it (133 s, where the route takes 129 s).
    */
    {"a start by a junction", "monaco-2021-04-21.osm", true, {{7.4120474, 43.7279207}, {7.4142881, 43.7271267}}},
    /*
    The second point is taken to a junction beside its road, and its routes pay the turn onto
    that road there: neither matrix did, and both reached it over another road (201 s, 1,970 m,
    where the route takes 205 s and 1,966 m). The turn-expanded matrix joins each point once,
    as a start, and the turns into it had no junction's flags.
    */
    {"a turn onto the end's road", "monaco-2021-04-21.osm", true, {{7.4146727, 43.7323812}, {7.4206013, 43.7343792}}},
    /*
    The second point stands by a private road, which it splits; the first is 9 m from that road
    and 43 m from an open one. A point joined the pieces of a road another point had split as
    open roads: the first joined the private road when joined after the second (as the end of
    the route from the second, 34 s and 220 m) and the open road when joined before it (as the
    matrix joined it: 95 s, 644 m). It joins the open road either way.
    */
    {"another point's split of a private road",
     "monaco-2021-04-21.osm",
     true,
     {{7.4374400, 43.7486806}, {7.4371921, 43.7476755}},
     {"a"}},
    /*
    The cheapest path from the second point to the third passes the junction the first point's
    line joins. That line made the A* matrix's search take the junction for one of three roads
    and pay a turn there, and it took a dearer way (254 s, 2,692 m, where the route takes 297 s
    and 3,407 m, at less cost).
    */
    {"another point's line at a junction on the path",
     "monaco-2021-04-21.osm",
     true,
     {{7.4110413, 43.7297310}, {7.4083424, 43.7265593}, {7.4177921, 43.7327873}},
     {"a"}},
    /*
    The first point lies 23 m off the Theta, whose speed its line to the road takes on its
    routes: the turn-expanded matrix timed the line as an unclassified road (471 s each way,
    where the routes take 474 s).
    */
    {"a line to the road",
     "north-bayreuth-2014-11-05.osm.gz",
     true,
     {{11.5444007, 49.9927939}, {11.6012436, 50.0093536}}},
    /*
    The stored turn-expanded table carries turn flags measured along its arcs, where a route
    measures its turns along the whole roads: the matrix timed the turns of these paths from
    the table (148 s and 157 s, where the routes take 152.5 s and 160.6 s over the same
    1,500 m and 1,836 m).
    */
    {"turns timed along the whole roads over a stored table",
     "monaco-2021-04-21.osm",
     true,
     {{7.410444762, 43.728904359}, {7.422744102, 43.732425024}},
     {"t"}},
    /*
    Walking, the first point stands on its road, and its routes go 4 m along it to a junction
    and turn there: a route times no turn out of a point's line of no length, and leaves out
    the turn at a junction less than 5 m from its start or end. The turn-expanded matrix timed
    the line's turn and left that out in its place (410 s each way, where the routes take
    407.7 s).
    */
    {"a start on its road 4 m before a junction",
     "monaco-2021-04-21.osm",
     true,
     {{7.418141640, 43.732721987}, {7.416275671, 43.734765799}},
     {"a", "t"},
     TRouteProfile::KWalk},
    /*
    Walking, the route from the first point to the second ends with a left turn onto an 11 m
    path: the turn-expanded graph built from the roads has that turn as no turn, where the
    route's analysis of the junction times it (2 s); each cell was 2.4 s short of its route.
    */
    {"a turn the graph times otherwise than the route",
     "north-bayreuth-2014-11-05.osm.gz",
     true,
     {{11.528399785, 49.991562180}, {11.499431925, 49.987085775}},
     {"t roads"},
     TRouteProfile::KWalk},
    /*
    The first point splits a road, the second splits one of its pieces, and the third, 12 m
    from the second, lies by that piece too: the A* matrix could not find the piece's parts and
    joined the third point to no road, its row and column unreached, where its routes go 12 m
    to the second point and 152 m from the first.
    */
    {"a piece of a road split twice",
     "moscow-ostankino-small.osm",
     true,
     {{37.604743295, 55.811987859}, {37.602818654, 55.812867731}, {37.602855429, 55.812760153}}},
    /*
    The first point stands at a junction a few metres beside its road, and its routes leave
    (reach) the junction along that road; the second point, joined after it, splits that road.
    The A* matrix's searches took the first point's road as it was before the split, which no
    longer leaves the junction, and found paths 8 m shorter than the routes' (1,689 m and
    1,931 m to and from the third point, where the routes go 1,697 m and 1,939 m).
    */
    {"a point's road split by a point joined after it",
     "moscow-ostankino-small.osm",
     true,
     {{37.597936592, 55.815493189}, {37.596186561, 55.817253701}, {37.593708334, 55.822040369}}},
    /*
    The first point lies on a private service road whose private roads lead to the junction
    where an open service road begins; the second point joins that open road at the junction.
    Both routes run over the private roads to or from the junction (355 m and 512 m). The
    turn-expanded and TECH matrices joined the second point to none of the closed ways there:
    their cells left the junction by the open road and came back to it, 3,153 m and 3,310 m.
    */
    {"closed roads of the other point at a junction",
     "moscow-ostankino-api-unordered.osm",
     true,
     {{37.5933921, 55.8069675}, {37.5894376, 55.8059889}},
     {"a", "t", "tech"}},
};

} // namespace

// Each cell is reached where the single route is, with its time and length within 2 s and 2 m.
TEST(MatrixSingleRoutes, EveryCellIsTheRouteBetweenItsPointsAlone)
{
    for (const TMatrixCase& c : KCases)
    {
        SCOPED_TRACE(c.name);
        CTemporaryFolder folder("matrix-single-routes");
        for (const char* kind : c.kinds)
        {
            SCOPED_TRACE(kind);
            const bool roads = std::string(kind) == "t roads";
            const std::string table = roads ? "t" : kind;
            const std::string sample =
                c.shared ? CompiledSampleMap(c.osm, "-route=" + table + (table == "tech" ? " -hublabels=yes" : ""))
                         : "";
            if (c.shared && sample.empty())
                continue;
            TOpenMaps maps(c.shared
                               ? std::vector<std::string>{sample}
                               : CompiledMaps(folder, table, std::string(GALDRIMON_TEST_DATA) + "/route/" + c.osm));
            const std::unique_ptr<Router::CRouter> router =
                roads ? std::make_unique<CTurnExpandedRouter>(*maps.map, maps.list, std::vector<CString>{}, nullptr,
                                                              false)
                      : MakeRouterForTable(*maps.map, maps.list);
            // A router over stored profiles routes with the first, the car's.
            if (router->ProfileIsChangeable())
                ASSERT_EQ(router->SetProfile(TRouteProfile(c.profile), true), TResult());
            else
                ASSERT_EQ(c.profile, TRouteProfile::KCar);
            std::vector<TPoint> points;
            for (const TPoint2<double>& p : c.points)
                points.push_back(maps.dbs[0]->DegreesToMapPointInt(p.x, p.y));
            std::vector<uint32_t> matrix;
            router->TimeDistanceMatrix(matrix, points, points, TLocationMatchParam());
            ASSERT_EQ(matrix.size(), 2 * points.size() * points.size());
            for (size_t i = 0; i < points.size(); i++)
                for (size_t j = 0; j < points.size(); j++)
                {
                    if (i == j)
                        continue;
                    SCOPED_TRACE(testing::Message() << "from " << i << " to " << j);
                    std::unique_ptr<CRoute> route;
                    const uint32_t code = ThrownCode(
                        [&]
                        {
                            router->FindPath(RoutePointAt(points[i]), RoutePointAt(points[j]), 0, nullptr, nullptr);
                            route = router->CreateRoute();
                        });
                    const uint32_t* cell = &matrix[2 * (i * points.size() + j)];
                    if (code != 0)
                    {
                        EXPECT_EQ(cell[0], 4294967295u) << "route refused: " << code;
                        EXPECT_EQ(cell[1], 4294967295u);
                        continue;
                    }
                    ASSERT_NE(cell[0], 4294967295u);
                    EXPECT_NEAR(double(cell[0]), route->Time(), 2);
                    EXPECT_NEAR(double(cell[1]), route->Distance(), 2);
                }
        }
    }
}
