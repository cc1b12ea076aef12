/*
 * Checks single steps of building a map's layers on a few hand-placed objects: graticule and grid
 * lines, islands joined to their place points, driving side, line splitting, the tile list and
 * road levels. The builder tests fill a test database, put its address and that of a string table
 * into an input, and construct a CLayerBuilder, whose constructor does all the work. Results are
 * then read from the layer trees, the object table or the captured error stream. The level tests
 * call ApplyZLevels on the database directly, and it changes the objects in place, so references
 * taken when adding them show the outcome.
 */
#include "compiler/GraticuleLayers.h"
#include "compiler/IslandJoining.h"
#include "compiler/LayerBuilder.h"
#include "compiler/ZLevels.h"

#include "BuilderTestDataBase.h"
#include "geometry/Projection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Galdrimon;

namespace
{

// Map units in one degree, 2097152. Coordinates are int32, so even 190 degrees, about 398 million
// units, leaves room to spare.
constexpr int32_t D = 1 << 21;

// The input keeps bare pointers to the string table and the databases, so both have to outlive the
// builder made from it. Fields not set here keep their defaults, and each test changes just those
// its step needs.
TLayerBuilderInput MakeInput(CStringTable& strings, std::vector<CMapDataBase*> dataBases)
{
    TLayerBuilderInput input;
    input.strings = &strings;
    input.dataBases = std::move(dataBases);
    return input;
}

// Every object of a layer, over its whole tree, in index order.
std::vector<CMapObject*> LayerObjects(const CLayerBuilder& builder, const char* name)
{
    // Indices are collected first and sorted afterwards, because the walk yields them node by
    // node. Index order lets the tests below address objects as [0], [1], [2] in the order they
    // were added. An unknown layer name gives an empty list, and a slot of the table without an
    // object is left out.
    std::vector<TObjectIndex> indices;
    for (auto& layer : builder.Layers())
        if (layer->Name()->ToUtf8() == name)
            layer->Root().Walk([&](const CLayerTreeNode& node) {
                indices.insert(indices.end(), node.Objects().begin(), node.Objects().end());
            });
    std::sort(indices.begin(), indices.end());
    std::vector<CMapObject*> objects;
    for (TObjectIndex index : indices)
        if (CMapObject* object = builder.ObjectTable().Object(index))
            objects.push_back(object);
    return objects;
}

// Rounds to the nearest unit instead of cutting off: 0.01 degrees is 20971.52 units and becomes
// 20972, and negative longitudes round the same way.
TPoint Deg(double x, double y) { return TPoint(int32_t(std::lround(x * D)), int32_t(std::lround(y * D))); }

} // namespace

TEST(GraticuleLayers, Labels)
{
    EXPECT_EQ(GraticuleLabel(12.5, true), "12° 30' N");
    EXPECT_EQ(GraticuleLabel(-0.25, false), "0° 15' W");
    // 1/7200 of a degree is half a second, so this label needs a fraction. Seconds appear here,
    // while 12.5 stops at the minutes and 13 at the degrees.
    EXPECT_EQ(GraticuleLabel(1.0 / 7200, true), "0° 0' 0.5\" N");
    EXPECT_EQ(GraticuleLabel(13, false), "13° E");
    using namespace std::string_literals;
    // The parts are divided by zero bytes, so the expected text needs the s suffix: a plain
    // literal would end at the first zero. 12345 metres splits into 345 metres and the kilometre
    // digits 2 and 1, lowest first. Below a kilometre a single digit 0 remains, and for -1500 the
    // sign takes the place after the last digit.
    EXPECT_EQ(GridAttributes(12345), "12345\0_grid_m=345\0_grid_k0=2\0_grid_k1=1"s);
    EXPECT_EQ(GridAttributes(500), "500\0_grid_m=500\0_grid_k0=0"s);
    EXPECT_EQ(GridAttributes(-1500), "-1500\0_grid_m=500\0_grid_k0=1\0_grid_k1=-"s);
}

