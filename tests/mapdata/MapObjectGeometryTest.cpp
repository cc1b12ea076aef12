/*
 * Turns short text outlines into map objects and checks what clipping, densifying, splitting,
 * flattening, reordering and copying make of them. A clip call answers in two ways at once: code 0
 * with a null pointer tells the caller to go on with the original object, while code 1 means that
 * the pointer holds what is left, or null if nothing is. The test objects share a fixed label,
 * attribute and extra value, which shows what each operation hands on to its result.
 */
#include "ContourText.h"

#include "geometry/ClipRegion.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;
using TObjects = std::vector<std::unique_ptr<CMapObject>>;

// In `points`, `|` separates contours, blanks separate points and a trailing `q` marks a curve
// control point. Only polygons get closed contours.
std::unique_ptr<CBasicMapObject> MakeObject(int32_t type, const std::string& points, uint64_t id = 9)
{
    auto object = NewBasicMapObject(MakeLayerName("layer"), type, nullptr, id, 77);
    COutline outline = MakeOutline(points, type == KMapObjectPolygon);
    object->SetContours(outline);
    object->SetStringAttributes(CString("Label"));
    object->SetIntegerAttribute(0x1234);
    return object;
}

TEST(MapObjectClip, PointOnEdges_HalfOpen)
{
    // The rectangle owns its minimum edges but not its maximum ones: 0,0 is inside, while 10,5 and
    // 5,10 lie on the far edges and count as outside.
    struct TCase
    {
        const char* point;
        int32_t code;
    } cases[] = {{"0,0", 0}, {"5,5", 0}, {"10,5", 1}, {"5,10", 1}, {"-1,5", 1}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.point);
        std::unique_ptr<CMapObject> result;
        EXPECT_EQ(MakeObject(KMapObjectPoint, c.point)->ClipToRect(TRect(0, 0, 10, 10), result), c.code);
        EXPECT_EQ(result, nullptr);
    }
}

