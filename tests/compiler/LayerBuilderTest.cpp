/*
 * Builds whole maps with CLayerBuilder and checks the layers, trees and object table that come
 * out. A test fills a database, points an input at it, and passes the input and an extent in
 * degrees to the constructor; an empty TRect means that the data decide the extent. The first
 * tests cover gathering, clipping and the map's own extent and border objects. Later ones write
 * the whole result as text to compare runs on one and eight threads, and the last look at English
 * names made by transliteration. The thread count is a global setting, so the tests that change it
 * set it back to 0.
 */
#include "compiler/LayerBuilder.h"

#include "BuilderTestDataBase.h"
#include "StandardOsmImport.h"
#include "compiler/CompileParameters.h"
#include "compiler/DegreeTiles.h"
#include "compiler/ParallelSlices.h"
#include "compiler/LayerRank.h"
#include "geometry/Projection.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

using namespace Galdrimon;

namespace
{

// Extents below are products such as 190 * D computed in int32, so the unit has to be small enough
// for 190 degrees to fit.
constexpr int32_t D = KDegreeUnits;

// Names come in the builder's own order, unsorted, since that order is what the rank tests check.
std::vector<std::string> LayerNames(const CLayerBuilder& builder)
{
    std::vector<std::string> names;
    for (auto& layer : builder.Layers())
        names.push_back(layer->Name()->ToUtf8());
    return names;
}

// The layer belongs to the builder and the pointer is good only while the builder lives. A layer
// that ended up without objects may not exist at all, in which case the result is null.
const CBuilderLayer* FindLayer(const CLayerBuilder& builder, const char* name)
{
    for (auto& layer : builder.Layers())
        if (layer->Name()->ToUtf8() == name)
            return layer.get();
    return nullptr;
}

// Only addresses are stored: the string table, the databases and whatever a test adds later, such
// as a projection, must live longer than the builder.
TLayerBuilderInput MakeInput(CStringTable& strings, std::vector<CMapDataBase*> dataBases)
{
    TLayerBuilderInput input;
    input.strings = &strings;
    input.dataBases = std::move(dataBases);
    return input;
}

TEST(LayerBuilder, LayersInRankOrder)
{
    CStringTable strings;
    TBuilderTestDataBase first, second;
    first.Add("water", KMapObjectPolygon, {{0, 0}, {D / 4, 0}, {D / 4, D / 4}});
    first.Add("road", KMapObjectLine, {{0, 0}, {D / 8, D / 8}});
    second.Add("road/major", KMapObjectLine, {{0, 0}, {D / 8, 0}});
    second.Add("road", KMapObjectLine, {{D / 8, 0}, {D / 8, D / 8}});
    second.Add("aerialway", KMapObjectLine, {{0, D / 8}, {D / 8, D / 8}});
    // A line without points adds nothing, so its layer must not appear in the list below. The two
    // map layers there come from the builder, not from the data.
    second.Add("empty", KMapObjectLine, {});
    auto input = MakeInput(strings, {&first, &second});
    CLayerBuilder builder(input, TRect());
    EXPECT_EQ(LayerNames(builder), (std::vector<std::string>{"road/major", "road", "aerialway", "map-border",
                                                              "map-extent", "water"}));
    const CBuilderLayer* road = FindLayer(builder, "road");
    ASSERT_TRUE(road);
    // Counts are indexed by object type: points first, then lines, then polygons. One road of each
    // database gives two lines in a single layer, so layers of the same name are merged across
    // databases.
    EXPECT_EQ(road->Counts(), (TLayerCounts{0, 2, 0, 0}));
    // Without a given extent the map takes its data's extent.
    EXPECT_EQ(builder.Extent(), TRect(0, 0, D / 4, D / 4));
}

TEST(LayerBuilder, AntimeridianSweeps)
{
    CStringTable strings;
    TBuilderTestDataBase dataBase;
    dataBase.Add("place", KMapObjectPoint, {{175 * D, 10 * D}});
    dataBase.Add("place", KMapObjectPoint, {{-175 * D, 10 * D}});
    dataBase.Add("place", KMapObjectPoint, {{-160 * D, 10 * D}});
    auto input = MakeInput(strings, {&dataBase});
    testing::internal::CaptureStderr();
    CLayerBuilder builder(input, TRect(170 * D, 0, 190 * D, 20 * D));
    std::string log = testing::internal::GetCapturedStderr();
    // The test database records the rectangles it is asked for. The first sweep uses the extent as
    // given; the second takes the part beyond 180 degrees moved west by a full turn, so 180 to 190
    // becomes -180 to -170. The point at -160 lies in neither.
    ASSERT_EQ(dataBase.queries.size(), 2u);
    EXPECT_EQ(dataBase.queries[0], TRect(170 * D, 0, 190 * D, 20 * D));
    EXPECT_EQ(dataBase.queries[1], TRect(-180 * D, 0, -170 * D, 20 * D));
    // Two sweeps read the same database twice, and the builder has to tell it so.
    EXPECT_TRUE(dataBase.MultiplePasses());
    // Both sweeps' objects are gathered (without a projection that brings them together,
    // the western one then lies off the map).
    EXPECT_NE(log.find("added 2 objects from layer 'place'"), std::string::npos) << log;

    // A map wholly beyond 180 degrees east still finds the data moved west by 360 degrees.
    TBuilderTestDataBase beyond;
    beyond.Add("place", KMapObjectPoint, {{-175 * D, 10 * D}});
    input = MakeInput(strings, {&beyond});
    testing::internal::CaptureStderr();
    CLayerBuilder beyondBuilder(input, TRect(181 * D, 0, 190 * D, 20 * D));
    log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(beyond.queries.size(), 2u);
    // The whole extent is beyond 180 here, so the second rectangle starts at 181 - 360 = -179 and
    // not at -180. The first sweep is still made, though it finds nothing.
    EXPECT_EQ(beyond.queries[1], TRect(-179 * D, 0, -170 * D, 20 * D));
    EXPECT_NE(log.find("added 1 objects from layer 'place'"), std::string::npos) << log;

    // Without an extent the whole range is read once.
    TBuilderTestDataBase whole;
    whole.Add("place", KMapObjectPoint, {{-175 * D, 10 * D}});
    input = MakeInput(strings, {&whole});
    CLayerBuilder wholeBuilder(input, TRect());
    // With no extent there is nothing to cross the antimeridian, so a second sweep would only add
    // the objects again.
    EXPECT_EQ(whole.queries.size(), 1u);
    EXPECT_EQ(FindLayer(wholeBuilder, "place")->Counts(), (TLayerCounts{1, 0, 0, 0}));
}

TEST(LayerBuilder, KeepTest)
{
    CStringTable strings;
    TBuilderTestDataBase dataBase;
    dataBase.Add("poi", KMapObjectPoint, {{10, 10}});
    dataBase.Add("poi", KMapObjectPoint, {});  // would be written as a corrupt record
    // Reduced to one point by clipping: dropped.
    dataBase.Add("path", KMapObjectLine, {{0, 0}, {-100, 0}});
    // Lies wholly inside the extent and is the one path kept. The line above starts on the edge at
    // x = 0 and runs outwards, which leaves just the point (0, 0) of it.
    dataBase.Add("path", KMapObjectLine, {{0, 0}, {100, 0}});
    auto input = MakeInput(strings, {&dataBase});
    testing::internal::CaptureStderr();
    CLayerBuilder builder(input, TRect(0, 0, 1000, 1000));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(FindLayer(builder, "poi")->Counts(), (TLayerCounts{1, 0, 0, 0}));
    EXPECT_EQ(FindLayer(builder, "path")->Counts(), (TLayerCounts{0, 1, 0, 0}));
    // Only point objects without a point are counted here. The line that clipping reduced to one
    // point is dropped too, but does not raise this number.
    EXPECT_EQ(builder.DroppedEmptyPoints(), 1u);
    EXPECT_NE(log.find("dropped 1 point objects without a point from layer 'poi'"), std::string::npos) << log;
    EXPECT_NE(log.find("added 1 objects from layer 'path'"), std::string::npos) << log;
}

TEST(LayerBuilder, ManyObjects_EachClippedToTheExtentOrKept)
{
    // More lines than one batch of the gathering takes, every other one crossing the
    // extent's right edge: those are cut at it, the others stay as they are.
    CStringTable strings;
    TBuilderTestDataBase dataBase;
    const int kLines = 10000;
    for (int i = 0; i < kLines; i++)
    {
        // Each line has its own y, at most 10 + 9999 * 50 = 499960, so none leaves the extent at
        // the top, and y later tells which line an object came from.
        const int32_t y = 10 + i * 50;
        dataBase.Add("path", KMapObjectLine, {{100 + i, y}, {i % 2 ? 2000000 : 200 + i, y}});
    }
    auto input = MakeInput(strings, {&dataBase});
    testing::internal::CaptureStderr();
    CLayerBuilder builder(input, TRect(0, 0, 1000000, 1000000));
    testing::internal::GetCapturedStderr();
    const CBuilderLayer* layer = FindLayer(builder, "path");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Counts()[KMapObjectLine], kLines);
    int crossing = 0;
    // The lambda returns nothing, so a failed ASSERT inside it ends the visit of that node only.
    // The walk goes on, and the count after it still has to come out right.
    layer->Root().Walk([&](const CLayerTreeNode& node) {
        for (TObjectIndex index : node.Objects())
        {
            const CMapObject& object = *builder.ObjectTable().Object(index);
            ASSERT_EQ(object.ContourCount(), 1u);
            const TContour contour = object.ContourAt(0);
            ASSERT_EQ(contour.PointCount(), 2u);
            // The tree's order is not the order of adding, so the line's number is taken back from
            // its y: 510 gives (510 - 10) / 50 = 10. The number's parity then tells whether the
            // right end was cut to 1000000 or stays at 200 + i.
            const int i = (contour.XY(0).y - 10) / 50;
            SCOPED_TRACE(i);
            EXPECT_EQ(contour.XY(0), TPoint(100 + i, 10 + i * 50));
            EXPECT_EQ(contour.XY(1).x, i % 2 ? 1000000 : 200 + i);
            crossing += i % 2;
        }
    });
    EXPECT_EQ(crossing, kLines / 2);
}

