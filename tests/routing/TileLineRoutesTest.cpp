// Routes across the line between two tile maps of tiled route data cost what the untiled
// table of the same roads gives: roads are cut at the tile maps' own lines, the pieces of a
// road cut there go on into one another under the road's turn restrictions, and every piece,
// one-way ones too, is found from its own tile.
#include "RouterKinds.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// The small map with a street of side roads west of it, apart from its roads: a map of more
// junctions, whose contraction takes the nodes in another order.
void WriteWithSideStreet(const std::string& source, const std::string& target, int sideRoads)
{
    std::string text = FileContents(source);
    std::string street;
    char line[160];
    const auto node = [&](long long id, double lon, double lat)
    {
        std::snprintf(line, sizeof line, "<node id=\"%lld\" lat=\"%.5f\" lon=\"%.5f\"/>\n", id, lat, lon);
        street += line;
    };
    street += "<way id=\"1000\">";
    for (int i = 0; i <= sideRoads; i++)
    {
        std::snprintf(line, sizeof line, "<nd ref=\"%d\"/>", 1000 + i);
        street += line;
    }
    street += "<tag k=\"highway\" v=\"residential\"/></way>\n";
    for (int i = 0; i <= sideRoads; i++)
    {
        node(1000 + i, 11.975, 49.995 + 0.0001 * i);
        if (i == sideRoads)
            break;
        node(2000 + i, 11.973, 49.995 + 0.0001 * i);
        std::snprintf(line, sizeof line,
                      "<way id=\"%d\"><nd ref=\"%d\"/><nd ref=\"%d\"/><tag k=\"highway\" v=\"service\"/></way>\n",
                      2000 + i, 1000 + i, 2000 + i);
        street += line;
    }
    text.insert(text.find("<relation"), street);
    std::ofstream(target, std::ios::binary) << text;
}

// The small map without its road north of the parallel road, which then lies along the data's
// north edge.
void WriteWithoutNorthRoad(const std::string& source, const std::string& target)
{
    std::string text = FileContents(source);
    for (const char* line : {"<node id=\"7\"", "<way id=\"16\">"})
    {
        const size_t at = text.find(line);
        text.erase(at, text.find('\n', at) + 1 - at);
    }
    std::ofstream(target, std::ios::binary) << text;
}

} // namespace