TEST(MapObjectClip, LineCutInPieces_GoesToResultAndPieces)
{
    // The line leaves the rectangle at (15,0), passes outside through (20,30) and (10,30), and
    // comes back in at (10,25). Two separate parts remain: (0,0)-(15,0) and (10,25)-(10,5)-(0,5).
    const auto line = MakeObject(KMapObjectLine, "0,0 20,0 20,30 10,30 10,5 0,5");
    const TRect rect(-1, -1, 15, 25);
    std::unique_ptr<CMapObject> result;
    TObjects pieces;
    EXPECT_EQ(line->ClipToRect(rect, result, &pieces, false), 1);
    ASSERT_TRUE(result);
    ASSERT_EQ(pieces.size(), 1u);
    for (const CMapObject* piece : {result.get(), pieces[0].get()})
    {
        EXPECT_EQ(piece->Id(), 9u);
        EXPECT_EQ(piece->ExtraValue(), 77u);
        EXPECT_EQ(piece->IntegerAttribute(), 0x1234u);
        EXPECT_EQ(piece->Label(), CString("Label"));
        EXPECT_EQ(piece->ContourCount(), 1u);
    }
    EXPECT_EQ(result->Bounds(), TRect(0, 0, 15, 0));

    // With the last argument true, a line that would fall into several parts is left whole,
    // reported as 0 without a result. With false and no list for further parts, both parts become
    // contours of one result.
    EXPECT_EQ(line->ClipToRect(rect, result, nullptr, true), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(line->ClipToRect(rect, result, nullptr, false), 1);
    EXPECT_EQ(result->ContourCount(), 2u);
    // Wholly inside: no result.
    EXPECT_EQ(line->ClipToRect(TRect(-5, -5, 50, 50), result, &pieces, false), 0);
    EXPECT_EQ(result, nullptr);
}

TEST(MapObjectClip, PolygonOutsideRegion_GivesEmptyResult)
{
    const auto polygon = MakeObject(KMapObjectPolygon, "100,100 120,100 120,120 100,120");
    std::unique_ptr<CMapObject> result;
    EXPECT_EQ(polygon->ClipToRect(TRect(0, 0, 50, 50), result), 1);
    EXPECT_EQ(result, nullptr);

    // A triangle region whose bounding rectangle misses the polygon: nothing is inside, so
    // the code is 1 (0 would hand the whole polygon on as inside).
    const TClipRegion triangle(MakeOutline("0,0 50,0 0,50", true));
    ASSERT_FALSE(triangle.IsRectangular());
    EXPECT_EQ(polygon->ClipToRegion(triangle, result), 1);
    EXPECT_EQ(result, nullptr);

    // Inside the triangle's rectangle but outside the triangle itself.
    const auto corner = MakeObject(KMapObjectPolygon, "40,40 49,40 49,49 40,49");
    // The triangle's long side is x + y = 50, so even the nearest corner (40,40), with a sum of
    // 80, lies beyond it.
    EXPECT_EQ(corner->ClipToRegion(triangle, result), 1);
    EXPECT_EQ(result, nullptr);
    const auto inner = MakeObject(KMapObjectPolygon, "5,5 10,5 10,10 5,10");
    // The polygon is wholly inside (10 + 10 is below 50), yet the code is 1 and a result with the
    // same bounds is made. The line wholly inside a plain rectangle above gives 0 instead.
    EXPECT_EQ(inner->ClipToRegion(triangle, result), 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Bounds(), TRect(5, 5, 10, 10));

    // Points are tested against the outline.
    EXPECT_EQ(MakeObject(KMapObjectPoint, "5,5")->ClipToRegion(triangle, result), 0);
    EXPECT_EQ(MakeObject(KMapObjectPoint, "45,45")->ClipToRegion(triangle, result), 1);
}

TEST(MapObjectClip, ArrayObjects_ClipThroughTheirBitmap)
{
    // An array object without array data is not clipped.
    auto bare = NewOnCurveMapObject(MakeLayerName("a"), KMapObjectArray, nullptr, 1, 0);
    bare->AppendContour(COutline(TRect(0, 0, 10, 10)).ContourAt(0));
    std::unique_ptr<CMapObject> result;
    EXPECT_EQ(bare->ClipToRect(TRect(0, 0, 5, 5), result), 0);
    EXPECT_EQ(bare->ClipToRect(TRect(20, 20, 30, 30), result), 1);

    // Ten pixels of 10 map units each way from (1000,2000) cover exactly the contour appended
    // below.
    auto array = NewBasicArrayMapObject(MakeLayerName("a"), nullptr, 3, 4);
    *array->ArrayData() = CBitmap(KBitmapTypeMono8Bit, 10, 10);
    for (int i = 0; i < 100; ++i)
        array->ArrayData()->Pixels()[i] = 200;
    *array->ArrayTransform() = TTransform(10, 0, 0, 10, 1000, 2000);
    array->AppendContour().AppendContour(COutline(TRect(1000, 2000, 1100, 2100)).ContourAt(0));

    // The clip is 35 units or 3.5 pixels wide and 50 units or 5 pixels high. Column 3 stays as a
    // whole pixel, so the result's bounds reach 1040, past the clip edge at 1035.
    EXPECT_EQ(array->ClipToRect(TRect(1000, 2000, 1035, 2050), result), 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Type(), KMapObjectArray);
    EXPECT_EQ(result->Id(), 3u);
    EXPECT_EQ(result->ExtraValue(), 4u);
    EXPECT_EQ(result->ArrayData()->Width(), 4);
    EXPECT_EQ(result->ArrayData()->Height(), 5);
    EXPECT_EQ(result->Bounds(), TRect(1000, 2000, 1040, 2050));
    EXPECT_EQ(*result->ArrayTransform(), TTransform(10, 0, 0, 10, 1000, 2000));
    // Pixels that the clip path covers by half or more are kept (column 3 is half
    // covered); the others are cleared and trimmed away.
    EXPECT_EQ(result->ArrayData()->Pixels()[0], 200);
    EXPECT_EQ(result->ArrayData()->Pixels()[3], 200);
    // One unit less covers only 0.4 of column 3, so the width falls to 3 and the bounds end at
    // 1030.
    EXPECT_EQ(array->ClipToRect(TRect(1000, 2000, 1034, 2050), result), 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ArrayData()->Width(), 3);
    EXPECT_EQ(result->Bounds(), TRect(1000, 2000, 1030, 2050));

    EXPECT_EQ(array->ClipToRect(TRect(0, 0, 10, 10), result), 1);
    EXPECT_EQ(result, nullptr);
}

TEST(MapObjectGeometry, Densify_AddsMultiplesOfInterval)
{
    const auto polygon = MakeObject(KMapObjectPolygon, "0,0 0,1000 1000,1000 1000,0|5,5");
    const std::unique_ptr<COnCurveMapObject> dense = polygon->Densify(512);
    EXPECT_EQ(dense->Id(), 0u);
    EXPECT_EQ(dense->ExtraValue(), UINT64_MAX);
    ASSERT_EQ(dense->ContourCount(), 1u);
    EXPECT_TRUE(dense->ContourAt(0).IsClosed());
    // Points are added where a coordinate is a multiple of 512, not at steps of 512 from the start
    // of an edge. An edge that starts on a multiple repeats its start, hence the double (0,0) and
    // (0,1000). The list opens with the closing edge, and the one-point contour is gone.
    EXPECT_EQ(*dense, MakeOutline("512,0 0,0 0,0 0,512 0,1000 0,1000 512,1000 1000,1000 1000,512 1000,0"));

    const auto line = MakeObject(KMapObjectLine, "-700,3 -100,3");
    EXPECT_EQ(*line->Densify(512), MakeOutline("-700,3 -512,3 -100,3"));
    EXPECT_EQ(*line->Densify(0), MakeOutline("-700,3 -100,3"));
}

TEST(MapObjectGeometry, SplitLongLine_SharesEndPoints)
{
    const auto line = MakeObject(KMapObjectLine, "0,0 1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,0");
    TObjects pieces;
    // A piece has at most 4 points and starts on the last point of the part before it. Of the 8
    // segments, the two pieces take 3 each from the end, and the line itself keeps the other 2.
    line->SplitLongLine(4, pieces);
    EXPECT_EQ(*line, MakeOutline("0,0 1,0 2,0"));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(*pieces[0], MakeOutline("2,0 3,0 4,0 5,0"));
    EXPECT_EQ(*pieces[1], MakeOutline("5,0 6,0 7,0 8,0"));
    EXPECT_EQ(pieces[0]->Id(), 0u);
    EXPECT_EQ(pieces[0]->Label(), CString("Label"));

    const auto polygon = MakeObject(KMapObjectPolygon, "0,0 1,0 2,0 3,0 4,0 5,0");
    // A polygon is not split, although its 6 points exceed the limit; the list still holds the two
    // pieces from before.
    polygon->SplitLongLine(2, pieces);
    EXPECT_EQ(pieces.size(), 2u);
}

TEST(MapObjectGeometry, FlattenCleanUpCentreAndAttributes)
{
    EXPECT_EQ(MakeObject(KMapObjectLine, "0,0 10,0")->FlattenedCopy(1), nullptr);
    const auto curve = MakeObject(KMapObjectLine, "0,0 50,100q 100,0");
    const std::unique_ptr<CBasicMapObject> flat = curve->FlattenedCopy(1);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->HasOffCurvePoints());
    EXPECT_GT(flat->ContourAt(0).PointCount(), 3u);
    EXPECT_EQ(flat->Id(), 9u);

    const auto point = MakeObject(KMapObjectPoint, "3,3 3,3");
    point->CleanUpInPlace();
    EXPECT_EQ(*point, MakeOutline("3,3 3,3"));

    // The centre of a line lies on the line: halfway along its length of 20 is the corner (10,0),
    // while the middle of its bounds would be (5,5).
    EXPECT_EQ(MakeObject(KMapObjectLine, "0,0 10,0 10,10")->CenterPoint(), TPointFP(10, 0));
    EXPECT_EQ(MakeObject(KMapObjectPoint, "7,8")->CenterPoint(), TPointFP(7, 8));
    EXPECT_EQ(MakeObject(KMapObjectPolygon, "0,0 10,0 10,10 0,10")->CenterPoint(), TPointFP(5, 5));

    auto object = MakeObject(KMapObjectPoint, "0,0");
    object->SetStringAttributes(CString(u"Main\0ref=A1", 11));
    size_t position = 0;
    TText key;
    TText value;
    // `position` carries the walk from call to call and must start at 0. The leading label comes
    // out first, with an empty key.
    ASSERT_TRUE(object->NextStringAttribute(position, key, value));
    EXPECT_EQ(key.Length(), 0u);
    EXPECT_EQ(value, CString("Main"));
    ASSERT_TRUE(object->NextStringAttribute(position, key, value));
    EXPECT_EQ(key, CString("ref"));
    EXPECT_EQ(value, CString("A1"));
    EXPECT_FALSE(object->NextStringAttribute(position, key, value));
}

