// Road and junction names, and times, on the routes of every router kind over a small map
// compiled by skelbor (tests/data/route/names.osm), where names are stored as the objects'
// labels: every router names the roads A* names and times the path as A* does.
#include "EveryKindMaps.h"
#include "RouterKinds.h"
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
        s_maps = new CEveryKindMaps("route-names", std::string(GALDRIMON_TEST_DATA) + "/route/names.osm");
    }
    static void TearDownTestSuite()
    {
        delete s_maps;
        s_maps = nullptr;
    }

    // The route between two points (degrees) by the router of the kind's map, or of its side
    // file (sideFile: ".cs", ".tech") opened before the map or alone.
    static std::unique_ptr<CRoute> Route(size_t kind, double lon1, double lat1, double lon2, double lat2,
                                         const std::string& sideFile = std::string(), bool alone = false)
    {
        const std::string map = s_maps->Map(kind);
        std::vector<std::string> files{map};
        if (!sideFile.empty())
            files = alone ? std::vector<std::string>{map + sideFile} : std::vector<std::string>{map + sideFile, map};
        TOpenMaps maps(files);
        std::unique_ptr<Router::CRouter> router = MakeRouterForTable(*maps.map, maps.list);
        TRoutePoint start, end;
        start.point = maps.list[0]->DegreesToMapPointInt(lon1, lat1);
        end.point = maps.list[0]->DegreesToMapPointInt(lon2, lat2);
        router->FindPath(start, end, 0, nullptr, nullptr);
        return router->CreateRoute();
    }

    static CEveryKindMaps* s_maps;
};

CEveryKindMaps* RouteRoadNames::s_maps = nullptr;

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

TEST_F(RouteRoadNames, SideFilesTakeTurnsAndNamesFromTheMainMap)
{
    // A stand-alone table opened with its main map names the roads and times the turns as the
    // main map's own table does; alone it knows the path, its length and its time without turns.
    const std::vector<std::string> names{"A 9", "", "Hauptstrasse", "Querstrasse"};
    const std::unique_ptr<CRoute> astar = Route(0, 11.5020, 48.1000, 11.5250, 48.0945);
    ASSERT_EQ(RoadNames(*astar), names);
    for (const auto& [route, side] : {std::pair{"cs", ".cs"}, std::pair{"tech", ".tech"}})
    {
        SCOPED_TRACE(route);
        size_t kind = 0;
        while (kind < RouterKinds().size() && RouterKinds()[kind].route != std::string(route))
            kind++;
        ASSERT_LT(kind, RouterKinds().size());
        const std::unique_ptr<CRoute> withMap = Route(kind, 11.5020, 48.1000, 11.5250, 48.0945, side);
        EXPECT_EQ(RoadNames(*withMap), names);
        EXPECT_NEAR(withMap->Time(), astar->Time(), 0.02 * astar->Time());
        const std::unique_ptr<CRoute> alone = Route(kind, 11.5020, 48.1000, 11.5250, 48.0945, side, true);
        EXPECT_NEAR(alone->Distance(), astar->Distance(), 0.01 * astar->Distance());
    }
}
