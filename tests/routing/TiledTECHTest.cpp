// Tiled turn-expanded contraction hierarchies end to end: skelbor writes a map with section 15
// and one tile map with section 17 per degree square, and the TECH router follows routes
// across the tiles it has loaded.
#include "FindlessRoutingMap.h"
#include "RouteTableDataBase.h"
#include "ThrownCode.h"
#include "TiledMaps.h"

#include "base/Crc.h"
#include "base/Result.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/Route.h"
#include "routing/TECHRouter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace Galdrimon;
using namespace Galdrimon::Test;
using Router::CTECHRouter;

namespace
{

// The middle of the first segment of each road object of a map's first route layer: a point
// of that road alone (a vertex may be shared by the roads that meet there). With a router,
// only roads open to its vehicle: a point beside a closed one joins the nearest open road,
// which may lie in another tile.
std::vector<TPoint> RoadPoints(CMapDataBase* database, Router::CTECHRouterForProfile* open = nullptr,
                               uint64_t tileCode = 0)
{
    Router::TMapQuery query;
    query.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({database}, query, objects);
    std::vector<TPoint> points;
    for (const auto& object : objects)
    {
        const TContour contour = object->ContourAt(0);
        if (open)
        {
            const std::string nodes = object->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
            int64_t offset = std::stoll(nodes);
            if (offset == 0)
                offset = std::stoll(nodes.substr(nodes.find(',') + 1));
            const auto node = open->GetNode(tileCode ? int64_t(tileCode << 32) | offset : offset, true);
            if (!node || open->Restricted(*node))
                continue;
        }
        if (contour.PointCount() >= 2 && contour.XY(0) != contour.XY(1))
            points.push_back(
                TPoint((contour.XY(0).x + contour.XY(1).x) / 2, (contour.XY(0).y + contour.XY(1).y) / 2));
    }
    return points;
}

// The section's bytes.
std::string SectionBytes(const std::string& path, CMapDataBase& database, int32_t kind)
{
    const TSectionPosition section = database.SectionLookup(uint32_t(kind));
    return FileContents(path).substr(size_t(section.position), size_t(section.length));
}

} // namespace

