// Both tiled route-table kinds over every tile map of one skelbor run, including the maps of
// squares without roads, which carry no route section.
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/TECHRouter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

/*
The small town of tests/data/route/tiles.osm across 8 degrees east, with a lake a degree north:
a tiled run writes four tile maps, two of them (the lake's square and the one beside it) with
no roads and so no route section. An application that opens every tile map of the folder
used to get no router (code 7); the tile maps without route data are now passed over, and
the routes are those of the two tile maps with roads.
*/
TEST(TiledRouteData, TileMapsWithoutRoadsArePassedOver)
{
    const struct
    {
        const char* route;
        int32_t tiled;
    } kinds[] = {{"ct1", KSectionRouteTiledContractionHierarchy},
                 {"tt1", KSectionRouteTiledTurnExpandedContractionHierarchy}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.route);
        CTemporaryFolder folder("tiled-route-data");
        {
            std::string osm = FileContents(std::string(GALDRIMON_TEST_DATA) + "/route/tiles.osm");
            osm.replace(osm.rfind("</osm>"), 6,
                        "<node id=\"50\" lat=\"44.100\" lon=\"8.010\"/><node id=\"51\" lat=\"44.100\" lon=\"8.020\"/>"
                        "<node id=\"52\" lat=\"44.110\" lon=\"8.020\"/><node id=\"53\" lat=\"44.110\" lon=\"8.010\"/>"
                        "<way id=\"200\"><nd ref=\"50\"/><nd ref=\"51\"/><nd ref=\"52\"/><nd ref=\"53\"/>"
                        "<nd ref=\"50\"/><tag k=\"natural\" v=\"water\"/></way></osm>");
            std::ofstream(folder / "town.osm", std::ios::binary) << osm;
        }
        ASSERT_EQ(RunSkelborIn(folder, "-route=" + std::string(kind.route) + " town.osm m.qvf1"), 0)
            << FileContents(folder / "log.txt");
        std::vector<std::string> all;
        // A tile map without roads first: it decides nothing.
        for (const char* square : {"N44E007", "N43E007", "N44E008", "N43E008"})
        {
            all.push_back(folder / ("m_" + std::string(square) + ".qvf1"));
            ASSERT_TRUE(std::filesystem::exists(all.back())) << square;
        }
        TOpenMaps every(all);
        TOpenMaps roads({all[1], all[3]});
        EXPECT_EQ(every.dbs[0]->RouteTableReader(kind.tiled), nullptr);
        EXPECT_EQ(every.dbs[2]->RouteTableReader(kind.tiled), nullptr);
        const auto router = [&](TOpenMaps& maps) -> std::unique_ptr<Router::CRouter> {
            if (kind.tiled == KSectionRouteTiledContractionHierarchy)
                return std::make_unique<Router::CContractionHierarchyRouter>(*maps.map, maps.list, kind.tiled);
            return std::make_unique<Router::CTECHRouter>(*maps.map, maps.list, kind.tiled);
        };
        std::unique_ptr<Router::CRouter> fromEvery, fromRoads = router(roads);
        ASSERT_EQ(ThrownCode([&] { fromEvery = router(every); }), 0u);
        // Across the grid, from the west tile to the east one and back.
        const TPoint west = every.dbs[0]->DegreesToMapPointInt(7.998, 43.700);
        const TPoint east = every.dbs[0]->DegreesToMapPointInt(8.002, 43.704);
        for (const auto& ends : {std::pair{west, east}, std::pair{east, west}})
        {
            const TPoint a = ends.first, b = ends.second;
            uint64_t everyCost = 0, roadsCost = 0;
            ASSERT_EQ(ThrownCode([&] { fromEvery->FindPath(RoutePointAt(a), RoutePointAt(b), 0, &everyCost, nullptr); }),
                      0u);
            ASSERT_EQ(ThrownCode([&] { fromRoads->FindPath(RoutePointAt(a), RoutePointAt(b), 0, &roadsCost, nullptr); }),
                      0u);
            EXPECT_EQ(everyCost, roadsCost);
        }
    }
}
