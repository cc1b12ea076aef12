// The tile jobs of docs/scale.md: its commands, taken from the page as they are, run on the
// Monaco extract (as PBF) with three jobs at a time; the tile maps together hold every object
// of the map compiled from the whole file at once.
#include "TemporaryFolder.h"

#include "base/FileInputStream.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <sys/wait.h>

using namespace Galdrimon;

namespace
{

// The shell block after the marker "<!-- tile jobs" in the page.
std::string TileJobCommands(const std::string& page)
{
    std::ifstream in(page);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t marker = text.find("<!-- tile jobs");
    if (marker == std::string::npos)
        return {};
    const size_t start = text.find("```sh\n", marker);
    const size_t end = text.find("```\n", start + 6);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return text.substr(start + 6, end - start - 6);
}

int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every object of a map as (layer, type, label, integer attribute): a compiled map numbers its
// objects itself, and a tile's objects are cut to the tile, so objects are told apart by what
// they are rather than by number or shape. Low-resolution copies, the layers that each map
// makes of its own area and the route table's own layers ("_route") are left out.
using TObjectKey = std::tuple<std::string, int, std::string, uint32_t>;

std::set<TObjectKey> Objects(const std::string& path)
{
    std::set<TObjectKey> objects;
    CFileInputStream stream(path, 65536, 64);
    CType1MapDataBase database(stream, 6);
    for (size_t i = 0; i < database.LayerCount(); i++)
    {
        const std::string name = database.LayerName(i)->ToUtf8();
        if (name == "map-extent" || name == "map-border" || name.rfind('_', 0) == 0)
            continue;
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        TLayerQuery query;
        query.layer = database.LayerName(i).get();
        query.lowResolution = false;
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
                objects.emplace(name, object->Type(), object->Label().ToUtf8(), object->IntegerAttribute());
    }
    return objects;
}

} // namespace

TEST(TileJobs, ScaleCommands_TileMapsHoldEveryObjectOfTheWholeMap)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << "the shared Monaco extract is missing: " << osm;
    if (RunShell("command -v osmium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osmium (osmium-tool, scripts/install-deps.sh) is missing";
    const std::string commands = TileJobCommands(std::string(GALDRIMON_TEST_DATA) + "/../../docs/scale.md");
    ASSERT_FALSE(commands.empty()) << "no tile-job commands in docs/scale.md";

    Galdrimon::Test::CTemporaryFolder folder("tile-jobs");
    const std::string dir = folder.Path();
    std::ofstream(dir + "/jobs.sh") << "set -e\n" << commands;
    const std::string skelborDir = std::filesystem::path(GALDRIMON_SKELBOR).parent_path().string();
    ASSERT_EQ(RunShell("cd '" + dir + "' && osmium cat -O '" + osm + "' -o region.osm.pbf"), 0);
    ASSERT_EQ(RunShell("cd '" + dir + "' && PATH='" + skelborDir + "':\"$PATH\" REGION=region.osm.pbf ZOOM=12 JOBS=3 sh jobs.sh"),
              0);
    ASSERT_EQ(RunShell("cd '" + dir + "' && '" + GALDRIMON_SKELBOR + "' -route=ct1 region.osm.pbf whole.qvf1 2>whole.log"), 0);

    const std::set<TObjectKey> whole = Objects(dir + "/whole.qvf1");
    std::set<TObjectKey> tiles;
    size_t tileMaps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tile-", 0) != 0 || entry.path().extension() != ".qvf1")
            continue;
        tileMaps++;
        const std::set<TObjectKey> objects = Objects(entry.path().string());
        tiles.insert(objects.begin(), objects.end());
    }
    EXPECT_GE(tileMaps, 4u);
    EXPECT_GT(whole.size(), 500u);
    std::map<std::string, size_t> missing;
    for (const TObjectKey& key : whole)
        if (!tiles.count(key) && missing[std::get<0>(key)]++ < 3)
            ADD_FAILURE() << "missing from the tile maps: layer " << std::get<0>(key) << ", type " << std::get<1>(key)
                          << ", label '" << std::get<2>(key) << "', integer attribute " << std::get<3>(key);
    for (const auto& [layer, count] : missing)
        ADD_FAILURE() << count << " objects of layer " << layer << " missing from the tile maps";
}