TEST(TiledTECH, TileMapsAcrossADegreeLineRouteAsTheMainMap)
{
    if (!std::filesystem::exists(MonacoOsmFile()))
        GTEST_SKIP() << "the Monaco extract is not available";
    CTemporaryFolder folder("tiled-tech");
    // Moved 0.58 degrees east, the line of 8 degrees east crosses the town.
    WriteShiftedOsm(MonacoOsmFile(), folder / "monaco.osm", 0.58);
    ASSERT_EQ(RunSkelborIn(folder, "-route=tt1 monaco.osm m.qvf1"), 0) << FileContents(folder / "log.txt");
    const std::string west = folder / "m_N43E007.qvf1", east = folder / "m_N43E008.qvf1";
    ASSERT_TRUE(std::filesystem::exists(west));
    ASSERT_TRUE(std::filesystem::exists(east));
    // No side file, and the tiles' temporary files are gone.
    EXPECT_FALSE(std::filesystem::exists(folder / "m.qvf1.tech"));
    EXPECT_FALSE(std::filesystem::exists(west + ".route"));
    EXPECT_FALSE(std::filesystem::exists(east + ".route"));

    TOpenMaps main({folder / "m.qvf1"});
    TOpenMaps tiles({west, east});
    ASSERT_GT(main.dbs[0]->SectionLookup(KSectionRouteTurnExpandedContractionHierarchy).length, 0u);
    for (const auto& db : tiles.dbs)
        EXPECT_GT(db->SectionLookup(KSectionRouteTiledTurnExpandedContractionHierarchy).length, 0u);
    CTECHRouter mainRouter(*main.map, main.list, KSectionRouteTurnExpandedContractionHierarchy);
    CTECHRouter tileRouter(*tiles.map, tiles.list, KSectionRouteTiledTurnExpandedContractionHierarchy);
    ASSERT_EQ(tileRouter.Entries().Entries().size(), 2u);
    EXPECT_EQ(tileRouter.Entries().Entries()[0].tile_code, 48248);
    EXPECT_EQ(tileRouter.Entries().Entries()[1].tile_code, 48249);
    EXPECT_EQ(mainRouter.MapSetId(), 0u);
    // One map set id: the CRC-32 of the main map's section 15, plus the tile size.
    {
        const std::string bytes =
            SectionBytes(folder / "m.qvf1", *main.dbs[0], KSectionRouteTurnExpandedContractionHierarchy);
        uint32_t table[KCrc32TableSize];
        EXPECT_EQ(tileRouter.MapSetId(), Crc32(MakeCrc32Table(table), 0, bytes.data(), bytes.size()) + 1);
    }
    ASSERT_EQ(tileRouter.StoredProfileCount(), 1);
    EXPECT_EQ(tileRouter.StoredProfile(0)->name, mainRouter.StoredProfile(0)->name);

    // The nodes a tile's road layer names lie in that tile, with their road objects; their
    // arcs lead into the other tile too.
    Router::CTECHRouterForProfile& tiled = tileRouter.Current();
    std::vector<std::vector<TPoint>> roadPoints;
    size_t crossing = 0;
    for (size_t t = 0; t < 2; t++)
    {
        const uint64_t code = tileRouter.Entries().Entries()[t].tile_code;
        roadPoints.push_back(RoadPoints(tiles.list[t], &tiled, code));
        ASSERT_GT(roadPoints.back().size(), 100u);
        Router::TMapQuery query;
        query.layers.push_back(CString("_route"));
        std::vector<std::unique_ptr<CMapObject>> objects;
        Router::FindInDataBases({tiles.list[t]}, query, objects);
        for (size_t i = 0; i < objects.size(); i += 7)
        {
            // "<forward node>,<backward node>", offsets within the tile; 0 for none.
            const std::string nodes = objects[i]->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
            int64_t offset = std::stoll(nodes);
            if (offset == 0)
                offset = std::stoll(nodes.substr(nodes.find(',') + 1));
            const auto node = tiled.GetNode(int64_t(code << 32) | offset, false);
            EXPECT_NE(tileRouter.Entries().LoadRoadObject(node->road_object), nullptr);
            for (int64_t arcId : node->out_arcs)
            {
                EXPECT_EQ(uint64_t(arcId) >> 32, code);
                crossing += uint64_t(tiled.GetArc(arcId, false)->to) >> 32 != code;
            }
        }
    }
    EXPECT_GT(crossing, 0u);
    // The road point furthest east, deep in the east tile.
    TPoint deep = roadPoints[1].front();
    for (const TPoint& p : roadPoints[1])
        if (p.x > deep.x)
            deep = p;

    // Routes from one tile into the other cost what the main map's table gives.
    const size_t routed = CompareRoutesAcrossTiles(mainRouter, tileRouter, roadPoints[0], roadPoints[1], 17, 40,
                                                   [](CTECHRouter& tiles) {
                                                       // The route itself is made of the tiles' road objects.
                                                       CRoute route;
                                                       tiles.AppendPathToRoute(route);
                                                       EXPECT_FALSE(route.Segments().empty());
                                                   });
    EXPECT_GT(routed, 20u);

    // With the start's tile alone, an end deep in the other tile has no road near it; within
    // the tile, records of the other are missing: a route is never cheaper than with both
    // tiles, and one that needs the other tile is not found.
    {
        TOpenMaps westOnly({west});
        CTECHRouter router(*westOnly.map, westOnly.list, KSectionRouteTiledTurnExpandedContractionHierarchy);
        const TPoint a = roadPoints[0].front();
        EXPECT_EQ(ThrownCode([&] { router.FindPath(RoutePointAt(a), RoutePointAt(deep), 0, nullptr, nullptr); }),
                  uint32_t(KErrorNoRoadsNearEndOfRoute));
        EXPECT_EQ(ThrownCode([&] { router.FindPath(RoutePointAt(deep), RoutePointAt(a), 0, nullptr, nullptr); }),
                  uint32_t(KErrorNoRoadsNearStartOfRoute));
        EXPECT_GT(CompareRoutesWithinTile(router, tileRouter, roadPoints[0], 18, 40), 0u);
    }

    // A tile map of another run (another profile: another map set) is left out, and its roads
    // are not found.
    ASSERT_EQ(RunSkelborIn(folder, "-route=tt1 -routeprofile=walk monaco.osm other.qvf1"), 0)
        << FileContents(folder / "log.txt");
    {
        TOpenMaps mixed({west, folder / "other_N43E008.qvf1"});
        CTECHRouter router(*mixed.map, mixed.list, KSectionRouteTiledTurnExpandedContractionHierarchy);
        ASSERT_EQ(router.Entries().Entries().size(), 1u);
        EXPECT_EQ(router.Entries().Entries()[0].tile_code, 48248);
        EXPECT_EQ(router.MapSetId(), tileRouter.MapSetId());
        EXPECT_EQ(ThrownCode([&] { router.FindPath(RoutePointAt(roadPoints[0][0]), RoutePointAt(deep), 0, nullptr, nullptr); }),
                  uint32_t(KErrorNoRoadsNearEndOfRoute));
        // The other run's tile first: its set is the one used.
        TOpenMaps reversed({folder / "other_N43E008.qvf1", west});
        CTECHRouter other(*reversed.map, reversed.list, KSectionRouteTiledTurnExpandedContractionHierarchy);
        ASSERT_EQ(other.Entries().Entries().size(), 1u);
        EXPECT_EQ(other.Entries().Entries()[0].tile_code, 48249);
        EXPECT_NE(other.MapSetId(), tileRouter.MapSetId());
    }
}

