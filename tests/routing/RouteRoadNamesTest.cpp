// Road and junction names, and times, on the routes of every router kind over a small map
// compiled by skelbor (tests/data/route/names.osm), where names are stored as the objects'
// labels: every router names the roads A* names and times the path as A* does.
#include "RouterKinds.h"
#include "TemporaryFolder.h"
#include "TiledMaps.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// The names (or references, for roads without a name) of a route's segments, in order.
std::vector<std::string> RoadNames(const CRoute& route)
{
    std::vector<std::string> names;
    for (const auto& segment : route.Segments())
        names.push_back((segment->name.IsEmpty() ? segment->ref : segment->name).ToUtf8());
    return names;
}

class RouteRoadNames : public testing::Test
{
protected:
    // The map compiled once per kind.
    static void SetUpTestSuite()
    {
        s_folder = new CTemporaryFolder("route-names");
        const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/names.osm";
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

    // The route between two points (degrees) by the router of the kind's map.
    static std::unique_ptr<CRoute> Route(size_t kind, double lon1, double lat1, double lon2, double lat2)
    {
        EXPECT_EQ(s_status[kind], 0) << FileContents(*s_folder / "log.txt");
        TOpenMaps maps({*s_folder / (std::string(RouterKinds()[kind].route) + ".qvf1")});
        std::unique_ptr<Router::CRouter> router = MakeRouterForTable(*maps.map, maps.list);
        TRoutePoint start, end;
        start.point = maps.list[0]->DegreesToMapPointInt(lon1, lat1);
        end.point = maps.list[0]->DegreesToMapPointInt(lon2, lat2);
        router->FindPath(start, end, 0, nullptr, nullptr);
        return router->CreateRoute();
    }

    static CTemporaryFolder* s_folder;
    static std::vector<int> s_status;
};

CTemporaryFolder* RouteRoadNames::s_folder = nullptr;
std::vector<int> RouteRoadNames::s_status;

} // namespace

TEST_F(RouteRoadNames, EveryRouterNamesTheRoadsAndTheExitAsAStarDoes)
{
    // From the motorway through its exit 12 (Testausfahrt) and the link onto the
    // Hauptstrasse, then right into the Querstrasse; and from the middle of the Hauptstrasse.
    struct TCase
    {
        const char* what;
        double lon1, lat1, lon2, lat2;
        std::vector<std::string> names;
        const char* text;
    };
    const TCase cases[] = {
        {"over the exit", 11.5020, 48.1000, 11.5250, 48.0945, {"A 9", "", "Hauptstrasse", "Querstrasse"},
         "Take the next exit [12: Testausfahrt]. Continue for"},
        {"from inside a road", 11.5200, 48.0980, 11.5250, 48.0945, {"Hauptstrasse", "Querstrasse"},
         "]Stay on Hauptstrasse for"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<CRoute> astar = Route(0, c.lon1, c.lat1, c.lon2, c.lat2);
        ASSERT_EQ(RoadNames(*astar), c.names);
        for (size_t kind = 0; kind < RouterKinds().size(); kind++)
        {
            SCOPED_TRACE(RouterKinds()[kind].name);
            const std::unique_ptr<CRoute> route = Route(kind, c.lon1, c.lat1, c.lon2, c.lat2);
            EXPECT_EQ(RoadNames(*route), c.names);
            const std::string text = route->InstructionsAsText(nullptr, nullptr, true, false, [](const TPoint&) { return CString(); }).ToUtf8();
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
            // The same path in the same time (the motorway at motorway speed).
            EXPECT_NEAR(route->Distance(), astar->Distance(), 0.01 * astar->Distance());
            EXPECT_NEAR(route->Time(), astar->Time(), 0.02 * astar->Time());
            ASSERT_EQ(route->Segments().size(), astar->Segments().size());
            for (size_t i = 0; i < route->Segments().size(); i++)
                EXPECT_NEAR(route->Segments()[i]->time, astar->Segments()[i]->time,
                            0.02 * astar->Segments()[i]->time + 1)
                    << "segment " << i;
        }
    }
}