// The integer attribute holds the line's interval in seconds of arc: 3600 for one degree, 1800 for
// half a degree. 13° E is a multiple of both intervals and must carry 3600, the coarser one, while
// 13° 30' E fits only the finer.
TEST(GraticuleLayers, EveryLineOnceByItsCoarsestInterval)
{
    CStringTable strings;
    TBuilderTestDataBase data;
    data.Add("water", KMapObjectPoint, {Deg(13.5, 52.5)});
    auto input = MakeInput(strings, {&data});
    input.graticuleIntervals = {1, 0.5};
    CLayerBuilder builder(input, TRect(13 * D, 52 * D, 14 * D, 53 * D));
    std::map<std::string, uint32_t> lines;
    for (CMapObject* line : LayerObjects(builder, "graticule"))
        lines[builder.LabelUtf8(*line)] = line->IntegerAttribute();
    // The west edge's meridian is made, the east edge's not.
    EXPECT_EQ(lines, (std::map<std::string, uint32_t>{{"13° E", 3600}, {"13° 30' E", 1800}, {"52° N", 3600}, {"52° 30' N", 1800}}));
}

TEST(GraticuleLayers, AcrossTheAntimeridian)
{
    CStringTable strings;
    TBuilderTestDataBase data;
    data.Add("water", KMapObjectPoint, {Deg(175, 10)});
    auto input = MakeInput(strings, {&data});
    input.graticuleIntervals = {1};
    // Keeps the builder's messages out of the test output. GoogleTest allows one capture of the
    // stream at a time, so each capture has to be ended before the next begins.
    testing::internal::CaptureStderr();
    CLayerBuilder builder(input, TRect(170 * D, 0, 190 * D, D / 2));
    testing::internal::GetCapturedStderr();
    // Counted in the object table: the tree of a map from 170 to 190 degrees east holds only
    // what lies east of 170 degrees.
    int meridians = 0;
    // Slots may be empty, hence the null check before the layer is asked for. Parallels from the
    // equator northwards have labels ending in N, so what remains in the graticule layer are the
    // meridians, whose labels end in E or W.
    for (size_t i = 0; i < builder.ObjectTable().Size(); i++)
        if (CMapObject* line = builder.ObjectTable().Object(i);
            line && line->Layer().ToUtf8() == "graticule" && builder.LabelUtf8(*line).back() != 'N')
            meridians++;
    // 170 to 179 east and 180 to 171 west.
    EXPECT_EQ(meridians, 20);
}

TEST(GraticuleLayers, GridInKilometresAtAnyResolution)
{
    // The same grid is expected at both coordinate resolutions: map units differ in size between
    // the two projections, but labels and intervals are in metres and must not follow them.
    for (uint8_t resolution : {uint8_t(0), uint8_t(5)})
    {
        SCOPED_TRACE(int(resolution));
        CStringTable strings;
        TBuilderTestDataBase data;
        data.Add("water", KMapObjectPoint, {Deg(0.01, 0.01)});
        // A sphere of radius 6378137 m gives about 111.3 km to a degree at the equator. The extent
        // of D / 50, or 0.02 degrees, is therefore about 2226 m wide, and the line at 2000 m is
        // the last that fits.
        auto projection = CreateProjection(TCoordPrecision{5, resolution}, CString("+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs"));
        auto input = MakeInput(strings, {&data});
        input.projection = projection.get();
        input.gridIntervals = {1, 0.5};
        testing::internal::CaptureStderr();
        CLayerBuilder builder(input, TRect(0, 0, D / 50, D / 50));
        testing::internal::GetCapturedStderr();
        std::map<std::string, uint32_t> vertical;
        // Grid lines of both directions share one layer. Those whose first two points have the
        // same x are the vertical ones; their attribute is the interval in metres.
        for (CMapObject* line : LayerObjects(builder, "grid"))
            if (line->ContourAt(0).XY(0).x == line->ContourAt(0).XY(1).x)
                vertical[builder.LabelUtf8(*line)] = line->IntegerAttribute();
        // About 2.2 km of map: lines at 0, 0.5, 1, 1.5 and 2 km.
        EXPECT_EQ(vertical, (std::map<std::string, uint32_t>{{"0", 1000}, {"500", 500}, {"1000", 1000}, {"1500", 500}, {"2000", 1000}}));
    }
}