namespace
{

// Skelbor's maps of the small town across 8 degrees east of tests/data/route/tiles.osm,
// with -route=tt1: the main map and the tile maps west and east of the line.
struct TSmallTown
{
    TSmallTown() : folder("tiled-tech-town")
    {
        const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/tiles.osm";
        status = RunSkelborIn(folder, "-route=tt1 '" + osm + "' m.qvf1");
    }
    CTemporaryFolder folder;
    int status = -1;
    std::string main = folder / "m.qvf1";
    std::string west = folder / "m_N43E007.qvf1";
    std::string east = folder / "m_N43E008.qvf1";
};

} // namespace

namespace
{

// Routes between every two road points of the main map cost with the tile maps (of a
// turn-expanded table's run) what they cost with the main map, over the same road pieces.
void ExpectTilesRouteAsTheMainMap(const std::string& mainMap, const std::vector<std::string>& tileMaps,
                                  size_t leastPoints)
{
    TOpenMaps main({mainMap});
    TOpenMaps tiles(tileMaps);
    CTECHRouter mainRouter(*main.map, main.list, KSectionRouteTurnExpandedContractionHierarchy);
    CTECHRouter tileRouter(*tiles.map, tiles.list, KSectionRouteTiledTurnExpandedContractionHierarchy);
    ASSERT_EQ(tileRouter.Entries().Entries().size(), tileMaps.size());
    const std::vector<TPoint> points = RoadPoints(main.list[0]);
    ASSERT_GE(points.size(), leastPoints);
    size_t routed = 0;
    for (const TPoint& a : points)
        for (const TPoint& b : points)
        {
            SCOPED_TRACE(testing::Message() << "from " << a.x << "," << a.y << " to " << b.x << "," << b.y);
            uint64_t mainCost = 0, tileCost = 0;
            const uint32_t mainResult =
                ThrownCode([&] { mainRouter.FindPath(RoutePointAt(a), RoutePointAt(b), 0, &mainCost, nullptr); });
            const uint32_t tileResult =
                ThrownCode([&] { tileRouter.FindPath(RoutePointAt(a), RoutePointAt(b), 0, &tileCost, nullptr); });
            ASSERT_EQ(tileResult, mainResult);
            EXPECT_EQ(tileCost, mainCost);
            if (tileResult != 0)
                continue;
            routed++;
            // The same road pieces, read from whichever tile holds them.
            CRoute mainRoute, tileRoute;
            mainRouter.AppendPathToRoute(mainRoute);
            tileRouter.AppendPathToRoute(tileRoute);
            ASSERT_EQ(tileRoute.Segments().size(), mainRoute.Segments().size());
            for (size_t i = 0; i < mainRoute.Segments().size(); i++)
            {
                EXPECT_EQ(tileRoute.Segments()[i]->path.Points(), mainRoute.Segments()[i]->path.Points());
                EXPECT_EQ(tileRoute.Segments()[i]->time, mainRoute.Segments()[i]->time);
            }
        }
    EXPECT_EQ(routed, points.size() * points.size());
}

} // namespace

