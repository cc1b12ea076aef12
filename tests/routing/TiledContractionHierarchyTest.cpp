// Tiled contraction hierarchies end to end: skelbor writes a map with section 14 and one
// tile map with section 16 per degree square, and the router follows routes across tiles.
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "base/Crc.h"
#include "base/FileInputStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace Galdrimon;
using namespace Galdrimon::Test;
using Router::CContractionHierarchyRouter;

TEST(TiledContractionHierarchy, TileMapsAcrossADegreeLineRouteAsTheMainMap)
{
    if (!std::filesystem::exists(MonacoOsmFile()))
        GTEST_SKIP() << "the Monaco extract is not available";
    CTemporaryFolder folder("tiled-ch");
    // Moved 0.58 degrees east, the line of 8 degrees east crosses the town.
    WriteShiftedOsm(MonacoOsmFile(), folder / "monaco.osm", 0.58);
    ASSERT_EQ(RunSkelborIn(folder, "-route=ct1 monaco.osm m.qvf1"), 0) << FileContents(folder / "log.txt");
    const std::string west = folder / "m_N43E007.qvf1", east = folder / "m_N43E008.qvf1";
    ASSERT_TRUE(std::filesystem::exists(west));
    ASSERT_TRUE(std::filesystem::exists(east));
    EXPECT_FALSE(std::filesystem::exists(folder / "m.qvf1.cs"));
    EXPECT_FALSE(std::filesystem::exists(west + ".route"));

    TOpenMaps main({folder / "m.qvf1"});
    TOpenMaps tiles({west, east});
    CContractionHierarchyRouter mainRouter(*main.map, main.list, KSectionRouteContractionHierarchyStandAlone);
    CContractionHierarchyRouter tileRouter(*tiles.map, tiles.list, KSectionRouteTiledContractionHierarchy);
    ASSERT_EQ(tileRouter.Entries().size(), 2u);
    EXPECT_EQ(tileRouter.Entries()[0].tile_code, 48248);
    EXPECT_EQ(tileRouter.Entries()[1].tile_code, 48249);
    // One map set id: the CRC-32 of the main map's section 14, plus the tile size.
    {
        const TSectionPosition section = main.dbs[0]->SectionLookup(KSectionRouteContractionHierarchyStandAlone);
        const std::string bytes = FileContents(folder / "m.qvf1").substr(size_t(section.position), size_t(section.length));
        uint32_t table[KCrc32TableSize];
        EXPECT_EQ(tileRouter.MapSetId(), Crc32(MakeCrc32Table(table), 0, bytes.data(), bytes.size()) + 1);
    }

    // Every arc is stored in the tile of its start node only; some cross to the other tile.
    auto& tiled = tileRouter.Current();
    std::vector<std::vector<TPoint>> roadPoints(2);
    size_t crossing = 0;
    for (size_t t = 0; t < 2; t++)
    {
        Router::TMapQuery query;
        query.layers.push_back(CString("_route"));
        std::vector<std::unique_ptr<CMapObject>> objects;
        Router::FindInDataBases({tiles.list[t]}, query, objects);
        ASSERT_GT(objects.size(), 100u);
        const uint64_t code = tileRouter.Entries()[t].tile_code;
        for (const auto& object : objects)
        {
            // The copies of the other tile's arcs that reach into this one (NodesOnTheDataEdge...).
            if (object->IntegerAttribute() == 0)
                continue;
            const auto arc = tiled.ReadArc(code << 32 | object->IntegerAttribute(), false);
            EXPECT_EQ(arc->start_node >> 32, code);
            crossing += (arc->end_node >> 32) != code;
            roadPoints[t].push_back(object->ContourAt(0).XY(object->ContourAt(0).PointCount() / 2));
        }
    }
    EXPECT_GT(crossing, 0u);

    // Routes from one tile into the other cost what the main map's table gives.
    const size_t routed = CompareRoutesAcrossTiles(mainRouter, tileRouter, roadPoints[0], roadPoints[1], 16, 40,
                                                   [](CContractionHierarchyRouter&) {});
    EXPECT_GT(routed, 20u);

    // With the start's tile alone, an end deep in the other tile has no road near it.
    {
        TOpenMaps westOnly({west});
        CContractionHierarchyRouter router(*westOnly.map, westOnly.list, KSectionRouteTiledContractionHierarchy);
        const TPoint a = roadPoints[0].front();
        TPoint deep = roadPoints[1].front();
        for (const TPoint& p : roadPoints[1])
            if (p.x > deep.x)
                deep = p;
        EXPECT_EQ(ThrownCode([&] { router.FindPath(RoutePointAt(a), RoutePointAt(deep), 0, nullptr, nullptr); }),
                  uint32_t(KErrorNoRoadsNearEndOfRoute));
        // Within the tile, the records of the other tile are skipped: a route is never
        // cheaper than with both tiles, and one that needs the other tile is not found (61).
        EXPECT_GT(CompareRoutesWithinTile(router, tileRouter, roadPoints[0], 19, 40), 0u);
    }

    // A tile map of another run (another profile: another map set) is left out.
    ASSERT_EQ(RunSkelborIn(folder, "-route=ct1 -routeprofile=walk monaco.osm other.qvf1"), 0)
        << FileContents(folder / "log.txt");
    {
        TOpenMaps mixed({west, folder / "other_N43E008.qvf1"});
        CContractionHierarchyRouter router(*mixed.map, mixed.list, KSectionRouteTiledContractionHierarchy);
        ASSERT_EQ(router.Entries().size(), 1u);
        EXPECT_EQ(router.Entries()[0].tile_code, 48248);
    }
}

