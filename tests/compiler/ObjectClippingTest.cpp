/*
 * Checks how map objects are cut at degree lines, clipped to a region and given extra points on
 * long edges. Each test builds its input with MakeObject, calls one function and looks at the
 * return value, the replacement in result and further pieces in extra. False means that the object
 * stays as it is; true means that result and extra take its place, and an empty result then means
 * that nothing is left of it. Pieces are new objects with id 0 that keep the attributes and label
 * of their source.
 */
#include "compiler/DegreeTiles.h"
#include "compiler/Densify.h"
#include "compiler/ObjectClipping.h"

#include "mapdata/ContourMapObject.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Galdrimon;

namespace
{

constexpr int32_t D = KDegreeUnits;

// Gives the object an attribute, a label and the extra value 5, so that tests can see whether a
// piece inherits them. The points are taken over by move, and closed matters for polygons, whose
// last point joins the first.
std::unique_ptr<COnCurveMapObject> MakeObject(int32_t type, std::vector<TPoint> points, bool closed = false)
{
    auto object = NewOnCurveMapObject(MakeLayerName("road/major"), type, nullptr, 77, 5);
    COnCurveContour& contour = object->AppendContour();
    contour.SetClosed(closed);
    contour.Points() = std::move(points);
    object->SetIntegerAttribute(0x1234);
    object->SetLabel(CString("High Street"));
    return object;
}

TEST(ObjectClipping, SplitAtDegreeTiles)
{
    CStringTable strings;
    // The line runs from 0.5 to 2.5 degrees at latitude 0.5, so 1-degree tiles cut it at 1 and 2.
    // The first piece goes to result and the other two to extra, from west to east. Their bounds
    // have no height, as both y values are D / 2.
    auto line = MakeObject(KMapObjectLine, {{D / 2, D / 2}, {5 * D / 2, D / 2}});
    std::unique_ptr<CMapObject> result;
    TMapObjectList extra;
    ASSERT_TRUE(SplitObjectAtDegreeTiles(1, strings, *line, result, extra));
    ASSERT_TRUE(result);
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(result->Bounds(), TRect(D / 2, D / 2, D, D / 2));
    EXPECT_EQ(extra[0]->Bounds(), TRect(D, D / 2, 2 * D, D / 2));
    EXPECT_EQ(extra[1]->Bounds(), TRect(2 * D, D / 2, 5 * D / 2, D / 2));
    for (CMapObject* piece : {result.get(), extra[0].get(), extra[1].get()})
    {
        // A piece does not take over the 77 that MakeObject passes; its id is 0.
        EXPECT_EQ(piece->Id(), 0u);
        EXPECT_EQ(piece->ExtraValue(), 5u);
        EXPECT_EQ(piece->IntegerAttribute(), 0x1234u);
        EXPECT_EQ(GetStringAttribute(strings, *piece, "").ToUtf8(), "High Street");
    }

    // Within one 2-degree tile: not split.
    auto inside = MakeObject(KMapObjectLine, {{D / 2, D / 2}, {3 * D / 2, D / 2}});
    // The list still holds the two pieces of the first call, so the check for an empty list needs
    // it cleared.
    extra.clear();
    EXPECT_FALSE(SplitObjectAtDegreeTiles(2, strings, *inside, result, extra));
    EXPECT_TRUE(extra.empty());
}

// Roads are cut where the tile maps of tiled route data end: the lines of the grid that
// starts at 180 degrees west and 90 degrees south, whose lines of 4 degrees and more are not
// those counted from the equator and the prime meridian.
TEST(ObjectClipping, SplitAtTheLinesOfTheTileMaps)
{
    struct TCase
    {
        int32_t size;
        double lon1, lat1, lon2, lat2;
        bool split;
    };
    // A line is a cut when its distance from 180 west or 90 south is a multiple of the size. For
    // size 4, latitude 50 is 140 degrees from the south pole, 35 tiles, and cuts; 48 is 138
    // degrees, 34.5 tiles, and does not. For size 8, longitude 12 gives 192 / 8 = 24 and cuts,
    // while 8 gives 188 / 8 = 23.5.
    const TCase cases[] = {
        {4, 11.5, 49.9, 11.5, 50.1, true},   {4, 11.5, 47.9, 11.5, 48.1, false},
        {8, 11.9, 38.5, 12.1, 38.5, true},   {8, 7.9, 38.5, 8.1, 38.5, false},
        {16, 12.5, 37.9, 12.5, 38.1, true},  {16, 12.5, 31.9, 12.5, 32.1, false},
        {16, 43.9, 54.5, 44.1, 54.5, true},  {2, 11.5, -0.1, 11.5, 0.1, true},
        {4, 10.5, -2.1, 10.5, -1.9, true},   {8, -4.1, -2.5, -3.9, -2.5, true},
        {8, -8.1, -2.5, -7.9, -2.5, false},
    };
    CStringTable strings;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << ": " << c.lon1 << "," << c.lat1 << " " << c.lon2 << "," << c.lat2);
        // Rounds to the nearest unit, since a product such as 49.9 * D may come out just below the
        // whole number and a plain cast would drop a unit.
        const auto units = [](double degrees) { return int32_t(std::lround(degrees * D)); };
        auto line = MakeObject(KMapObjectLine, {{units(c.lon1), units(c.lat1)}, {units(c.lon2), units(c.lat2)}});
        std::unique_ptr<CMapObject> result;
        TMapObjectList extra;
        EXPECT_EQ(SplitObjectAtDegreeTiles(c.size, strings, *line, result, extra), c.split);
        if (!c.split)
            continue;
        ASSERT_TRUE(result);
        ASSERT_EQ(extra.size(), 1u);
        // Each piece lies in one square of the tile maps' grid.
        for (CMapObject* piece : {result.get(), extra[0].get()})
        {
            const TRect b = piece->Bounds();
            // The upper corner is moved in by one unit because a piece that ends on a cut has its
            // maximum on the line itself, which already belongs to the next square. The piece from
            // 49.9 to 50 would otherwise seem to lie in two squares.
            EXPECT_EQ(SnapToDegreeGrid(double(b.minX) / D, double(b.minY) / D, c.size),
                      SnapToDegreeGrid(double(b.maxX - 1) / D, double(b.maxY - 1) / D, c.size));
        }
    }
}

