// Urban areas from the density of roads: the raster of one degree cell, the roads that
// count, the candidate cells across longitude 180, and a real map compiled with them.
#include "BuilderTestDataBase.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "compiler/LayerBuilder.h"
#include "compiler/ObjectRecord.h"
#include "compiler/UrbanAreas.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "import/ArrayMapObject.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace Galdrimon
{
namespace
{

constexpr int32_t KDegree = 1 << 21;
constexpr double KGridCell = KDegree / 200.0;
constexpr uint32_t KResidential = 1152;

// A road line of the layer through the points (in grid cells of the cell at 0, 0).
std::unique_ptr<COnCurveMapObject> Road(std::vector<std::pair<double, double>> cells, uint32_t type = KResidential)
{
    auto road = NewOnCurveMapObject(MakeLayerName("road/minor"), KMapObjectLine, nullptr);
    road->SetIntegerAttribute(type);
    COnCurveContour& contour = road->AppendContour();
    for (const auto& [x, y] : cells)
        contour.AppendPoint(TOutlinePoint(TPoint(int32_t(x * KGridCell), int32_t(y * KGridCell))));
    return road;
}

uint8_t Cell(const CArrayMapObject& raster, int32_t column, int32_t row)
{
    const TArrayData& level = raster.CurrentLevel();
    return level.data[size_t(row) * size_t(level.width) + size_t(column)];
}

TEST(UrbanAreas, RoadsThatCount)
{
    EXPECT_EQ(UrbanGridWidth(0), 200);
    // cos(60.5 degrees) x 200 is 98.48: 98.98 after adding 0.5, so 98 columns.
    EXPECT_EQ(UrbanGridWidth(60), 98);
    EXPECT_EQ(UrbanGridWidth(43), 145);
    for (const char* layer : {"road", "road/major", "road/minor", "major-road", "mid-road", "minor-road"})
        EXPECT_TRUE(IsUrbanRoadLayer(CString(layer))) << layer;
    for (const char* layer : {"roads", "path", "railway", "minor-roads"})
        EXPECT_FALSE(IsUrbanRoadLayer(CString(layer))) << layer;
    // Motorways, tracks and service roads never count.
    for (uint32_t type : {320u, 512u, 640u, 1152u, 1216u, 1152u | 0x30000u})
        EXPECT_TRUE(IsUrbanRoadType(type)) << type;
    for (uint32_t type : {0u, 256u, 1280u, 1792u})
        EXPECT_FALSE(IsUrbanRoadType(type)) << type;
}

TEST(UrbanAreas, FivePassesMakeACellUrban)
{
    Logger.SetMaxLevel(KLogWarning);
    std::vector<std::unique_ptr<COnCurveMapObject>> roads;
    std::vector<const CMapObject*> view;
    auto add = [&](std::unique_ptr<COnCurveMapObject> road) {
        view.push_back(road.get());
        roads.push_back(std::move(road));
    };
    // Four roads along row 100 from column 20 to 40: 192, cleared by the threshold.
    for (int i = 0; i < 4; i++)
        add(Road({{20.2, 100.3}, {40.2, 100.3}}));
    EXPECT_EQ(MakeUrbanRaster(0, 0, view), nullptr);

    // A fifth in two segments meeting in column 30: their shared end cell counts once.
    add(Road({{20.2, 100.3}, {30.2, 100.3}, {40.2, 100.3}}));
    auto raster = MakeUrbanRaster(0, 0, view);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->CurrentLevel().width, 200);
    EXPECT_EQ(raster->CurrentLevel().height, 200);
    EXPECT_EQ(raster->CurrentLevel().rect, TRect(0, 0, KDegree, KDegree));
    EXPECT_EQ(raster->CellBytes(), 1);
    EXPECT_EQ(raster->Layer().ToUtf8(), "urban-area");
    EXPECT_EQ(Cell(*raster, 20, 100), 240);
    EXPECT_EQ(Cell(*raster, 30, 100), 240);
    EXPECT_EQ(Cell(*raster, 40, 100), 240);
    EXPECT_EQ(Cell(*raster, 41, 100), 0);
    EXPECT_EQ(Cell(*raster, 30, 101), 0);

    // Roads wholly outside the cell add nothing.
    EXPECT_EQ(MakeUrbanRaster(1, 0, view), nullptr);
}

TEST(UrbanAreas, CandidateCellsOnBothSidesOfLongitude180)
{
    TBuilderTestDataBase input;
    const double north = 10.5 * 200;
    // Five passes west of 180 degrees and five at -179.5 degrees; motorways east of them.
    for (double column : {179.5 * 200, -179.5 * 200})
        for (int i = 0; i < 5; i++)
            input.AddObject("road/minor", Road({{column, north}, {column + 3, north}}));
    for (int i = 0; i < 9; i++)
        input.AddObject("road/major", Road({{-179.2 * 200, north}, {-179.2 * 200 + 3, north}}, 256));
    CStringTable strings;
    TLayerBuilderInput builderInput;
    builderInput.strings = &strings;
    builderInput.dataBases = {&input};
    builderInput.urbanAreas = true;
    testing::internal::CaptureStderr();
    Logger.SetMaxLevel(KLogInfo);
    CLayerBuilder builder(builderInput, TRect(179 * KDegree, 10 * KDegree, 181 * KDegree, 11 * KDegree));
    Logger.SetMaxLevel(KLogWarning);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("creating urban area for 179E, 10N, 197 x 200, total bytes 39400"), std::string::npos) << log;
    EXPECT_NE(log.find("creating urban area for -180E, 10N, 197 x 200, total bytes 39400"), std::string::npos) << log;
    // Both made (the map, unprojected, keeps in its layer only the one on its side).
    size_t rasters = 0;
    for (size_t i = 0; i < builder.ObjectTable().Size(); i++)
        if (const CMapObject* object = builder.ObjectTable().Object(i))
            rasters += object->Type() == KMapObjectArray;
    EXPECT_EQ(rasters, 2u);

    // Without the option there is no such layer.
    builderInput.urbanAreas = false;
    CLayerBuilder without(builderInput, TRect(179 * KDegree, 10 * KDegree, 181 * KDegree, 11 * KDegree));
    for (const auto& layer : without.Layers())
        EXPECT_NE(layer->Name()->ToUtf8(), "urban-area");
}