namespace
{

// Every arc of the main map is stored in the tile map of its start node, and routes between
// the middles of every two arcs cost with the tiles what the main map's table gives.
void ExpectTilesHoldEveryArc(const std::string& mainMap, const std::string& west, const std::string& east)
{
    TOpenMaps main({mainMap});
    TOpenMaps tiles({west, east});
    CContractionHierarchyRouter mainRouter(*main.map, main.list, KSectionRouteContractionHierarchyStandAlone);
    CContractionHierarchyRouter tileRouter(*tiles.map, tiles.list, KSectionRouteTiledContractionHierarchy);
    ASSERT_EQ(tileRouter.Entries().size(), 2u);

    const auto routeObjects = [](CMapDataBase* database) {
        Router::TMapQuery query;
        query.layers.push_back(CString("_route"));
        // A search area of its own: the arc objects a tile holds may reach beyond its extent.
        query.clip = TRect(-(1 << 30), -(1 << 30), 1 << 30, 1 << 30);
        std::vector<std::unique_ptr<CMapObject>> objects;
        Router::FindInDataBases({database}, query, objects);
        return objects;
    };
    const auto mainArcs = routeObjects(main.list[0]);
    ASSERT_GT(mainArcs.size(), 6u);
    // A tile's layer also holds a copy of each arc of the other tile that reaches into its
    // extent, under the arc's full reference (integer attribute 0).
    size_t tiled = 0, copies = 0;
    for (size_t t = 0; t < 2; t++)
    {
        const uint64_t code = tileRouter.Entries()[t].tile_code;
        for (const auto& object : routeObjects(tiles.list[t]))
        {
            if (object->IntegerAttribute() != 0)
            {
                EXPECT_EQ(
                    tileRouter.Current().ReadArc(code << 32 | object->IntegerAttribute(), false)->start_node >> 32,
                    code);
                tiled++;
                continue;
            }
            const std::string reference = object->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
            const auto arc = tileRouter.Current().ReadArc(std::strtoull(reference.c_str(), nullptr, 10), false);
            EXPECT_NE(arc->start_node >> 32, code);
            copies++;
        }
    }
    EXPECT_EQ(tiled, mainArcs.size());
    EXPECT_GT(copies, 0u);

    /*
    The middle of each arc's middle segment: on the roads crossing 3 degrees east, in the tile
    their arc does not start in, far from the other. Such a point found no road (59, 60) where
    the tile's layer held only its own arcs, and the other tile's layer lay beyond its reach.
    */
    std::vector<TPoint> middles;
    for (const auto& arc : mainArcs)
    {
        const TContour line = arc->ContourAt(0);
        const size_t k = (line.PointCount() - 1) / 2;
        const TPoint a = line.XY(k), b = line.XY(std::min(k + 1, line.PointCount() - 1));
        middles.push_back(TPoint(int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2)));
    }
    size_t routed = 0;
    for (const TPoint& a : middles)
        for (const TPoint& b : middles)
        {
            SCOPED_TRACE(testing::Message() << "from " << a.x << "," << a.y << " to " << b.x << "," << b.y);
            uint64_t mainCost = 0, tileCost = 0;
            const uint32_t mainResult =
                ThrownCode([&] { mainRouter.FindPath(RoutePointAt(a), RoutePointAt(b), 0, &mainCost, nullptr); });
            const uint32_t tileResult =
                ThrownCode([&] { tileRouter.FindPath(RoutePointAt(a), RoutePointAt(b), 0, &tileCost, nullptr); });
            EXPECT_EQ(tileResult, mainResult);
            EXPECT_EQ(tileCost, mainCost);
            routed += mainResult == 0;
        }
    EXPECT_GT(routed, middles.size() * middles.size() / 2);
}

} // namespace

