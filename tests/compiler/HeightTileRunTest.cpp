// Compiling height tiles into terrain layers.
#include "SkelborRun.h"

#include "draw/Engine.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Galdrimon::SkelborRun;

namespace
{

// The folder of the samples is a macro fixed when the tests are built.
std::string SharedTile(const char* name)
{
    return std::string(GALDRIMON_SHARED_DATA) + "/hgt/" + name;
}

} // namespace

TEST(HeightTileRun, SampleTilesCompileIntoTheirTerrainLayer)
{
    struct TCase
    {
        const char* tile;
        const char* arguments;
        const char* layer;
    };
    // The first two cases compile the same tile: with the option the layer holds heights in
    // metres, and without it the shadow layer is expected.
    const TCase cases[] = {
        {"N43E007.hgt", "-terrain=height-metres N43E007.hgt", "terrain-height-metres"},
        {"N43E007.hgt", "N43E007.hgt", "terrain-shadow"},
        {"N48W125.hgt", "N48W125.hgt", "terrain-shadow"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const std::string path = SharedTile(c.tile);
        // Skipping returns from the whole test, so a missing tile also leaves out the cases after
        // it.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample data not found: " << path;
        const std::string folder = MakeFolder();
        // A link saves copying the tile and keeps its name, while the run works in its own folder.
        std::filesystem::create_symlink(path, folder + "/" + c.tile);
        const TRun run = RunSkelbor(folder, c.arguments);
        ASSERT_EQ(run.status, 0) << run.log;
        // The closing quote is part of the search text, so a layer whose name merely begins the
        // same does not match.
        EXPECT_NE(run.log.find(std::string("added 1 objects from layer '") + c.layer + "'"), std::string::npos)
            << run.log;
    }
}

TEST(HeightTileRun, ATileOfTheWrongSizeEndsTheRun)
{
    const std::string path = SharedTile("N43E007.hgt");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample data not found: " << path;
    const std::string folder = MakeFolder();
    // This has to be a copy: resizing through a link would cut the shared sample itself.
    std::filesystem::copy_file(path, folder + "/N43E007.hgt");
    // One byte short of a 3 arc second tile, which has 1201 by 1201 samples of two bytes, or
    // 2884802 bytes.
    std::filesystem::resize_file(folder + "/N43E007.hgt", 2884801);
    const TRun run = RunSkelbor(folder, "N43E007.hgt");
    EXPECT_EQ(run.status, 10);
    EXPECT_NE(run.log.find("illegal HGT file size: must be 2884802 (3 arc second) or 25934402 (1 arc second)"),
              std::string::npos)
        << run.log;
}

TEST(HeightTileRun, AFolderGivesTheTilesTheMapNeeds)
{
    const std::string path = SharedTile("N43E007.hgt");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample data not found: " << path;
    const std::string folder = MakeFolder();
    std::filesystem::create_directory(folder + "/tiles");
    std::filesystem::create_symlink(path, folder + "/tiles/N43E007.hgt");
    // The map's area meets four tiles; the three missing ones are skipped without a word.
    const TRun run = RunSkelbor(folder, "-terrain=height-metres -usgs=tiles -extent=7.2,43.2,8.5,44.5");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("reading height data file 'tiles/N43E007.hgt'"), std::string::npos) << run.log;
    // One of the absent tiles stands for the three: its name must not appear in the log, not even
    // in a warning.
    EXPECT_EQ(run.log.find("N44E008"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("added 1 objects from layer 'terrain-height-metres'"), std::string::npos) << run.log;
}

// A tile read after other data is cut to their area: the map keeps the extent of the road
// instead of growing to the whole one-degree tile.
TEST(HeightTileRun, ATileAfterOtherDataIsCutToTheirArea)
{
    const std::string path = SharedTile("N43E007.hgt");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample data not found: " << path;
    const std::string folder = MakeFolder();
    std::filesystem::create_symlink(path, folder + "/N43E007.hgt");
    // Both nodes lie inside the tile N43E007, so the road's area can be cut out of it.
    WriteFile(folder + "/road.osm",
              "<osm version='0.6'><node id='1' lat='43.73' lon='7.42'/><node id='2' lat='43.74' lon='7.43'/>"
              "<way id='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/></way></osm>");
    // The order matters: the road comes before the tile, so its area is known when the tile is
    // read. The last name is the map to write.
    const TRun run = RunSkelbor(folder, "-route=no -terrain=height-metres road.osm N43E007.hgt road.qvf1");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("added 1 objects from layer 'terrain-height-metres'"), std::string::npos) << run.log;
    auto engine = Galdrimon::CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<Galdrimon::CType1MapDataAccessor>());
    std::shared_ptr<Galdrimon::CMapDataBase> map = engine->OpenMapDataBase(Galdrimon::CString(folder + "/road.qvf1"));
    ASSERT_TRUE(map);
    const Galdrimon::TRect& degrees = map->DegreeExtent();
    // 16.16 fixed-point degrees: the road spans 0.01 degree, the tile one degree.
    EXPECT_LT(degrees.maxX - degrees.minX, 65536 / 20) << degrees.minX << " " << degrees.maxX;
    EXPECT_LT(degrees.maxY - degrees.minY, 65536 / 20) << degrees.minY << " " << degrees.maxY;
    std::filesystem::remove_all(folder);
}