TEST(TiledTECH, SmallTownRoutesAsTheMainMapBetweenEveryTwoRoads)
{
    TSmallTown town;
    ASSERT_EQ(town.status, 0) << FileContents(town.folder / "log.txt");
    {
        TOpenMaps tiles({town.east, town.west});
        CTECHRouter tileRouter(*tiles.map, tiles.list, KSectionRouteTiledTurnExpandedContractionHierarchy);
        ASSERT_EQ(tileRouter.Entries().Entries().size(), 2u);
        EXPECT_EQ(tileRouter.Entries().Entries()[0].tile_code, 48249);
    }
    ExpectTilesRouteAsTheMainMap(town.main, {town.east, town.west}, 17);
}

// Roads ending on the east and north edges of the data, on whole degrees: their pieces'
// ends, a few ten-millionths of a degree past the line after the map's projection, lie in
// squares that get no tile map; the pieces belong to the squares those edges close (before:
// "road nodes lie outside every tile map", code 46).
TEST(TiledTECH, RoadsEndingOnTheDataEdgeRouteAsTheMainMap)
{
    struct TCase
    {
        const char* what;
        double north;
        const char* squares;
    };
    const TCase cases[] = {
        {"east edge at 4 degrees east", 0, "N50"},
        {"east edge and north edge at 52 degrees north", 1, "N51"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTemporaryFolder folder("tiled-tech-edge");
        WriteShiftedOsm(std::string(GALDRIMON_TEST_DATA) + "/route/tile_edges.osm", folder / "edges.osm", c.north,
                        "lat");
        ASSERT_EQ(RunSkelborIn(folder, "-route=tt1 edges.osm m.qvf1"), 0) << FileContents(folder / "log.txt");
        const std::string row = c.squares;
        const std::string west = folder / ("m_" + row + "E002.qvf1"), east = folder / ("m_" + row + "E003.qvf1");
        ASSERT_TRUE(std::filesystem::exists(west));
        ASSERT_TRUE(std::filesystem::exists(east));
        ExpectTilesRouteAsTheMainMap(folder / "m.qvf1", {west, east}, 6);
    }
}

TEST(TiledTECH, BadTileTablesGiveCodes)
{
    TSmallTown town;
    ASSERT_EQ(town.status, 0) << FileContents(town.folder / "log.txt");
    const int32_t kind = KSectionRouteTiledTurnExpandedContractionHierarchy;
    std::string west, east;
    // The nodes the tiles' road layers name.
    std::vector<int64_t> nodes;
    {
        TOpenMaps maps({town.west, town.east});
        west = SectionBytes(town.west, *maps.dbs[0], kind);
        east = SectionBytes(town.east, *maps.dbs[1], kind);
        const CTECHRouter router(*maps.map, maps.list, kind);
        for (CMapDataBase* database : maps.list)
            for (const auto& road : router.Entries().FindRoads(CString("_route"), database->Extent()))
                for (int64_t id : {road.forward, road.backward})
                    if (id > 0)
                        nodes.push_back(id);
    }
    ASSERT_GT(nodes.size(), 10u);
    // Version 1, one profile, then the tile header: u32 12, the map set id, the tile code.
    ASSERT_GT(west.size(), 14u);
    ASSERT_EQ(west.substr(0, 6), std::string("\x01\x01\x00\x00\x00\x0C", 6));
    const auto patched = [](const std::string& table, size_t at, const std::string& bytes) {
        std::string copy = table;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // The codes of a router over the tables given, the first one's map set deciding.
    const auto code = [&](const std::vector<std::string>& tables, size_t entries) {
        std::vector<std::unique_ptr<CRouteTableDataBase>> dbs;
        std::vector<CMapDataBase*> list;
        for (const std::string& bytes : tables)
        {
            dbs.push_back(std::make_unique<CRouteTableDataBase>(kind, std::vector<uint8_t>(bytes.begin(), bytes.end())));
            list.push_back(dbs.back().get());
        }
        CFindlessRoutingMap map(list.front());
        return ThrownCode([&] {
            CTECHRouter router(map, list, kind);
            EXPECT_EQ(router.Entries().Entries().size(), entries);
            // No road layer here: nothing to attach to.
            EXPECT_EQ(ThrownCode([&] { router.FindPath(TRoutePoint(), TRoutePoint(), 0, nullptr, nullptr); }),
                      uint32_t(KErrorNoRoadsNearStartOfRoute));
        });
    };
    const struct
    {
        const char* what;
        std::vector<std::string> tables;
        size_t entries;
        uint32_t code;
    } cases[] = {
        {"as written", {west}, 1, 0},
        {"both tiles", {west, east}, 2, 0},
        {"a second map of the same square", {west, west}, 1, 0},
        {"another map set", {west, patched(east, 6, "\xAA")}, 1, 0},
        {"version 3", {patched(west, 0, "\x03")}, 0, KErrorUnknownVersion},
        {"tile header of 11 bytes", {patched(west, 5, "\x0B")}, 0, KErrorCorrupt},
        {"tile header past the end", {west.substr(0, 12)}, 0, KErrorCorrupt},
        {"tile code 0", {patched(west, 10, std::string(2, '\0'))}, 0, KErrorCorrupt},
        {"two profiles in a chain of one", {patched(west, 1, "\x02")}, 0, KErrorCorrupt},
        {"second map without the table's bytes", {west, std::string()}, 0, KErrorCorrupt},
        {"version 3 in a second map", {west, patched(east, 0, "\x03")}, 0, KErrorUnknownVersion},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(code(c.tables, c.entries), c.code);
    }
    // No map database at all, and an untiled section asked for as a tiled one.
    {
        CRouteTableDataBase db(kind, std::vector<uint8_t>(west.begin(), west.end()));
        CFindlessRoutingMap map(&db);
        EXPECT_EQ(ThrownCode([&] { CTECHRouter(map, {}, kind); }), uint32_t(KErrorInvalidArgument));
        EXPECT_EQ(ThrownCode([&] { CTECHRouter(map, {&db}, KSectionRouteTurnExpandedContractionHierarchy); }),
                  uint32_t(KErrorUnimplemented));
    }

    // Bytes changed one at a time: every record the tables name is read or refused with a code.
    size_t read = 0;
    for (size_t at = 0; at < west.size(); at += std::max<size_t>(1, west.size() / 150))
    {
        std::string mutated = west;
        mutated[at] = char(uint8_t(mutated[at]) ^ (at % 2 ? 0xFF : 0x41));
        CRouteTableDataBase db(kind, std::vector<uint8_t>(mutated.begin(), mutated.end()));
        CRouteTableDataBase other(kind, std::vector<uint8_t>(east.begin(), east.end()));
        CatchResult([&] {
            const Router::CTECHMapEntries entries({&db, &other}, kind);
            for (int64_t id : nodes)
                CatchResult([&] {
                    const TTECHStoredNode node = entries.Node(0, id);
                    entries.LoadRoadObject(int64_t(node.road_object));
                    for (size_t i = 0; i < node.out_arcs.size() && i < 16; i++)
                        CatchResult([&] {
                            const TTECHStoredArc arc = entries.Arc(0, int64_t(node.out_arcs[i]));
                            CatchResult([&] { entries.Node(0, int64_t(arc.to)); });
                            if (arc.shortcut)
                                CatchResult([&] { entries.Arc(0, int64_t(arc.first)); });
                            read++;
                        });
                });
        });
    }
    EXPECT_GT(read, 0u);
}
