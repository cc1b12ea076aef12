// Directions that say only what the traveller has to decide: routes over a small map compiled
// by skelbor (tests/data/route/directions.osm) worded as text, and car routes over the Monaco
// map. A roundabout is one instruction; going straight on along the same road is none.
#include "MonacoRouterFixture.h"
#include "TemporaryFolder.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/AStarRouter.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// The instruction lines of a route's text (English, metric), without their time stamps.
std::vector<std::string> Instructions(const CRoute& route)
{
    const std::string text =
        route.InstructionsAsText(nullptr, "en", true, false, [](const TPoint&) { return CString(); }).ToUtf8();
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 10 && line[0] == '[')
            lines.push_back(line.substr(10));
    return lines;
}

// The fixture's points are given in metres east and north of 45 N, 7 E.
constexpr double KMetresPerDegreeLat = 111132;
const double KMetresPerDegreeLon = 111320 * std::cos(45 * M_PI / 180);

class RouteDirections : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new CTemporaryFolder("route-directions");
        s_status = RunSkelborIn(*s_folder, "-route=a '" + std::string(GALDRIMON_TEST_DATA) +
                                               "/route/directions.osm' directions.qvf1");
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    // The route between two points in metres east and north of the fixture's origin.
    static std::vector<std::string> Directions(int32_t profile, double east1, double north1, double east2,
                                               double north2)
    {
        const std::filesystem::path folder(s_folder->Path());
        EXPECT_EQ(s_status, 0) << FileContents(folder / "log.txt");
        TOpenMaps maps({(folder / "directions.qvf1").string()});
        AStar::CRouter router(*maps.map, maps.list, true, nullptr, nullptr);
        EXPECT_EQ(router.SetProfile(TRouteProfile(profile), true), TResult());
        TRoutePoint start, end;
        start.point =
            maps.list[0]->DegreesToMapPointInt(7 + east1 / KMetresPerDegreeLon, 45 + north1 / KMetresPerDegreeLat);
        end.point =
            maps.list[0]->DegreesToMapPointInt(7 + east2 / KMetresPerDegreeLon, 45 + north2 / KMetresPerDegreeLat);
        router.FindPath(start, end, 0, nullptr, nullptr);
        const std::unique_ptr<CRoute> route = router.CreateRoute();
        return route ? Instructions(*route) : std::vector<std::string>{};
    }

    static CTemporaryFolder* s_folder;
    static int s_status;
};

CTemporaryFolder* RouteDirections::s_folder = nullptr;
int RouteDirections::s_status = -1;

// From West Road through the roundabout: the junction 8 m before the ring, where Side Lane
// leaves, is part of entering it, and the road after the exit is said with the entry.
TEST_F(RouteDirections, ARoundaboutIsOneInstruction)
{
    struct TCase
    {
        double east, north;
        std::vector<std::string> lines;
    };
    const TCase cases[] = {
        {0,
         -300,
         {"Stay on West Road for 280 metres (20 seconds).",
          "Enter the roundabout and take the first exit. Stay on South Road for 311 metres (26 seconds)."}},
        {300,
         0,
         {"Stay on West Road for 280 metres (20 seconds).",
          "Enter the roundabout and take the second exit. Stay on East Road for 342 metres (32 seconds)."}},
        {0,
         300,
         {"Stay on West Road for 280 metres (20 seconds).",
          "Enter the roundabout and take the third exit. Stay on North Road for 373 metres (38 seconds)."}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.lines.back());
        EXPECT_EQ(Directions(TRouteProfile::KCar, -300, 0, c.east, c.north), c.lines);
    }
}

// Straight on along one street, across side streets or along ways of the street that differ
// in their kind of road, is one instruction, driving or walking.
TEST_F(RouteDirections, StraightOnAlongTheSameStreetIsNoInstruction)
{
    struct TCase
    {
        const char* what;
        int32_t profile;
        double east1, north1, east2, north2;
        const char* line;
    };
    const TCase cases[] = {
        {"across four side streets by car", TRouteProfile::KCar, -480, 2000, 480, 2000, "Stay on Long Street"},
        {"across four side streets on foot", TRouteProfile::KWalk, -480, 2000, 480, 2000, "Stay on Long Street"},
        {"along five ways by car", TRouteProfile::KCar, -299, 4000, 290, 4000, "Stay on Split Street"},
        {"along five ways on foot", TRouteProfile::KWalk, -299, 4000, 290, 4000, "Stay on Split Street"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = Directions(c.profile, c.east1, c.north1, c.east2, c.north2);
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    }
}

// Car routes over Monaco between graph nodes drawn at random (seeded): each roundabout
// entered is one instruction, every instruction after the first starts with what to do at
// its junction, and none tells the driver to go straight on along the road the one before
// named.
class RouteDirectionsMonaco : public TMonacoRouterFixture
{
};

TEST_F(RouteDirectionsMonaco, OneInstructionPerRoundaboutAndNoneForTheSameRoad)
{
    const auto& nodes = m_router->Graph().Nodes();
    std::mt19937 random(92);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    size_t routes = 0, roundabouts = 0;
    for (int attempt = 0; attempt < 200 && routes < 40; attempt++)
    {
        TRoutePoint start, end;
        const auto& a = nodes[pick(random)];
        const auto& b = nodes[pick(random)];
        start.point = TPoint(a.x, a.y);
        end.point = TPoint(b.x, b.y);
        std::unique_ptr<CRoute> route;
        if (ThrownCode(
                [&]
                {
                    m_router->FindPath(start, end, 0, nullptr, nullptr);
                    route = m_router->CreateRoute();
                }) != 0 ||
            !route || route->Segments().empty())
            continue;
        routes++;
        SCOPED_TRACE(testing::Message() << "route " << routes);
        size_t entries = 0;
        for (const auto& segment : route->Segments())
            entries += segment->turn.roundabout == ERoundaboutEnter;
        const std::vector<std::string> lines = Instructions(*route);
        ASSERT_FALSE(lines.empty());
        size_t roundaboutLines = 0;
        std::string previousRoad;
        for (size_t i = 0; i < lines.size(); i++)
        {
            SCOPED_TRACE(lines[i]);
            roundaboutLines += lines[i].find("roundabout") != std::string::npos;
            if (i > 0)
            {
                EXPECT_NE(lines[i].rfind("Stay on ", 0), 0u);
            }
            const size_t stay = lines[i].find("Stay on ");
            const std::string road = stay == std::string::npos
                                         ? std::string()
                                         : lines[i].substr(stay + 8, lines[i].find(" for ", stay) - stay - 8);
            if (!road.empty() && road == previousRoad)
            {
                EXPECT_NE(lines[i].rfind("Go straight ahead. ", 0), 0u);
            }
            previousRoad = road;
        }
        EXPECT_EQ(roundaboutLines, entries) << testing::PrintToString(lines);
        roundabouts += entries;
    }
    EXPECT_EQ(routes, 40u);
    EXPECT_GT(roundabouts, 0u);
}

} // namespace