TEST(ObjectClippingDeathTest, UnsupportedTileSize)
{
    CStringTable strings;
    auto line = MakeObject(KMapObjectLine, {{0, 0}, {3 * D, 0}});
    std::unique_ptr<CMapObject> result;
    TMapObjectList extra;
    // A size of 3 ends the process with code 46, so the call runs in a child process and the
    // message is matched against its error output.
    EXPECT_EXIT(SplitObjectAtDegreeTiles(3, strings, *line, result, extra), testing::ExitedWithCode(46),
                "unsupported tile size 3");
}

TEST(ObjectClipping, LineLeavingAndReentering)
{
    CStringTable strings;
    // Out of the top of the rectangle and back in.
    auto line = MakeObject(KMapObjectLine, {{10, 50}, {30, 150}, {70, 150}, {90, 50}});
    // The line crosses y = 100 at x = 20 on the way out and at x = 80 on the way back, which
    // leaves two separate parts, (10,50) to (20,100) and (80,100) to (90,50).
    TClipRegion region(TRect(0, 0, 100, 100));
    std::unique_ptr<CMapObject> result;
    TMapObjectList extra;
    ASSERT_TRUE(ClipMapObject(strings, *line, region, result, &extra, false));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ContourCount(), 1u);
    EXPECT_EQ(extra.size(), 1u);

    // Without a list: unclipped when asked to keep it whole, one object of two contours
    // otherwise.
    EXPECT_FALSE(ClipMapObject(strings, *line, region, result, nullptr, true));
    // The result still held a piece from the call before, so a call that leaves the object whole
    // has to empty it.
    EXPECT_FALSE(result);
    ASSERT_TRUE(ClipMapObject(strings, *line, region, result, nullptr, false));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ContourCount(), 2u);

    // Wholly inside: unchanged; wholly outside: dropped.
    auto inside = MakeObject(KMapObjectLine, {{10, 10}, {20, 20}});
    EXPECT_FALSE(ClipMapObject(strings, *inside, region, result, &extra, false));
    auto outside = MakeObject(KMapObjectPolygon, {{200, 200}, {300, 200}, {300, 300}}, true);
    // True with an empty result tells the caller to drop the object, unlike the false above, which
    // tells it to keep the original.
    EXPECT_TRUE(ClipMapObject(strings, *outside, region, result, &extra, false));
    EXPECT_FALSE(result);
}

TEST(ObjectClipping, GeneralRegion)
{
    CStringTable strings;
    COutline triangle;
    CContour& contour = triangle.AppendContour();
    for (TPoint p : {TPoint(0, 0), TPoint(100, 0), TPoint(0, 100)})
        contour.AppendPoint(TOutlinePoint(p));
    contour.SetClosed(true);
    // The slanted side is x + y = 100. The point (10,10) has the sum 20 and is kept; (90,90) has
    // 180 and is dropped although it lies in the triangle's bounding box, so a test against the
    // box alone would fail here.
    TClipRegion region(triangle);
    ASSERT_FALSE(region.IsRectangular());
    std::unique_ptr<CMapObject> result;
    EXPECT_FALSE(ClipMapObject(strings, *MakeObject(KMapObjectPoint, {{10, 10}}), region, result, nullptr, false));
    EXPECT_TRUE(ClipMapObject(strings, *MakeObject(KMapObjectPoint, {{90, 90}}), region, result, nullptr, false));
    EXPECT_FALSE(result);
    EXPECT_TRUE(ClipMapObject(strings, *MakeObject(KMapObjectLine, {{500, 500}, {600, 600}}), region, result, nullptr,
                              false));
    EXPECT_FALSE(result);
}

TEST(ObjectClipping, DensifyObject)
{
    CStringTable strings;
    std::unique_ptr<CMapObject> small = MakeObject(KMapObjectPolygon, {{0, 0}, {100, 0}, {100, 100}}, true);
    CMapObject* before = small.get();
    DensifyObject(strings, small, KDensifyStep);
    // With sides this short nothing is added, and the caller's pointer must still own the very
    // same object, not an equal copy.
    EXPECT_EQ(small.get(), before);

    std::unique_ptr<CMapObject> large = MakeObject(KMapObjectPolygon, {{0, 0}, {0, 100}, {40000, 100}}, true);
    // Here the pointer is given a new object: three points become eight, the contour stays closed,
    // and the id goes to 0 while attribute and label are carried over.
    DensifyObject(strings, large, KDensifyStep);
    ASSERT_EQ(large->ContourCount(), 1u);
    EXPECT_EQ(large->ContourAt(0).PointCount(), 8u);
    EXPECT_TRUE(large->ContourAt(0).IsClosed());
    EXPECT_EQ(large->Id(), 0u);
    EXPECT_EQ(large->IntegerAttribute(), 0x1234u);
    EXPECT_EQ(GetStringAttribute(strings, *large, "").ToUtf8(), "High Street");
}

} // namespace