// Roads around the corner of 12 degrees east and 50 degrees north, lines of the 1, 2 and
// 4-degree grids (counted from 180 degrees west and 90 degrees south; before, the roads were
// cut at 48 and 52 degrees north for 4-degree tiles, and a point just north of 50 degrees on a
// road from the south found no road). A road holding a mandatory turn at its south end (before,
// its two pieces banned each other at the line and routes went round by the parallel road); a
// one-way road leaving the line southwards (before, its piece south of the line went to the
// tile north of it, whose road layer does not reach the piece, and a point on it found no
// road); a street that leaves 12 degrees east westwards and comes back to it (before, the piece
// between, with both ends on the line, went to the tile east of it, with the same result).
// The hierarchies: from the road with the mandatory turn to the road east of its junction the
// cheapest route goes round the ring west of the junction and comes down the restricted road;
// with the roads cut at the lines, a node of two roads lay between the ban and the ways the
// contraction judged, and the ring was lost (no route; with the side street, a route 3.3 times
// dearer).
// Without the road north of it, the parallel road lies along the data's north edge: its piece
// east of 12 degrees, with no height, lay on the extent's edge, which the route graphs' search
// of the whole extent did not reach (a point on it found no road, and routes went round).
TEST(TileLineRoutes, RouteAsTheUntiledTable)
{
    struct TCase
    {
        const char* tiled;
        const char* untiled;
        size_t tiles;
        int sideRoads;
        bool northEdge;
    };
    const TCase cases[] = {{"tt1", "tech", 4, 0, false}, {"tt4", "tech", 4, 0, false}, {"ct1", "cs", 4, 0, false},
                           {"ct4", "cs", 4, 0, false},   {"ct1", "cs", 4, 80, false},  {"tt1", "tech", 4, 0, true},
                           {"ct1", "cs", 4, 0, true}};
    const std::string fixture = std::string(GALDRIMON_TEST_DATA) + "/route/tile_line_roads.osm";
    // On the road with the restriction south and north of the line, the road it comes from,
    // the road east from its junction, the one-way road south of the line, the parallel road
    // north of it, the street west of 12 degrees east and the parallel road east of 12 degrees
    // (along the north edge where the road north of it is left out).
    const double points[][2] = {{11.995, 49.998}, {11.995, 50.002}, {11.99, 49.995},   {11.998, 49.995},
                                {12.005, 49.998}, {11.985, 50.002}, {11.999, 49.9978}, {12.003, 50.005}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tiled << ", side roads " << c.sideRoads
                                        << (c.northEdge ? ", north edge" : ""));
        CTemporaryFolder folder("tile-line-routes");
        std::string osm = fixture;
        if (c.sideRoads > 0)
        {
            osm = folder / "side_street.osm";
            WriteWithSideStreet(fixture, osm, c.sideRoads);
        }
        if (c.northEdge)
        {
            osm = folder / "north_edge.osm";
            WriteWithoutNorthRoad(fixture, osm);
        }
        const std::vector<std::string> tileMaps = CompiledMaps(folder, c.tiled, osm);
        ASSERT_EQ(tileMaps.size(), c.tiles);
        TOpenMaps tiles(tileMaps);
        TOpenMaps untiled(CompiledMaps(folder, c.untiled, osm));
        const auto tileRouter = MakeRouterForTable(*tiles.map, tiles.list);
        const auto untiledRouter = MakeRouterForTable(*untiled.map, untiled.list);
        size_t routed = 0;
        for (const auto& from : points)
            for (const auto& to : points)
            {
                if (&from == &to)
                    continue;
                SCOPED_TRACE(testing::Message() << from[0] << "," << from[1] << " to " << to[0] << "," << to[1]);
                const TRoutePoint a = RoutePointAt(untiled.dbs[0]->DegreesToMapPointInt(from[0], from[1]));
                const TRoutePoint b = RoutePointAt(untiled.dbs[0]->DegreesToMapPointInt(to[0], to[1]));
                uint64_t tileCost = 0, untiledCost = 0;
                const uint32_t untiledResult =
                    ThrownCode([&] { untiledRouter->FindPath(a, b, 0, &untiledCost, nullptr); });
                const uint32_t tileResult = ThrownCode([&] { tileRouter->FindPath(a, b, 0, &tileCost, nullptr); });
                EXPECT_EQ(untiledResult, 0u);
                EXPECT_EQ(tileResult, 0u);
                EXPECT_NEAR(double(tileCost), double(untiledCost), 0.01 * double(untiledCost));
                routed++;
            }
        EXPECT_EQ(routed, 56u);
    }
}