// The log of "skelbor <arguments>", run as a child process.
std::string RunSkelbor(const std::string& arguments)
{
    std::string log;
    if (std::FILE* pipe = ::popen((std::string(GALDRIMON_SKELBOR) + " " + arguments + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            log.append(buffer, n);
        ::pclose(pipe);
    }
    return log;
}

TEST(UrbanAreas, Monaco)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    const std::string map = (std::filesystem::path(testing::TempDir()) / (std::to_string(getpid()) + "_urban.qvf1")).string();
    for (const bool urban : {true, false})
    {
        SCOPED_TRACE(urban);
        const std::string log =
            RunSkelbor(std::string(urban ? "-urbanareas=yes" : "") + " -textindex=no " + osm + " " + map);
        EXPECT_EQ(log.find("creating urban area for 7E, 43N, 145 x 200, total bytes 29000") != std::string::npos, urban)
            << log;
        CFileInputStream stream(map, 65536, 32);
        CType1MapDataBase database(stream, 6);
        const CString layer("urban-area");
        EXPECT_EQ(database.LayerIndex(layer) >= 0, urban);
        if (!urban)
            break;

        // Central Monaco (the casino quarter and the port) is urban.
        const CProjection& projection = *database.Projection();
        size_t arrays = 0;
        database.FindInLayer(layer, TRect(), [&](std::unique_ptr<CMapObject> object) {
            arrays++;
            const CBitmap* samples = object->ArrayData();
            const TTransform* transform = object->ArrayTransform();
            EXPECT_NE(samples, nullptr);
            if (!samples)
                return true;
            int nonZero = 0;
            for (const auto& [lon, lat] : {std::pair{7.4246, 43.7384}, std::pair{7.4197, 43.7357}})
            {
                const TPoint2<double> p = projection.DegreesToMapPoint({lon, lat});
                const int32_t column = int32_t((p.x - transform->tx) / transform->a);
                const int32_t row = int32_t((p.y - transform->ty) / transform->d);
                const bool inside = column >= 0 && column < samples->Width() && row >= 0 && row < samples->Height();
                EXPECT_TRUE(inside) << column << " " << row;
                nonZero += inside && samples->Row(row)[column] != 0;
            }
            EXPECT_GT(nonZero, 0);
            return true;
        });
        EXPECT_EQ(arrays, 1u);
    }
    std::filesystem::remove(map);
}

} // namespace
} // namespace Galdrimon