TEST(LayerBuilderSteps, Islands)
{
    CStringTable strings;
    TBuilderTestDataBase data;
    // About 2.6 km across its bounding box: rank 8. No straight edges.
    const std::vector<TPoint> square = {Deg(10.01, 50), Deg(10.02, 50.01), Deg(10.01, 50.02), Deg(10, 50.01)};
    // The polygon has no name and the point lies in its middle. The polygon is expected to take
    // over the point's label and integer attribute, with the size rank put into the low bits.
    data.Add("outline", KMapObjectPolygon, square);
    data.Add("place/major", KMapObjectPoint, {Deg(10.01, 50.01)}, "Inselchen").SetIntegerAttribute(0x44960000);
    // Named like its polygon: the point is a duplicate.
    std::vector<TPoint> second = square;
    // The same shape one degree further east, so that its size and rank stay as they were and only
    // the name differs.
    for (TPoint& p : second)
        p.x += D;
    data.Add("outline", KMapObjectPolygon, second, "Werder");
    data.Add("place/major", KMapObjectPoint, {Deg(11.01, 50.01)}, "Werder").SetIntegerAttribute(0x44960000);
    // A point that is no island, and a polygon cut along a meridian and a parallel (edges
    // of more than 18893 units), keep their ways.
    data.Add("place/major", KMapObjectPoint, {Deg(12.01, 50.01)}, "Dorf").SetIntegerAttribute(0x0C960000);
    // The sides are 0.02 degrees long, about 41943 units, and run exactly along meridians and
    // parallels. That is well over the limit of 18893, so the polygon counts as cut and takes no
    // name.
    std::vector<TPoint> cut = {Deg(12, 50), Deg(12.02, 50), Deg(12.02, 50.02), Deg(12, 50.02)};
    data.Add("outline", KMapObjectPolygon, cut);
    data.Add("place/major", KMapObjectPoint, {Deg(12.015, 50.015)}, "Schnitt").SetIntegerAttribute(0x44960000);
    auto input = MakeInput(strings, {&data});
    testing::internal::CaptureStderr();
    CLayerBuilder builder(input, TRect(9 * D, 49 * D, 13 * D, 51 * D));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::HasSubstr("island 'Inselchen' converted from a point to a polygon"));
    EXPECT_THAT(log, testing::HasSubstr("island 'Werder': duplicate point object deleted"));
    auto outline = LayerObjects(builder, "outline");
    // All three polygons stay, while two of the four points go: Inselchen has become its polygon's
    // label and Werder was a duplicate. Outline [2] is the cut square, still without a label.
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(builder.LabelUtf8(*outline[0]), "Inselchen");
    EXPECT_EQ(outline[0]->IntegerAttribute(), 0x44960000u | 8);
    EXPECT_EQ(builder.LabelUtf8(*outline[2]), "");
    std::vector<std::string> places;
    for (CMapObject* place : LayerObjects(builder, "place/major"))
        places.push_back(builder.LabelUtf8(*place));
    EXPECT_THAT(places, testing::UnorderedElementsAre("Dorf", "Schnitt"));
    // Smaller islands get higher ranks: a box of 0.01 degrees at the equator, roughly 1.6 km from
    // corner to corner, has rank 9, against 8 for the 2.6 km above.
    EXPECT_EQ(IslandSizeRank(TRect(0, 0, D / 100, D / 100)), 9);
}

