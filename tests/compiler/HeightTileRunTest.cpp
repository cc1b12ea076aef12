// Compiling height tiles into terrain layers.
#include "SkelborRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Galdrimon::SkelborRun;

namespace
{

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
    const TCase cases[] = {
        {"N43E007.hgt", "-terrain=height-metres N43E007.hgt", "terrain-height-metres"},
        {"N43E007.hgt", "N43E007.hgt", "terrain-shadow"},
        {"N48W125.hgt", "N48W125.hgt", "terrain-shadow"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const std::string path = SharedTile(c.tile);
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample data not found: " << path;
        const std::string folder = MakeFolder();
        std::filesystem::create_symlink(path, folder + "/" + c.tile);
        const TRun run = RunSkelbor(folder, c.arguments);
        ASSERT_EQ(run.status, 0) << run.log;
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
    std::filesystem::copy_file(path, folder + "/N43E007.hgt");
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
    EXPECT_EQ(run.log.find("N44E008"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("added 1 objects from layer 'terrain-height-metres'"), std::string::npos) << run.log;
}