// Pairs of the reference cross-check on the Ostankino download moved to the corner of 44 degrees
// east and 54 degrees north, which the tiled tables of one degree routed otherwise than the
// untiled ones: a car from a street across a line of the grid holding a mandatory turn at its
// end, which the hierarchy's pieces of it banned at the line (2.4 times the untiled route's
// cost), and a start on a one-way street leaving 44 degrees east westwards, whose piece west of
// the line went to the tile east of it (the route joined the street's other carriageway: 0.88
// of the untiled route's cost, driving it the wrong way).
TEST(TileLineRoutes, OstankinoPairsRouteAsTheUntiledTable)
{
    const std::string source = std::string(GALDRIMON_SHARED_DATA) + "/osm/moscow-ostankino-api-unordered.osm";
    if (!std::filesystem::exists(source))
        GTEST_SKIP() << "the Ostankino download is not available";
    CTemporaryFolder folder("tile-line-ostankino");
    WriteShiftedOsm(source, folder / "east.osm", 6.395);
    WriteShiftedOsm(folder / "east.osm", folder / "moved.osm", -1.815, "lat");
    struct TCase
    {
        const char* tiled;
        const char* untiled;
        double lon1, lat1, lon2, lat2;
    };
    const TCase cases[] = {{"ct1", "cs", 44.0177451, 53.9999756, 44.0196389, 53.9982567},
                           {"tt1", "tech", 43.9974980, 53.9985658, 43.9914829, 53.9915744}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.tiled);
        TOpenMaps tiles(CompiledMaps(folder, c.tiled, folder / "moved.osm"));
        TOpenMaps untiled(CompiledMaps(folder, c.untiled, folder / "moved.osm"));
        ASSERT_EQ(tiles.list.size(), 4u);
        const auto tileRouter = MakeRouterForTable(*tiles.map, tiles.list);
        const auto untiledRouter = MakeRouterForTable(*untiled.map, untiled.list);
        const TRoutePoint a = RoutePointAt(untiled.dbs[0]->DegreesToMapPointInt(c.lon1, c.lat1));
        const TRoutePoint b = RoutePointAt(untiled.dbs[0]->DegreesToMapPointInt(c.lon2, c.lat2));
        uint64_t tileCost = 0, untiledCost = 0;
        ASSERT_EQ(ThrownCode([&] { untiledRouter->FindPath(a, b, 0, &untiledCost, nullptr); }), 0u);
        ASSERT_EQ(ThrownCode([&] { tileRouter->FindPath(a, b, 0, &tileCost, nullptr); }), 0u);
        EXPECT_NEAR(double(tileCost), double(untiledCost), 0.01 * double(untiledCost));
    }
}

