#include "SkelborMonaco.h"

#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <random>

namespace Galdrimon
{
namespace
{

// A view of the Monaco map compiled by the program: fitting the whole map, and converting
// degrees to display pixels and back.
TEST(MapViewMonaco, WholeMapAndRoundTrips)
{
    const std::string output = Galdrimon::Test::CompiledMonacoMap("-route=no");
    if (output.empty())
        GTEST_SKIP() << "the Monaco extract is not available";

    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(output));
    ASSERT_TRUE(database);
    {
        CMap map(engine, {database}, 1024, 768);
        map.SetScaleDenominator(5000);
        map.ViewWholeMap();

        // Every corner of the extent is on the display, and the extent fills it in one
        // direction.
        const TRectFP extent = map.MapExtent();
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (TPointFP corner : {TPointFP(extent.minX, extent.minY), TPointFP(extent.maxX, extent.maxY),
                                TPointFP(extent.minX, extent.maxY), TPointFP(extent.maxX, extent.minY)})
        {
            map.ConvertPoint(corner.x, corner.y, KCoordTypeMap, KCoordTypeDisplay);
            minX = std::min(minX, corner.x);
            minY = std::min(minY, corner.y);
            maxX = std::max(maxX, corner.x);
            maxY = std::max(maxY, corner.y);
        }
        EXPECT_GE(minX, -1e-6);
        EXPECT_GE(minY, -1e-6);
        EXPECT_LE(maxX, 1024 + 1e-6);
        EXPECT_LE(maxY, 768 + 1e-6);
        EXPECT_TRUE(std::fabs(maxX - minX - 1024) < 1e-6 || std::fabs(maxY - minY - 768) < 1e-6);

        // Degrees to display and back, over the map's area.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> longitude(7.40, 7.44), latitude(43.72, 43.76);
        std::vector<double> points;
        for (int i = 0; i < 1000; i++)
        {
            points.push_back(longitude(random));
            points.push_back(latitude(random));
        }
        std::vector<double> converted = points;
        map.ConvertPoints(converted.data(), converted.size(), KCoordTypeDegrees, KCoordTypeDisplay);
        map.ConvertPoints(converted.data(), converted.size(), KCoordTypeDisplay, KCoordTypeDegrees);
        double largest = 0;
        for (size_t i = 0; i < points.size(); i++)
            largest = std::max(largest, std::fabs(points[i] - converted[i]));
        EXPECT_LT(largest, 1e-7);
    }
    database.reset();
}

// The sea of a map made from OpenStreetMap data alone. Only a closed coastline makes an outline
// polygon (a "coa" islet); the open coastline pieces of the extract say nothing about where land
// ends, so the map holds no land polygon of type 0 (those come from a land-polygon shapefile
// given to the "outline" layer by a rules file), and the view draws the map extent in the land
// colour. The extent itself reaches the territorial waters: the maritime boundary with France
// runs some 23 km out to sea, well south of the extract's <bounds>.
TEST(MapViewMonaco, NoLandPolygonsFromOsmAlone)
{
    const std::string output = Galdrimon::Test::CompiledMonacoMap("-route=no");
    if (output.empty())
        GTEST_SKIP() << "the Monaco extract is not available";

    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(output));
    ASSERT_TRUE(database);
    {
        std::vector<std::unique_ptr<CMapObject>> outline;
        database->FindInLayer(CString("outline"), database->Extent(), outline);
        ASSERT_EQ(outline.size(), 1u);
        EXPECT_EQ(outline[0]->Type(), KMapObjectPolygon);
        EXPECT_EQ(outline[0]->OsmType(), "coa");

        CMap map(engine, {database}, 256, 256);
        EXPECT_FALSE(map.HasOutlineObject());

        double x = map.MapExtent().minX, y = map.MapExtent().minY;
        map.ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDegrees);
        EXPECT_NEAR(y, 43.5165, 0.001);
    }
    database.reset();
}

} // namespace
} // namespace Galdrimon
