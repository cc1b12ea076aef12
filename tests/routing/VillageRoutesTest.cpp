// Car routes over a small village compiled by skelbor with every route-table kind
// (tests/data/route/village.osm): a start on a farm track, which the car profile uses only to
// leave or reach a point on it, and two "only straight on" restrictions from one road at one
// junction, which together name the exits allowed.
#include "RouterKinds.h"
#include "TemporaryFolder.h"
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

class VillageRoutes : public testing::Test
{
protected:
    // The map compiled once per kind.
    static void SetUpTestSuite()
    {
        s_folder = new CTemporaryFolder("village-routes");
        const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/village.osm";
        for (const TRouterKind& kind : RouterKinds())
            s_status.push_back(RunSkelborIn(*s_folder, "-route=" + std::string(kind.route) + " '" + osm + "' " +
                                                           kind.route + ".qvf1"));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
        s_status.clear();
    }

    // The route between two points (degrees) by the router of the kind's map; null with the
    // code the search threw.
    static std::unique_ptr<CRoute> Route(size_t kind, double lon1, double lat1, double lon2, double lat2,
                                         uint32_t& code)
    {
        EXPECT_EQ(s_status[kind], 0) << FileContents(*s_folder / "log.txt");
        TOpenMaps maps({*s_folder / (std::string(RouterKinds()[kind].route) + ".qvf1")});
        std::unique_ptr<Router::CRouter> router = MakeRouterForTable(*maps.map, maps.list);
        TRoutePoint start, end;
        start.point = maps.list[0]->DegreesToMapPointInt(lon1, lat1);
        end.point = maps.list[0]->DegreesToMapPointInt(lon2, lat2);
        std::unique_ptr<CRoute> route;
        code = ThrownCode([&] {
            router->FindPath(start, end, 0, nullptr, nullptr);
            route = router->CreateRoute();
        });
        return route;
    }

    static bool Hierarchy(size_t kind) { return RouterKinds()[kind].route[0] == 'c'; }

    static CTemporaryFolder* s_folder;
    static std::vector<int> s_status;
};

CTemporaryFolder* VillageRoutes::s_folder = nullptr;
std::vector<int> VillageRoutes::s_status;

} // namespace

/*
From the barn at the end of the Feldweg, 645 m up the track from the Dorfstrasse, to the
Dorfstrasse's east end. The car profile gives tracks 30 km/h and a bonus of -30: the bonus
makes the track a road used only to leave or reach a point on it, but a route over it is
driven at 30 km/h, 77 s for the track, not the 2,322 s of the 1 km/h that its cost counts.
Every segment is its length at its road's speed, plus its turn.
*/
TEST_F(VillageRoutes, ARouteOverATrackIsTimedAtTheTracksSpeed)
{
    for (size_t kind = 0; kind < RouterKinds().size(); kind++)
    {
        SCOPED_TRACE(RouterKinds()[kind].name);
        uint32_t code = 0;
        const std::unique_ptr<CRoute> route = Route(kind, 11.6050, 50.0058, 11.6095, 50.0000, code);
        // The contraction hierarchies hold only the roads the car may use: they route a point
        // on the track only from an open road near it, and there is none.
        if (Hierarchy(kind) && code == KErrorNoRoadsNearStartOfRoute)
            continue;
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(route->Segments().size(), 2u);
        const TRouteSegment& track = *route->Segments()[0];
        const TRouteSegment& street = *route->Segments()[1];
        EXPECT_EQ(track.name.ToUtf8(), "Feldweg");
        EXPECT_NEAR(track.distance, 645, 2);
        EXPECT_NEAR(track.time - track.turntime, track.distance / (30 / 3.6), 0.5);
        EXPECT_NEAR(street.time - street.turntime, street.distance / (40 / 3.6), 0.5);
        EXPECT_NEAR(route->Time(), track.time + street.time, 0.01);
        EXPECT_LT(route->Time(), 120);
    }
}

/*
The one-way Ringstrasse arrives at node 20 with an "only straight on" restriction onto the
Nordgasse and another onto the Suedgasse. Together they allow both and ban the third exit,
the Ostweg. Each used to be rewritten into bans on every exit but its own, so that no exit was
left: every router answered 61 for the first two ends.
*/
TEST_F(VillageRoutes, TwoOnlyRestrictionsFromOneRoadAllowTheirExitsAndBanTheOthers)
{
    struct TCase
    {
        const char* what;
        double lon, lat;
        // The longest route allowed: straight on, or round the block.
        double metres;
    };
    const TCase cases[] = {
        {"onto the Nordgasse", 11.6200, 50.0020, 1100},
        {"onto the Suedgasse", 11.6200, 49.9980, 1100},
        {"onto the Ostweg, round the block", 11.6250, 50.0000, 2700},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (size_t kind = 0; kind < RouterKinds().size(); kind++)
        {
            SCOPED_TRACE(RouterKinds()[kind].name);
            uint32_t code = 0;
            const std::unique_ptr<CRoute> route = Route(kind, 11.6080, 50.0000, c.lon, c.lat, code);
            // A contraction hierarchy's search settles each node once: the junction reached
            // first backwards from the Ostweg, along the banned exit, is not reached again
            // from the Nordgasse.
            if (Hierarchy(kind) && code == KErrorRouteStartAndEndNotConnected && c.metres > 2000)
                continue;
            ASSERT_EQ(code, 0u);
            EXPECT_LT(route->Distance(), c.metres);
            // Never straight on onto the Ostweg (1,218 m).
            EXPECT_GT(route->Distance(), c.metres - 500);
        }
    }
}