// Roads ending on the east and north edges of the data, on whole degrees: their nodes, a
// few ten-millionths of a degree past the line after the map's projection, lie in squares
// that get no tile map, and belong to the squares those edges close.
TEST(TiledContractionHierarchy, NodesOnTheDataEdgeKeepTheirArcs)
{
    struct TCase
    {
        const char* what;
        double north;
        const char* squares;
        const char* beyond;
    };
    const TCase cases[] = {
        {"east edge at 4 degrees east (north edge falls just south of 51)", 0, "N50", "N51"},
        {"east edge and north edge at 52 degrees north (which falls just north of it)", 1, "N51", "N52"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTemporaryFolder folder("tiled-ch-edge");
        WriteShiftedOsm(std::string(GALDRIMON_TEST_DATA) + "/route/tile_edges.osm", folder / "edges.osm", c.north,
                     "lat");
        ASSERT_EQ(RunSkelborIn(folder, "-route=ct1 edges.osm m.qvf1"), 0) << FileContents(folder / "log.txt");
        const std::string row = c.squares;
        const std::string west = folder / ("m_" + row + "E002.qvf1"), east = folder / ("m_" + row + "E003.qvf1");
        ASSERT_TRUE(std::filesystem::exists(west));
        ASSERT_TRUE(std::filesystem::exists(east));
        EXPECT_FALSE(std::filesystem::exists(folder / ("m_" + row + "E004.qvf1")));
        EXPECT_FALSE(std::filesystem::exists(folder / ("m_" + std::string(c.beyond) + "E003.qvf1")));
        ExpectTilesHoldEveryArc(folder / "m.qvf1", west, east);
    }
}

TEST(TiledContractionHierarchy, DataInOneSquareGetsOrdinaryRouteData)
{
    if (!std::filesystem::exists(MonacoOsmFile()))
        GTEST_SKIP() << "the Monaco extract is not available";
    CTemporaryFolder folder("tiled-ch-one");
    ASSERT_EQ(RunSkelborIn(folder, "-route=ct1 '" + MonacoOsmFile() + "' m.qvf1"), 0) << FileContents(folder / "log.txt");
    EXPECT_NE(FileContents(folder / "log.txt")
                  .find("creating ordinary route data instead of tiled data because data fits in a single 1-degree "
                        "square"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder / "m.qvf1.cs"));
    EXPECT_FALSE(std::filesystem::exists(folder / "m_N43E007.qvf1"));
    TOpenMaps main({folder / "m.qvf1"});
    EXPECT_GT(main.dbs[0]->SectionLookup(KSectionRouteContractionHierarchyStandAlone).length, 0u);
}

// A road crossing a whole square without a junction in it: the square's tile map gets a table
// with no arc of its own, whose layer holds the crossing arc's copy, so that a point on the
// road there finds it (before: no table, and "no road near" from the tiles alone).
TEST(TiledContractionHierarchy, ASquareARoadCrossesWithoutAJunctionGetsItsTable)
{
    CTemporaryFolder folder("tiled-ch-crossing");
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/tile_crossing.osm";
    ASSERT_EQ(RunSkelborIn(folder, "-route=ct1 '" + osm + "' m.qvf1"), 0) << FileContents(folder / "log.txt");
    std::vector<std::string> files;
    for (const char* square : {"E002", "E003", "E004"})
    {
        files.push_back(folder / ("m_N50" + std::string(square) + ".qvf1"));
        ASSERT_TRUE(std::filesystem::exists(files.back())) << files.back();
    }
    TOpenMaps main({folder / "m.qvf1"});
    TOpenMaps tiles(files);
    CContractionHierarchyRouter mainRouter(*main.map, main.list, KSectionRouteContractionHierarchyStandAlone);
    CContractionHierarchyRouter tileRouter(*tiles.map, tiles.list, KSectionRouteTiledContractionHierarchy);
    EXPECT_EQ(tileRouter.Entries().size(), 3u);
    const CMapDataBase& database = *main.dbs[0];
    const TPoint middle = database.DegreesToMapPointInt(3.5, 50.5);
    for (const auto& [longitude, latitude] : {std::pair{2.6, 50.6}, {4.6, 50.6}})
    {
        SCOPED_TRACE(testing::Message() << "to " << longitude << "," << latitude);
        const TPoint end = database.DegreesToMapPointInt(longitude, latitude);
        uint64_t mainCost = 0, tileCost = 0;
        ASSERT_EQ(ThrownCode([&] { mainRouter.FindPath(RoutePointAt(middle), RoutePointAt(end), 0, &mainCost, nullptr); }),
                  0u);
        EXPECT_EQ(ThrownCode([&] { tileRouter.FindPath(RoutePointAt(middle), RoutePointAt(end), 0, &tileCost, nullptr); }),
                  0u);
        EXPECT_EQ(tileCost, mainCost);
    }
}
