#include "compiler/DegreeTiles.h"
#include "compiler/Densify.h"
#include "compiler/ObjectClipping.h"

#include "mapdata/ContourMapObject.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

constexpr int32_t D = KDegreeUnits;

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
        EXPECT_EQ(piece->Id(), 0u);
        EXPECT_EQ(piece->ExtraValue(), 5u);
        EXPECT_EQ(piece->IntegerAttribute(), 0x1234u);
        EXPECT_EQ(GetStringAttribute(strings, *piece, "").ToUtf8(), "High Street");
    }

    // Within one 2-degree tile: not split.
    auto inside = MakeObject(KMapObjectLine, {{D / 2, D / 2}, {3 * D / 2, D / 2}});
    extra.clear();
    EXPECT_FALSE(SplitObjectAtDegreeTiles(2, strings, *inside, result, extra));
    EXPECT_TRUE(extra.empty());
}

TEST(ObjectClippingDeathTest, UnsupportedTileSize)
{
    CStringTable strings;
    auto line = MakeObject(KMapObjectLine, {{0, 0}, {3 * D, 0}});
    std::unique_ptr<CMapObject> result;
    TMapObjectList extra;
    EXPECT_EXIT(SplitObjectAtDegreeTiles(3, strings, *line, result, extra), testing::ExitedWithCode(46),
                "unsupported tile size 3");
}

TEST(ObjectClipping, LineLeavingAndReentering)
{
    CStringTable strings;
    // Out of the top of the rectangle and back in.
    auto line = MakeObject(KMapObjectLine, {{10, 50}, {30, 150}, {70, 150}, {90, 50}});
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
    EXPECT_FALSE(result);
    ASSERT_TRUE(ClipMapObject(strings, *line, region, result, nullptr, false));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ContourCount(), 2u);

    // Wholly inside: unchanged; wholly outside: dropped.
    auto inside = MakeObject(KMapObjectLine, {{10, 10}, {20, 20}});
    EXPECT_FALSE(ClipMapObject(strings, *inside, region, result, &extra, false));
    auto outside = MakeObject(KMapObjectPolygon, {{200, 200}, {300, 200}, {300, 300}}, true);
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
    EXPECT_EQ(small.get(), before);

    std::unique_ptr<CMapObject> large = MakeObject(KMapObjectPolygon, {{0, 0}, {0, 100}, {40000, 100}}, true);
    DensifyObject(strings, large, KDensifyStep);
    ASSERT_EQ(large->ContourCount(), 1u);
    EXPECT_EQ(large->ContourAt(0).PointCount(), 8u);
    EXPECT_TRUE(large->ContourAt(0).IsClosed());
    EXPECT_EQ(large->Id(), 0u);
    EXPECT_EQ(large->IntegerAttribute(), 0x1234u);
    EXPECT_EQ(GetStringAttribute(strings, *large, "").ToUtf8(), "High Street");
}

} // namespace