namespace
{

// Three roads at a junction just south of 50 degrees north: from the west a road whose only
// turn there leads onto the road north, across the line, and the road east. At the north end
// the road north meets a road west and one further north (kThreeRoads), the road west alone
// (kTwoRoads), or the road west alone with a loop of 21 km at its west end (kLoopWest).
enum class TNorthEnd
{
    kThreeRoads,
    kTwoRoads,
    kLoopWest
};

std::string WriteMandatoryTurnNorth(const CTemporaryFolder& folder, TNorthEnd north)
{
    std::string text = "<osm>\n"
                       "<node id=\"1\" lat=\"49.995\" lon=\"11.995\"/>\n"
                       "<node id=\"2\" lat=\"50.005\" lon=\"11.995\"/>\n"
                       "<node id=\"3\" lat=\"49.995\" lon=\"11.985\"/>\n"
                       "<node id=\"4\" lat=\"49.995\" lon=\"12.005\"/>\n"
                       "<node id=\"5\" lat=\"50.005\" lon=\"11.985\"/>\n"
                       "<node id=\"6\" lat=\"50.015\" lon=\"11.995\"/>\n"
                       "<node id=\"7\" lat=\"50.06\" lon=\"11.985\"/>\n"
                       "<node id=\"8\" lat=\"50.06\" lon=\"11.92\"/>\n"
                       "<node id=\"9\" lat=\"50.005\" lon=\"11.92\"/>\n"
                       "<way id=\"10\"><nd ref=\"3\"/><nd ref=\"1\"/><tag k=\"highway\" v=\"primary\"/></way>\n"
                       "<way id=\"11\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"primary\"/></way>\n"
                       "<way id=\"12\"><nd ref=\"1\"/><nd ref=\"4\"/><tag k=\"highway\" v=\"primary\"/></way>\n"
                       "<way id=\"13\"><nd ref=\"2\"/><nd ref=\"5\"/><tag k=\"highway\" v=\"secondary\"/></way>\n";
    if (north == TNorthEnd::kThreeRoads)
        text += "<way id=\"14\"><nd ref=\"2\"/><nd ref=\"6\"/><tag k=\"highway\" v=\"secondary\"/></way>\n";
    if (north == TNorthEnd::kLoopWest)
        text += "<way id=\"15\"><nd ref=\"5\"/><nd ref=\"7\"/><nd ref=\"8\"/><nd ref=\"9\"/><nd ref=\"5\"/>"
                "<tag k=\"highway\" v=\"secondary\"/></way>\n";
    text += "<relation id=\"20\"><member type=\"way\" ref=\"10\" role=\"from\"/>"
            "<member type=\"node\" ref=\"1\" role=\"via\"/><member type=\"way\" ref=\"11\" role=\"to\"/>"
            "<tag k=\"type\" v=\"restriction\"/><tag k=\"restriction\" v=\"only_left_turn\"/></relation>\n"
            "</osm>\n";
    const std::string path = folder / "mandatory_turn_north.osm";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

/*
No route turns back along the road it came by. From the road with the mandatory turn to the
road east of its junction there is no way: the roads north end without a ring. The contraction
hierarchies turned round where their two searches met, at the cost of a U-turn: at the
junction 1 km north (2.5 km), or, tiled, at the cut of the road north at 50 degrees (1.6 km),
where a node of two roads lies, as it does at the road's north end without the road further
north. With a loop at the end of the road west, the way goes round it, longer than a U-turn
costs: the hierarchies turned round short of it. The way north and west is routed alike by
every kind.
*/
TEST(TileLineRoutes, NoKindTurnsRoundWhereItsSearchesMeet)
{
    struct TCase
    {
        TNorthEnd north;
        double lon1, lat1, lon2, lat2;
        // 0 where there is no route.
        double metres;
    };
    const TCase cases[] = {{TNorthEnd::kThreeRoads, 11.99, 49.995, 12.0, 49.995, 0},
                           {TNorthEnd::kTwoRoads, 11.99, 49.995, 12.0, 49.995, 0},
                           {TNorthEnd::kThreeRoads, 11.99, 49.995, 11.99, 50.005, 1828},
                           {TNorthEnd::kTwoRoads, 11.99, 49.995, 11.99, 50.005, 1828},
                           {TNorthEnd::kLoopWest, 11.99, 49.995, 12.0, 49.995, 25920},
                           {TNorthEnd::kLoopWest, 11.99, 49.995, 11.99, 50.005, 1828}};
    const char* const kinds[] = {"a", "t", "tc", "c", "cs", "ct1", "ct4", "tech", "tt1"};
    CTemporaryFolder folder("no-turn-round-at-meeting");
    for (const TNorthEnd north : {TNorthEnd::kThreeRoads, TNorthEnd::kTwoRoads, TNorthEnd::kLoopWest})
    {
        const std::string osm = WriteMandatoryTurnNorth(folder, north);
        for (const char* kind : kinds)
        {
            SCOPED_TRACE(testing::Message() << kind << ", north end " << int(north));
            TOpenMaps maps(CompiledMaps(folder, kind, osm));
            const auto router = MakeRouterForTable(*maps.map, maps.list);
            for (const TCase& c : cases)
            {
                if (c.north != north)
                    continue;
                SCOPED_TRACE(testing::Message() << c.lon1 << "," << c.lat1 << " to " << c.lon2 << "," << c.lat2);
                std::unique_ptr<CRoute> route;
                const uint32_t code = RouteBetweenDegrees(*router, maps, c.lon1, c.lat1, c.lon2, c.lat2, route);
                if (c.metres == 0)
                    EXPECT_EQ(code, uint32_t(KErrorRouteStartAndEndNotConnected));
                else
                {
                    ASSERT_EQ(code, 0u);
                    ASSERT_TRUE(route);
                    EXPECT_NEAR(route->Distance(), c.metres, 0.03 * c.metres);
                }
            }
        }
    }
}