TEST(LayerBuilder, ManyObjects_NormalisedDensifiedOrDropped)
{
    // More objects than one task of a gathering batch takes, with and without clipping:
    // points without a point are dropped and counted, lines of one point dropped, polygons
    // with a side longer than the densifying step densified, the rest kept as they are.
    const int kObjects = 3000;
    // The first extent is much larger than the data, whose largest x is about 3.1 million, so it
    // switches clipping on without cutting an object. The empty one leaves it off. Both have to
    // give the same counts.
    for (const TRect& extent : {TRect(0, 0, 100000000, 100000000), TRect()})
    {
        SCOPED_TRACE(extent.maxX);
        CStringTable strings;
        TBuilderTestDataBase dataBase;
        for (int i = 0; i < kObjects; i++)
        {
            // A spacing of 1000 gives every object its own left edge, from which the number is
            // worked out again below.
            const int32_t x = 1000 + i * 1000;
            // Only remainder 3 gets the long side of 100000 units that has to be densified.
            // Remainder 2 gives a polygon of the same kind with sides of 500, which must stay as
            // it is.
            const int32_t side = i % 5 == 3 ? 100000 : 500;
            switch (i % 5)
            {
            case 0:
                dataBase.Add("poi", KMapObjectPoint, {});
                break;
            case 1:
                dataBase.Add("path", KMapObjectLine, {{x, 10}});
                break;
            case 4:
                dataBase.Add("path", KMapObjectLine, {{x, 10}, {x + 500, 20}});
                break;
            default:
                dataBase.Add("land", KMapObjectPolygon, {{x, 10}, {x + side, 10}, {x + side, 10 + side}, {x, 10 + side}});
                break;
            }
        }
        auto input = MakeInput(strings, {&dataBase});
        testing::internal::CaptureStderr();
        CLayerBuilder builder(input, extent);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(builder.DroppedEmptyPoints(), size_t(kObjects / 5));
        // Each remainder of 5 stands for 600 of the 3000 objects. Paths show 600 and not 1200,
        // because those of a single point are dropped; land takes two remainders and shows 1200.
        EXPECT_NE(log.find("dropped 600 point objects without a point from layer 'poi'"), std::string::npos) << log;
        EXPECT_NE(log.find("added 600 objects from layer 'path'"), std::string::npos) << log;
        EXPECT_NE(log.find("added 1200 objects from layer 'land'"), std::string::npos) << log;
        const CBuilderLayer* land = FindLayer(builder, "land");
        ASSERT_NE(land, nullptr);
        int densified = 0;
        land->Root().Walk([&](const CLayerTreeNode& node) {
            for (TObjectIndex index : node.Objects())
            {
                const CMapObject& object = *builder.ObjectTable().Object(index);
                ASSERT_EQ(object.ContourCount(), 1u);
                // Densifying adds points along the sides and leaves the bounds alone, so the left
                // edge still gives the number: 4000 stands for object 3, the first one with long
                // sides.
                const int i = (object.Bounds().minX - 1000) / 1000;
                SCOPED_TRACE(i);
                if (i % 5 == 3)
                {
                    EXPECT_GT(object.ContourAt(0).PointCount(), 8u);
                    densified++;
                }
                else
                    EXPECT_LE(object.ContourAt(0).PointCount(), 5u);
            }
        });
        EXPECT_EQ(densified, kObjects / 5);
    }
}