TEST(LayerBuilderSteps, DrivingSideSplitAndTileList)
{
    CStringTable strings;
    TBuilderTestDataBase data;
    // London: a two-way road, a one-way road; Paris: a two-way road.
    data.Add("road/minor", KMapObjectLine, {Deg(-0.1, 51.5), Deg(-0.09, 51.51)});
    data.Add("road/minor", KMapObjectLine, {Deg(-0.1, 51.52), Deg(-0.09, 51.53)}).SetIntegerAttribute(0x10);
    data.Add("road/minor", KMapObjectLine, {Deg(2.35, 48.85), Deg(2.36, 48.86)});
    std::vector<TPoint> long_line;
    for (int i = 0; i < 10; i++)
        long_line.push_back(Deg(1 + i * 0.01, 50));
    data.Add("river", KMapObjectLine, long_line, "Main Street");
    // Side 0 leaves the choice to the builder, which then marks the two-way road in London with
    // 0x30; side 2 is a fixed choice and marks none. The one-way road keeps its 0x10 in both runs.
    for (int32_t side : {0, 2})
    {
        SCOPED_TRACE(side);
        auto input = MakeInput(strings, {&data});
        int32_t drivingSide = side;
        bool known = true;
        input.drivingSide = &drivingSide;
        input.drivingSideKnown = &known;
        input.split = 3;
        input.tileListZoom = 10;
        input.tileListLayer = CString("river");
        input.tileListLabel = CString("MAIN street");
        data.SetMultiplePasses(true);
        testing::internal::CaptureStderr();
        CLayerBuilder builder(input, TRect());
        const std::string log = testing::internal::GetCapturedStderr();
        auto roads = LayerObjects(builder, "road/minor");
        // The split limit of three applies to these roads too, but with two points each they are
        // too short to be cut.
        ASSERT_EQ(roads.size(), 3u);
        EXPECT_EQ(roads[0]->IntegerAttribute() & 0x30, side == 0 ? 0x30u : 0u);
        EXPECT_EQ(roads[1]->IntegerAttribute() & 0x30, 0x10u);
        EXPECT_EQ(roads[2]->IntegerAttribute() & 0x30, 0u);
        // The map straddles the Channel: no side for it.
        EXPECT_EQ(drivingSide, side);
        // Ten points cut at three: four lines of nearly equal size sharing their ends, every
        // point kept, the label on each.
        auto pieces = LayerObjects(builder, "river");
        ASSERT_EQ(pieces.size(), 4u);
        size_t points = 0;
        for (CMapObject* piece : pieces)
        {
            EXPECT_LE(piece->ContourAt(0).PointCount(), 4u);
            EXPECT_EQ(builder.LabelUtf8(*piece), "Main Street");
            points += piece->ContourAt(0).PointCount();
        }
        EXPECT_EQ(points, 10u + 3u);
        // The line from 1 to 1.09 degrees east touches two tiles at zoom 10, once each; the
        // label matches whatever its case.
        EXPECT_THAT(log, testing::HasSubstr("info: tile-z10-x514-y347\ninfo: tile-z10-x515-y347\n"));
        // Looks on from the second tile's name to the end of the log. The river is already in four
        // pieces, so a tile listed once per piece would turn up here. At zoom 10 the border
        // between columns 514 and 515 lies near 1.055 degrees east, inside the line.
        EXPECT_EQ(log.find("tile-z10-", log.find("x515")), std::string::npos);
    }
}