TEST(MapObjectGeometry, ReverseContourOrder_KeepsContours)
{
    auto object = NewOnCurveMapObject(MakeLayerName("a"), KMapObjectPolygon, nullptr);
    const COutline outline = MakeOutline("0,0 1,0 1,1|5,5 6,5 6,6 5,6|9,9 8,9 8,8");
    for (size_t i = 0; i < outline.ContourCount(); ++i)
        object->AppendContour(outline.ContourAt(i));
    object->ReverseContourOrder();
    EXPECT_EQ(*object, MakeOutline("9,9 8,9 8,8|5,5 6,5 6,6 5,6|0,0 1,0 1,1"));
}

TEST(WritableMapObject, CopyWithRadiusAndLabelView)
{
    const auto point = MakeObject(KMapObjectPoint, "100,100");
    const CBasicMapObject circle(*point, 10, 0);
    EXPECT_EQ(circle.Type(), KMapObjectPolygon);
    EXPECT_EQ(circle.ContourAt(0).PointCount(), 13u);
    EXPECT_EQ(circle.Id(), 9u);
    EXPECT_EQ(circle.ExtraValue(), 0u);
    const CBasicMapObject same(*point, -3, 5);
    EXPECT_EQ(same.Type(), KMapObjectPoint);
    EXPECT_EQ(same.Id(), 5u);
    EXPECT_EQ(same, *point);

    auto object = MakeObject(KMapObjectPoint, "0,0");
    object->SetLabel(CString("Short"));
    object->SetStringAttribute(CString("description"), CString("a value long enough to leave the inline buffer"));
    EXPECT_EQ(object->Label(), CString("Short"));
    object->SetStringAttribute(CString("description"), CString());
    EXPECT_EQ(object->StringAttributes().Attribute("description").Length(), 0u);
    EXPECT_EQ(object->Label(), CString("Short"));
}

} // namespace
} // namespace Galdrimon