TEST(LayerBuilder, MapExtentAndBorder)
{
    CStringTable strings;
    TBuilderTestDataBase dataBase;
    dataBase.Add("poi", KMapObjectPoint, {{10, 10}});
    auto input = MakeInput(strings, {&dataBase});
    // A location in map units: the extent polygon is exactly the location, five points.
    input.locationRect = TRect(0, 0, 100, 40);
    CLayerBuilder builder(input, TRect(0, 0, 1000, 1000));
    EXPECT_EQ(builder.Bounds(), TRect(0, 0, 100, 40));
    const CMapObjectTable& table = builder.ObjectTable();
    const CMapObject* extent = nullptr;
    const CMapObject* border = nullptr;
    // Both objects are looked up by layer name in the table. Slots can be empty, so each is tested
    // before use.
    for (size_t i = 0; i < table.Size(); i++)
    {
        const CMapObject* object = table.Object(i);
        if (object && object->Layer().ToUtf8() == "map-extent")
            extent = object;
        if (object && object->Layer().ToUtf8() == "map-border")
            border = object;
    }
    ASSERT_TRUE(extent && border);
    EXPECT_EQ(extent->ContourAt(0).PointCount(), 5u);
    // The extent object has fixed marks that tell it from objects of the data: id 0 and the
    // largest possible extra value.
    EXPECT_EQ(extent->Id(), 0u);
    EXPECT_EQ(extent->ExtraValue(), UINT64_MAX);
    ASSERT_EQ(border->ContourCount(), 2u);
    // The border is a frame. Its outer ring lies 100 units outside the bounds on each side, and
    // its second ring is the hole that leaves the map itself free.
    EXPECT_EQ(border->ContourAt(0).Bounds(), TRect(-100, -100, 200, 140));
    TContour outline = extent->ContourAt(0);
    TContour hole = border->ContourAt(1);
    ASSERT_EQ(hole.PointCount(), outline.PointCount());
    // The hole holds the outline's points in reverse and so turns the opposite way: its point 0 is
    // the outline's point 4, its point 1 the outline's point 3.
    for (size_t i = 0; i < hole.PointCount(); i++)
        EXPECT_EQ(hole.XY(i), outline.XY(outline.PointCount() - 1 - i));
}