TEST(ZLevels, LevelLayerAndFromTo)
{
    CStringTable strings;
    {
        SCOPED_TRACE("level layer");
        TBuilderTestDataBase data;
        // Road and level point find each other by the same _L value, here 77. The number becomes
        // the road's extra value, and the attribute itself is gone afterwards.
        auto& road = data.Add("road/minor", KMapObjectLine, {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}});
        road.SetStringAttribute(CString("_L"), CString("77"));
        auto& shortRoad = data.Add("road/minor", KMapObjectLine, {{0, 5}, {10, 5}, {20, 5}});
        shortRoad.SetStringAttribute(CString("_L"), CString("78"));
        auto& point = data.Add("zlevels", KMapObjectPoint, {{20, 0}});
        point.SetStringAttribute(CString("_L"), CString("77"));
        // The high half is the point number, counted from 1, and the low half the level. Number 3
        // is the road's point at index 2, so level 2 moves its x from 20 to 22.
        point.SetIntegerAttribute((3u << 16) | 2);
        auto& point2 = data.Add("zlevels", KMapObjectPoint, {{20, 5}});
        point2.SetStringAttribute(CString("_L"), CString("78"));
        point2.SetIntegerAttribute((3u << 16) | 2);
        auto& bad = data.Add("zlevels", KMapObjectPoint, {{20, 5}});
        bad.SetStringAttribute(CString("_L"), CString("78"));
        // The high half is 0, so the point number counted from 0 is -1, as the warning reports it.
        // The entry is skipped, and the valid one for the same road still takes effect.
        bad.SetIntegerAttribute(5);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(ApplyZLevels({&data}, strings));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, testing::HasSubstr("illegal point number or level in zlevels layer: point number=-1, level=5"));
        EXPECT_EQ(road.ExtraValue(), 77u);
        EXPECT_EQ(road.ContourAt(0).XY(2), TPoint(22, 0));
        // Bits 0xF000 hold a level for the road as a whole. With one raised point in the middle,
        // the road of five points gets none there and the road of three gets 2.
        EXPECT_EQ(road.IntegerAttribute() & 0xF000, 0u);
        EXPECT_EQ(shortRoad.IntegerAttribute() & 0xF000, 0x2000u);
        EXPECT_EQ(road.StringAttributes().Attribute("_L").ToUtf8(), "");
    }
    {
        SCOPED_TRACE("from and to");
        TBuilderTestDataBase data;
        auto& road = data.Add("road/minor", KMapObjectLine, {{0, 0}, {10, 0}, {20, 0}, {30, 0}});
        // Levels between the two ends are interpolated over the points and added to x: -1, 0, 1
        // and 2 for the four points turn 0, 10, 20 and 30 into -1, 10, 21 and 32.
        road.SetStringAttribute(CString("_F"), CString("-1"));
        road.SetStringAttribute(CString("_T"), CString("2"));
        auto& high = data.Add("road/minor", KMapObjectLine, {{0, 9}, {10, 9}});
        high.SetStringAttribute(CString("_F"), CString("10"));
        high.SetStringAttribute(CString("_T"), CString("0"));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(ApplyZLevels({&data}, strings));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, testing::HasSubstr("illegal level: F_ELEV=10, T_ELEV=0"));
        EXPECT_EQ(road.ContourAt(0).XY(0), TPoint(-1, 0));
        EXPECT_EQ(road.ContourAt(0).XY(1), TPoint(10, 0));
        EXPECT_EQ(road.ContourAt(0).XY(2), TPoint(21, 0));
        EXPECT_EQ(road.ContourAt(0).XY(3), TPoint(32, 0));
        EXPECT_EQ(road.IntegerAttribute() & 0xF000, 0x1000u);
        // A road with an illegal level is left as it was, so its attributes can still be read.
        EXPECT_EQ(high.StringAttributes().Attribute("_F").ToUtf8(), "10");
    }
    {
        // Layers of many roads, a few with levels, are looked through in slices: only those
        // with both levels change, and their warnings come in the roads' order, layer by
        // layer (the second layer's road 1007 after the first layer's 2008).
        SCOPED_TRACE("many roads");
        TBuilderTestDataBase data;
        std::vector<CMapObject*> roads;
        for (int32_t i = 0; i < 10000; i++)
        {
            // Even numbers go to road/minor, which is created first, odd ones to road/major. Of
            // the roads with levels, 1007 and 2008 have an illegal one and 5007 lacks _T, which
            // leaves eight to be changed: 7, 2007, 3007, 4007, 6007, 7007, 8007 and 9007.
            auto& road = data.Add(i % 2 ? "road/major" : "road/minor", KMapObjectLine, {{0, i}, {10, i}});
            if (i % 1000 == 7 || i == 2008)
            {
                road.SetStringAttribute(CString("_F"), CString(i == 1007 ? "11" : i == 2008 ? "-12" : "1"));
                if (i != 5007)
                    road.SetStringAttribute(CString("_T"), CString("3"));
            }
            roads.push_back(&road);
        }
        testing::internal::CaptureStderr();
        EXPECT_TRUE(ApplyZLevels({&data}, strings));
        const std::string log = testing::internal::GetCapturedStderr();
        const size_t first = log.find("illegal level: F_ELEV=-12, T_ELEV=3");
        EXPECT_NE(first, std::string::npos) << log;
        // Searching from the first warning onwards proves the order, not just the presence of
        // both.
        EXPECT_NE(log.find("illegal level: F_ELEV=11, T_ELEV=3", first), std::string::npos) << log;
        for (int32_t i = 0; i < 10000; i++)
        {
            // 2008 is not in this condition because its remainder is 8, so it is expected
            // unchanged like the unmarked roads. A changed road has level 3 at its end, which
            // moves x from 10 to 13.
            const bool levelled = i % 1000 == 7 && i != 1007 && i != 5007;
            SCOPED_TRACE(i);
            ASSERT_EQ(roads[size_t(i)]->IntegerAttribute() & 0xF000, levelled ? 0x2000u : 0u);
            ASSERT_EQ(roads[size_t(i)]->ContourAt(0).XY(1), TPoint(levelled ? 13 : 10, i));
        }
        EXPECT_EQ(roads[5007]->StringAttributes().Attribute("_F").ToUtf8(), "1");
    }
}
