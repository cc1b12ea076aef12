// Land and sea of a compiled map: a small coast (tests/data/coast: two open coastline ways with
// the land on their left, a closed islet and a road on the land) compiled alone, and with land
// polygons that a rules file puts into the "outline" layer.
#include "SkelborRun.h"

#include "draw/Engine.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace Galdrimon
{
namespace
{

using namespace SkelborRun;

const std::string KCoast = std::string(GALDRIMON_TEST_DATA) + "/coast/";

struct TCoastMap
{
    TRectFP extent;
    bool hasOutlineObject = false;
    std::vector<std::string> outlineTypes; // OpenStreetMap type code of each outline polygon
    std::vector<bool> seaInLand, townInLand; // per outline polygon of type 0
};

TCoastMap ReadCoastMap(const std::string& path)
{
    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(path));
    if (!database)
        throw std::runtime_error("cannot open " + path);
    TCoastMap result;
    CMap map(engine, {database}, 256, 256);
    result.extent = map.MapExtent();
    result.hasOutlineObject = map.HasOutlineObject();
    // A point in the sea between the coast and the islet, and one on the land.
    double seaX = 10.005, seaY = 50.003, townX = 10.005, townY = 50.007;
    map.ConvertPoint(seaX, seaY, KCoordTypeDegrees, KCoordTypeMap);
    map.ConvertPoint(townX, townY, KCoordTypeDegrees, KCoordTypeMap);
    std::vector<std::unique_ptr<CMapObject>> outline;
    database->FindInLayer(CString("outline"), TRect::Unbounded(), outline);
    for (const auto& object : outline)
    {
        EXPECT_EQ(object->Type(), KMapObjectPolygon);
        result.outlineTypes.push_back(object->IntegerAttribute() ? object->OsmType() : "0");
        if (object->IntegerAttribute() == 0)
        {
            result.seaInLand.push_back(object->Contains(seaX, seaY));
            result.townInLand.push_back(object->Contains(townX, townY));
        }
    }
    return result;
}

// Open coastline ways make no land: a map of OpenStreetMap data alone has no land polygon, and
// the view draws its whole extent as land. Land polygons read after it are cut to the extent of
// the OpenStreetMap data, do not widen it, and make the view draw the rest of the extent as sea.
TEST(CoastRun, LandPolygonsMakeTheSea)
{
    const std::string folder = MakeFolder();
    WriteFile(folder + "/land.skelbor", "<GaldrimonImportRules><file_type name=\"land_polygons.shp\">"
                                        "<commit layer=\"outline\"/></file_type></GaldrimonImportRules>");

    TRun alone = RunSkelbor(folder, "-route=no '" + KCoast + "coast.osm' alone.qvf1");
    ASSERT_EQ(alone.status, 0) << alone.log;
    TCoastMap osm = ReadCoastMap(folder + "/alone.qvf1");
    EXPECT_EQ(osm.outlineTypes, std::vector<std::string>{"coa"}); // the closed islet only
    EXPECT_FALSE(osm.hasOutlineObject);

    TRun withLand =
        RunSkelbor(folder, "-route=no '" + KCoast + "coast.osm' land.skelbor '" + KCoast + "land_polygons.shp' land.qvf1");
    ASSERT_EQ(withLand.status, 0) << withLand.log;
    EXPECT_NE(withLand.log.find("notice: using automatic coastline extent: 10.002, 50.009, 10.008, 50.001\n"),
              std::string::npos)
        << withLand.log;
    TCoastMap land = ReadCoastMap(folder + "/land.qvf1");
    EXPECT_TRUE(land.hasOutlineObject);
    EXPECT_EQ(land.extent.minX, osm.extent.minX);
    EXPECT_EQ(land.extent.minY, osm.extent.minY);
    EXPECT_EQ(land.extent.maxX, osm.extent.maxX);
    EXPECT_EQ(land.extent.maxY, osm.extent.maxY);
    std::vector<std::string> types = land.outlineTypes;
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"0", "coa"}));
    EXPECT_EQ(land.seaInLand, std::vector<bool>{false});
    EXPECT_EQ(land.townInLand, std::vector<bool>{true});

    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Galdrimon