TEST(LayerBuilder, ExtentInDegreesIsDensifiedAndProjected)
{
    CProjection projection(TCoordPrecision{5, 5}, CString("+proj=merc +datum=WGS84"));
    CStringTable strings;
    TBuilderTestDataBase dataBase;
    dataBase.Add("poi", KMapObjectPoint, {{10 * D + D / 2, 50 * D + D / 2}});
    auto input = MakeInput(strings, {&dataBase});
    input.projection = &projection;
    CLayerBuilder builder(input, TRect(10 * D, 50 * D, 11 * D, 51 * D));
    const CBuilderLayer* layer = FindLayer(builder, "map-extent");
    ASSERT_TRUE(layer);
    const CMapObject* extent = builder.ObjectTable().Object(layer->Root().Objects().at(0));
    // 128 points on each edge, one per 1/128 degree, and the closing corner; the corners
    // that the densified edges repeat are dropped by the projection.
    TContour contour = extent->ContourAt(0);
    // Each densified edge has 129 points with both its ends, 516 for the four. The three corners
    // where one edge ends and the next begins are stored once, which leaves 513.
    EXPECT_EQ(contour.PointCount(), 4u * 129 - 3);
    TPoint sw = projection.DegreesToMapPointInt(TPoint(10 * D, 50 * D));
    TPoint ne = projection.DegreesToMapPointInt(TPoint(11 * D, 51 * D));
    // In this projection meridians and parallels are straight and parallel to the axes, so the two
    // opposite corners alone give the bounds.
    EXPECT_EQ(builder.Bounds(), TRect(sw.x, sw.y, ne.x, ne.y));
    // The second point lies 1/128 degree north of the first: the ring starts in the south-west
    // corner and goes up the west side.
    EXPECT_EQ(contour.XY(1), projection.DegreesToMapPointInt(TPoint(10 * D, 50 * D + D / 128)));
}

