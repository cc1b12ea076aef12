// Routes from a point to the same position, by every router kind (tiled ones too), car and
// walk, over a small map compiled by skelbor (tests/data/route/dead_end_junction.osm).
#include "RouterKinds.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

using namespace Galdrimon;
using namespace Galdrimon::Test;

/*
A route from a point to itself, to a point a few centimetres away, or between two points that
stand at one junction on one of its roads, is empty: no cost, no length, no time. A point standing at a junction off its road went out along its line to the
junction and back, turning round there: beyond the street's end 80 m and 307 s by car, beside
the side street's junction 44 m and 304 s; a point off the middle of the street did the same
in A* and TECH, and the turn-expanded router found no route at all.
*/
TEST(SamePositionRoutes, EveryKindGivesTheEmptyRoute)
{
    struct TCase
    {
        const char* name;
        double lon1, lat1, lon2, lat2;
    };
    const TCase cases[] = {
        {"40 m beyond the street's end", 7.0045, 44.0000, 7.0045, 44.0000},
        {"40 m beyond the street's end, to a point 2 cm east", 7.0045, 44.0000, 7.0045003, 44.0000},
        {"22 m south of the side street's junction", 7.0020, 43.9998, 7.0020, 43.9998},
        {"22 m south of the middle of the street", 7.0010, 43.9998, 7.0010, 43.9998},
        // Both stand at the junction: the route has no road, and the turn-expanded router
        // charged the start's line of no length as a metre of road.
        {"0.6 m and 2.3 m along the side street from its junction", 7.0020, 44.0000054, 7.0020, 44.0000207},
    };
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/dead_end_junction.osm";
    CTemporaryFolder folder("same-position-routes");
    for (const char* kind : {"a", "t", "tc", "c", "cs", "ct1", "tech", "tt1"})
    {
        SCOPED_TRACE(kind);
        TOpenMaps maps(CompiledMaps(folder, kind, osm, "-routeprofile=car,walk"));
        const auto router = MakeRouterForTable(*maps.map, maps.list);
        for (const bool walk : {false, true})
        {
            SCOPED_TRACE(walk ? "walk" : "car");
            if (router->ProfileIsChangeable())
                ASSERT_EQ(router->SetProfile(TRouteProfile(walk ? TRouteProfile::KWalk : TRouteProfile::KCar), true),
                          TResult());
            else
                router->SelectStoredProfile(walk ? 1 : 0);
            for (const TCase& c : cases)
            {
                SCOPED_TRACE(c.name);
                const TRoutePoint a = RoutePointAt(maps.dbs[0]->DegreesToMapPointInt(c.lon1, c.lat1));
                const TRoutePoint b = RoutePointAt(maps.dbs[0]->DegreesToMapPointInt(c.lon2, c.lat2));
                uint64_t cost = 1;
                std::unique_ptr<CRoute> route;
                ASSERT_EQ(ThrownCode(
                              [&]
                              {
                                  router->FindPath(a, b, 0, &cost, nullptr);
                                  route = router->CreateRoute();
                              }),
                          0u);
                EXPECT_EQ(cost, 0u);
                EXPECT_EQ(route->Distance(), 0);
                EXPECT_EQ(route->Time(), 0);
            }
        }
    }
}

// The matrices give the same empty route between points a few centimetres apart (they gave
// 307 s and 80 m, no value, and 6 s and 80 m where the routes are empty); other cells keep
// their values.
TEST(SamePositionRoutes, MatrixCellsOfOnePositionAreEmpty)
{
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/dead_end_junction.osm";
    CTemporaryFolder folder("same-position-matrices");
    for (const char* kind : {"a", "t", "tech"})
    {
        SCOPED_TRACE(kind);
        TOpenMaps maps(CompiledMaps(folder, kind, osm, "-hublabels=yes"));
        const auto router = MakeRouterForTable(*maps.map, maps.list);
        const auto& db = *maps.dbs[0];
        const std::vector<TPoint> points = {db.DegreesToMapPointInt(7.0045, 44.0000),
                                            db.DegreesToMapPointInt(7.0045003, 44.0000),
                                            db.DegreesToMapPointInt(7.0020, 43.9998)};
        std::vector<uint32_t> matrix;
        router->TimeDistanceMatrix(matrix, points, points, TLocationMatchParam());
        ASSERT_EQ(matrix.size(), 18u);
        for (size_t i = 0; i < 3; i++)
            for (size_t j = 0; j < 3; j++)
            {
                SCOPED_TRACE(testing::Message() << i << " to " << j);
                const bool one = i == j || i + j == 1;
                EXPECT_EQ(matrix[2 * (i * 3 + j)] == 0, one);
                EXPECT_EQ(matrix[2 * (i * 3 + j) + 1] == 0, one);
                EXPECT_NE(matrix[2 * (i * 3 + j)], 0xFFFFFFFFu);
            }
    }
}