TEST(LayerBuilder, WorldExtentInMercator)
{
    CProjection projection(TCoordPrecision{5, 5}, CString("+proj=merc +datum=WGS84"));
    CStringTable strings;
    TBuilderTestDataBase dataBase;
    dataBase.Add("poi", KMapObjectPoint, {{10 * D, 50 * D}});
    auto input = MakeInput(strings, {&dataBase});
    input.projection = &projection;
    // The poles lie at infinity: the extent stops where map units end.
    CLayerBuilder builder(input, TRect(-180 * D, -90 * D, 180 * D, 90 * D));
    const TRect& bounds = builder.Bounds();
    // Map units are int32 and end near 2147 million, so these limits show that the extent reaches
    // far out in both directions without having wrapped round to the other sign.
    EXPECT_LT(bounds.minY, -1000000000);
    EXPECT_GT(bounds.maxY, 1000000000);
    // A point in the middle must survive clipping against bounds that large.
    EXPECT_EQ(FindLayer(builder, "poi")->Counts()[KMapObjectPoint], 1);
}

TEST(LayerBuilder, ExtentAtTheLimitsSaturates)
{
    CStringTable strings;
    TBuilderTestDataBase dataBase;
    dataBase.Add("poi", KMapObjectPoint, {{10, 10}});
    auto input = MakeInput(strings, {&dataBase});
    // Levels shift points along x, as the level tests show, so an extent this close to the limits
    // has little room left on its left and right.
    input.zLevels = true;
    CLayerBuilder builder(input, TRect(INT32_MIN + 5, INT32_MIN, INT32_MAX - 5, INT32_MAX));
    // The given x range stops 5 units short of the int32 limits, yet the bounds reach them
    // exactly. Widening stops at the limits; if it wrapped, the rectangle would be turned inside
    // out.
    EXPECT_EQ(builder.Bounds(), TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    const CBuilderLayer* border = FindLayer(builder, "map-border");
    ASSERT_TRUE(border);
    const CMapObject* object = builder.ObjectTable().Object(border->Root().Objects().at(0));
    // The border's outer ring normally lies outside the bounds. Here there is no room outside, so
    // it falls together with them.
    EXPECT_EQ(object->ContourAt(0).Bounds(), TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
}

TEST(LayerBuilder, RoadsSplitAtRouteTiles)
{
    TCompileParameters parameters;
    TBuilderTestDataBase dataBase;
    // From 0.5 to 2.5 degrees the line crosses the meridians at 1 and 2 degrees, so cutting at
    // whole degrees gives three pieces. The water line runs along the same course to show that
    // only roads are cut.
    dataBase.Add("road/minor", KMapObjectLine, {{D / 2, D / 2}, {5 * D / 2, D / 2}});
    dataBase.Add("water", KMapObjectLine, {{D / 2, D / 2}, {5 * D / 2, D / 2}});
    auto input = MakeLayerBuilderInput(parameters, nullptr, {&dataBase}, false);
    EXPECT_EQ(input.maxRegionExtent, 3200000);
    {
        CLayerBuilder builder(input, TRect());
        EXPECT_EQ(FindLayer(builder, "road/minor")->Counts()[KMapObjectLine], 1);
    }
    // No country table: the automatic driving side stays automatic and is marked unknown.
    EXPECT_EQ(parameters.drivingSide, 0);
    // The call writes its finding back into the parameters, so they are not just read and have to
    // live on beside the input.
    EXPECT_FALSE(parameters.drivingSideKnown);
    parameters.tiledRouteKind = 16;
    // The input is made anew because the route kind was changed after the first one had been
    // filled from the parameters.
    input = MakeLayerBuilderInput(parameters, nullptr, {&dataBase}, false);
    CLayerBuilder builder(input, TRect());
    EXPECT_EQ(FindLayer(builder, "road/minor")->Counts()[KMapObjectLine], 3);
    EXPECT_EQ(FindLayer(builder, "water")->Counts()[KMapObjectLine], 1);
}

// The layers, trees and objects of a map as text.
std::string Describe(const CLayerBuilder& builder)
{
    // The object index stands before the coordinates, so two texts are equal only if the objects
    // were also numbered alike and the nodes visited in the same order. Labels and attributes are
    // not part of it.
    std::string text;
    for (auto& layer : builder.Layers())
    {
        text += fmt::format("layer {} {} {} {} {}\n", layer->Name()->ToUtf8(), layer->Counts()[0],
                            layer->Counts()[1], layer->Counts()[2], layer->Counts()[3]);
        layer->Root().Walk([&](const CLayerTreeNode& node) {
            const TRect& r = node.Rect();
            text += fmt::format("node {} {} {} {} {}:", r.minX, r.minY, r.maxX, r.maxY, node.Key());
            for (TObjectIndex index : node.Objects())
            {
                const CMapObject* object = builder.ObjectTable().Object(index);
                text += fmt::format(" {}", index);
                for (size_t c = 0; c < object->ContourCount(); c++)
                    for (size_t p = 0; p < object->ContourAt(c).PointCount(); p++)
                        text += fmt::format(",{},{}", object->ContourAt(c).XY(p).x, object->ContourAt(c).XY(p).y);
            }
            text += "\n";
        });
    }
    return text;
}

TEST(LayerBuilder, SameResultOnOneAndEightThreads)
{
    CProjection projection(TCoordPrecision{5, 5}, CString("+proj=merc +datum=WGS84"));
    TBuilderTestDataBase dataBase;
    for (int i = 0; i < 6000; i++)
    {
        // 100 columns and 60 rows, 1/200 degree apart, starting at 7 degrees east and 43 north.
        // The three kinds alternate, 2000 of each.
        int32_t x = 7 * D + (i % 100) * (D / 200);
        int32_t y = 43 * D + (i / 100) * (D / 200);
        if (i % 3 == 0)
            dataBase.Add("poi", KMapObjectPoint, {{x, y}});
        else if (i % 3 == 1)
            dataBase.Add("road", KMapObjectLine, {{x, y}, {x + D / 300, y + D / 500}});
        else
            dataBase.Add("building", KMapObjectPolygon, {{x, y}, {x + D / 400, y}, {x, y + D / 400}});
    }
    std::string described[2];
    for (int run = 0; run < 2; run++)
    {
        // The first run uses one thread and gives the result that the run on eight has to match.
        SetParallelThreadCount(run == 0 ? 1 : 8);
        CStringTable strings;
        auto input = MakeInput(strings, {&dataBase});
        input.projection = &projection;
        // With 2000 objects in a layer and at most 256 to a region, the trees have to be divided,
        // so the order of nodes is put to the test as well.
        input.maxRegionObjects = 256;
        CLayerBuilder builder(input, TRect());
        described[run] = Describe(builder);
    }
    // Back to the default before the comparison, so that a failure there does not leave eight
    // threads set for later tests.
    SetParallelThreadCount(0);
    // Two empty texts would be equal as well; the minimum size makes sure that there is something
    // to compare.
    EXPECT_GT(described[0].size(), 100000u);
    // Compared inside EXPECT_TRUE, so a difference is reported without printing both long texts.
    EXPECT_TRUE(described[0] == described[1]);
}

TEST(LayerBuilder, MonacoExtract)
{
    const std::string path = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not available";
    // Imported once for both runs. The import owns the string table and the database that the
    // builders use, so it has to stay alive until the end of the test.
    TStandardOsmImport monaco(path);
    CStringTable& strings = monaco.strings;
    COsmDataBase* dataBase = monaco.database.get();
    CProjection projection(TCoordPrecision{5, 5}, CString("+proj=merc +datum=WGS84"));

    std::string described[2];
    for (int run = 0; run < 2; run++)
    {
        SetParallelThreadCount(run == 0 ? 1 : 8);
        TLayerBuilderInput input = MakeInput(strings, {dataBase});
        input.projection = &projection;
        input.compression = 0;  // strings are coded once per table
        CLayerBuilder builder(input, TRect());
        described[run] = Describe(builder);
        // The checks below run on the single-threaded result only; the second run is held to it by
        // the comparison of the texts.
        if (run)
            continue;
        ASSERT_GT(builder.Layers().size(), 5u);
        // Neighbours are compared the wrong way round: no layer may rank before the one in front
        // of it. That is enough to prove the whole list sorted.
        for (size_t i = 1; i < builder.Layers().size(); i++)
            EXPECT_FALSE(LayerOrderLess(builder.Layers()[i]->Name()->View(), builder.Layers()[i - 1]->Name()->View()));
        // Every object of every tree lies within the bounds, and the trees hold the counts.
        size_t objects = 0;
        for (auto& layer : builder.Layers())
        {
            layer->Root().Walk([&](const CLayerTreeNode& node) {
                for (TObjectIndex index : node.Objects())
                {
                    const CMapObject* object = builder.ObjectTable().Object(index);
                    ASSERT_TRUE(object);
                    // An object may reach over the edge or lie wholly inside; either is accepted,
                    // but none may lie entirely off the map.
                    EXPECT_TRUE(object->BoundsIntersectRect(builder.Bounds()) || object->IsInsideRect(builder.Bounds()));
                    objects++;
                }
            });
        }
        size_t counted = 0;
        for (auto& layer : builder.Layers())
            for (int32_t count : layer->Counts())
                counted += size_t(count);
        // The walk and the counters reach the number in different ways, so an object lost from a
        // tree or put into it twice would show as a difference.
        EXPECT_EQ(objects, counted);
        EXPECT_GT(objects, 1000u);
    }
    SetParallelThreadCount(0);
    EXPECT_TRUE(described[0] == described[1]);
}

} // namespace

namespace
{

// Label and English name of every labelled object of the table.
std::vector<std::pair<std::string, std::string>> EnglishNames(CLayerBuilder& builder, const CStringTable& strings)
{
    // The list follows the object table and leaves out empty slots and objects without a label. An
    // object with a label but no English name stays in, with an empty second text, so runs with
    // and without transliteration give lists of the same length.
    std::vector<std::pair<std::string, std::string>> names;
    for (size_t i = 0; i < builder.ObjectTable().Size(); i++)
        if (CMapObject* object = builder.ObjectTable().Object(i))
        {
            const std::string label = GetStringAttribute(strings, *object, "").ToUtf8();
            if (!label.empty())
                names.emplace_back(label, GetStringAttribute(strings, *object, "name:en").ToUtf8());
        }
    return names;
}

bool HasCyrillic(const std::string& utf8)
{
    // Converted to UTF-16 first, so that letters can be compared as single units. The range 0x0400
    // to 0x04FF is the Cyrillic block of Unicode; one letter from it is enough, and an empty text
    // gives false.
    const CString text(utf8);
    for (char16_t u : text.View())
        if (u >= 0x0400 && u <= 0x04FF)
            return true;
    return false;
}

} // namespace

TEST(LayerBuilder, TransliteratedEnglishNames)
{
    TBuilderTestDataBase dataBase;
    dataBase.Add("poi", KMapObjectPoint, {{10, 10}}, "Москва");
    dataBase.Add("poi", KMapObjectPoint, {{20, 10}}, "Park");
    // This label has an English name of its own, which has to come through unchanged in all four
    // cases.
    dataBase.Add("poi", KMapObjectPoint, {{30, 10}}, "Αθήνα").WritableStringAttributes()->SetAttribute("name:en", "Athens");
    dataBase.Add("poi", KMapObjectPoint, {{40, 10}}, "東京");
    // Leaves the extent and comes back: two pieces, both named.
    dataBase.Add("road", KMapObjectLine, {{0, 100}, {500, 2000}, {900, 100}}, "Тверская");

    // The input takes the dictionary by address, so it is declared outside the loop and outlives
    // each builder.
    TJapanesePlaceNames dictionary;
    dictionary.emplace(CString("東京"), CString("Tokyo"));
    struct TCase
    {
        const char* name;
        bool transliterate;
        const char* locale;
        const TJapanesePlaceNames* dictionary;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // An empty locale uses the Russian rules, while the German one transliterates none of these
    // labels. The Japanese case takes 東京 from the dictionary and leaves Cyrillic alone. The German
    // case comes after the Russian one on the same database and expects empty names, so a name
    // made in one run must not remain in the source objects.
    const TCase cases[] = {
        {"off", false, "", nullptr,
         {{"Москва", ""}, {"Park", ""}, {"Αθήνα", "Athens"}, {"東京", ""}, {"Тверская", ""}, {"Тверская", ""}}},
        {"Russian rules", true, "", nullptr,
         {{"Москва", "Moskva"},
          {"Park", ""},
          {"Αθήνα", "Athens"},
          {"東京", ""},
          {"Тверская", "Tverskaya"},
          {"Тверская", "Tverskaya"}}},
        {"German locale", true, "de", nullptr,
         {{"Москва", ""}, {"Park", ""}, {"Αθήνα", "Athens"}, {"東京", ""}, {"Тверская", ""}, {"Тверская", ""}}},
        {"Japanese dictionary", true, "jp", &dictionary,
         {{"Москва", ""}, {"Park", ""}, {"Αθήνα", "Athens"}, {"東京", "Tokyo"}, {"Тверская", ""}, {"Тверская", ""}}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new string table for each case, so no text coded in an earlier one is carried over.
        CStringTable strings;
        auto input = MakeInput(strings, {&dataBase});
        input.transliterate = c.transliterate;
        input.locale = c.locale;
        input.japanesePlaceNames = c.dictionary;
        testing::internal::CaptureStderr();
        CLayerBuilder builder(input, TRect(0, 0, 1000, 1000));
        testing::internal::GetCapturedStderr();
        auto names = EnglishNames(builder, strings);
        // Both lists are sorted because the order in the table is not what is tested. Repeated
        // entries stay, so the two pieces of the road have to appear twice.
        std::sort(names.begin(), names.end());
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// A run with transliteration under the Russian rules over real Cyrillic data: every
// Cyrillic label gets an English name without Cyrillic letters, and English names that the
// data has are kept. Without the option no label gains one.
TEST(LayerBuilder, TransliteratedMoscowLabels)
{
    const std::string path = std::string(GALDRIMON_SHARED_DATA) + "/osm/moscow-ostankino-small.osm";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not available";
    std::vector<std::pair<std::string, std::string>> names[2];
    for (int run = 0; run < 2; run++)
    {
        // Imported again for each run, so the second starts from the file's own names and not from
        // objects that the first builder has already handled.
        TStandardOsmImport moscow(path);
        auto input = MakeInput(moscow.strings, {moscow.database.get()});
        input.transliterate = run == 1;
        input.locale = "ru";
        testing::internal::CaptureStderr();
        CLayerBuilder builder(input, TRect());
        testing::internal::GetCapturedStderr();
        names[run] = EnglishNames(builder, moscow.strings);
    }
    // The lists are compared position by position, so a difference in length must end the test
    // before the loop reads past the end of one. The label check inside the loop guards against a
    // shift between them.
    ASSERT_EQ(names[0].size(), names[1].size());
    size_t cyrillic = 0, given = 0;
    for (size_t i = 0; i < names[0].size(); i++)
    {
        const auto& [label, english] = names[1][i];
        SCOPED_TRACE(label);
        ASSERT_EQ(names[0][i].first, label);
        // An English name already there in the run without the option comes from the data, and
        // transliteration must not replace it.
        if (!names[0][i].second.empty())
        {
            given++;
            EXPECT_EQ(english, names[0][i].second);
        }
        if (HasCyrillic(label))
        {
            cyrillic++;
            EXPECT_FALSE(english.empty());
            EXPECT_FALSE(HasCyrillic(english)) << english;
        }
    }
    // Without Cyrillic labels or given names the checks in the loop would pass without having
    // tested anything, hence the lower limits.
    EXPECT_GT(cyrillic, 20u);
    EXPECT_GT(given, 0u);
    // Only the few objects that carry name:en in the file have one without the option.
    EXPECT_LE(given, 10u);
}
