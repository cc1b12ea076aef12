/*
 * Checks what map objects of several classes keep, drop or recompute when they are copied,
 * normalized, simplified or given new attribute text. Copies are compared with their source field
 * by field as well as by geometry, because equality of two objects here also holds across
 * different layers and identifiers. The label and the key=value attributes share one text with
 * zero characters between the entries, so several tests change one part and check that the other
 * is still read correctly.
 */
#include "geometry/Outline.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/IntegerAttribute.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

// A line object with one contour per entry of `sizes`, point k of a contour at (k, 2k).
std::unique_ptr<COnCurveMapObject> LineWithContours(std::initializer_list<size_t> sizes, int32_t type = KMapObjectLine)
{
    auto object = NewOnCurveMapObject(MakeLayerName("road/minor"), type, nullptr, 7, 99);
    for (size_t n : sizes)
    {
        COnCurveContour& contour = object->AppendContour();
        for (size_t k = 0; k < n; k++)
            contour.Points().push_back(TPoint(int32_t(k), int32_t(2 * k)));
    }
    return object;
}

std::vector<size_t> ContourSizes(const MPath& path)
{
    std::vector<size_t> sizes;
    for (size_t i = 0; i < path.ContourCount(); i++)
        sizes.push_back(path.ContourAt(i).PointCount());
    return sizes;
}

TEST(MapObject, ReadsIntegerAttributeByLayer)
{
    const uint32_t value = 0x12260000;
    auto road = NewOnCurveMapObject(MakeLayerName("road/major"), KMapObjectLine, nullptr);
    // Both objects get the same value. The layer name decides how it is read: as a road for the
    // first, as a place type for the second.
    road->SetIntegerAttribute(value);
    EXPECT_TRUE(road->IsRoad());
    EXPECT_EQ(road->OsmType(), "");
    auto city = NewOnCurveMapObject(MakeLayerName("place"), KMapObjectPoint, nullptr);
    city->SetIntegerAttribute(value);
    EXPECT_FALSE(city->IsRoad());
    EXPECT_EQ(city->OsmType(), "cit");
}

TEST(MapObject, CopyOfArrayIsUnimplemented)
{
    auto array = NewBasicArrayMapObject(MakeLayerName("terrain"), nullptr, 1);
    TResult result;
    // Copying an array object reports its failure through `result` and a null pointer, so a caller
    // must check before using the copy. The source has array data from the start, of width 0, and
    // a transform whose `a` is 1.
    EXPECT_EQ(array->Copy(result), nullptr);
    EXPECT_EQ(result.Code(), KErrorUnimplemented);
    EXPECT_NE(array->ArrayData(), nullptr);
    EXPECT_EQ(array->ArrayData()->Width(), 0);
    EXPECT_EQ(array->ArrayTransform()->a, 1);
}

TEST(MapObject, CopyKeepsFieldsAndChoosesKindByCurves)
{
    // The empty contour in the middle must survive the copy, otherwise index 2 below would not
    // exist.
    auto line = LineWithContours({3, 0, 2});
    line->Contours()[0].Points()[1] = line->Contours()[0].Points()[0]; // a repeated point is kept
    line->Contours()[2].SetClosed(true);
    line->SetIntegerAttribute(0x12345678);
    // The length is given because the text contains a zero character: 11 for the label, 1 for the
    // separator and 6 for `ref=A1` make 18.
    line->SetStringAttributes(CString(u"Main Street\0ref=A1", 18));

    // Starting from an error code shows that a successful Copy resets it to 0.
    TResult result(KErrorGeneral);
    std::unique_ptr<CMapObject> copy = line->Copy(result);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(result.Code(), 0u);
    // The class of the copy follows from the geometry: without curve points it is the on-curve
    // kind, while the polygon below, with its quadratic control point, needs the class that can
    // hold one.
    EXPECT_NE(dynamic_cast<COnCurveMapObject*>(copy.get()), nullptr);
    EXPECT_EQ(copy->LayerName(), line->LayerName());
    EXPECT_EQ(copy->Type(), KMapObjectLine);
    EXPECT_EQ(copy->Id(), 7u);
    EXPECT_EQ(copy->ExtraValue(), 99u);
    EXPECT_EQ(copy->IntegerAttribute(), 0x12345678u);
    EXPECT_EQ(copy->Label().View(), u"Main Street");
    EXPECT_EQ(copy->StringAttributes().View(), line->StringAttributes().View());
    EXPECT_TRUE(*copy == *line);
    EXPECT_TRUE(copy->ContourAt(2).IsClosed());
    EXPECT_FALSE(copy->ContourAt(0).IsClosed());

    auto polygon = NewBasicMapObject(MakeLayerName("water"), KMapObjectPolygon, nullptr, 3, 4);
    CContour& contour = polygon->AppendContour();
    contour.SetClosed(true);
    contour.Points() = {TOutlinePoint(0, 0), TOutlinePoint(10, 0, KQuadraticControlPoint), TOutlinePoint(10, 10)};
    copy = polygon->Copy(result);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(dynamic_cast<CBasicMapObject*>(copy.get()), nullptr);
    EXPECT_TRUE(*copy == *polygon);
    EXPECT_EQ(copy->ExtraValue(), 4u);
}

TEST(MapObject, NormalizeDropsShortContours)
{
    // The least number of points that survives depends on the type: 2 for a line, 3 for a polygon
    // and 1 for a point. Contours that pass keep their order, as {2, 3, 1, 4} becoming {3, 4}
    // shows.
    auto line = LineWithContours({1, 2, 5});
    line->Normalize();
    EXPECT_EQ(ContourSizes(*line), (std::vector<size_t>{2, 5}));

    auto polygon = LineWithContours({2, 3, 1, 4}, KMapObjectPolygon);
    polygon->Normalize();
    EXPECT_EQ(ContourSizes(*polygon), (std::vector<size_t>{3, 4}));

    auto point = LineWithContours({0, 1}, KMapObjectPoint);
    point->Normalize();
    EXPECT_EQ(ContourSizes(*point), (std::vector<size_t>{1}));

    // Array objects are exempt: even an empty contour stays.
    auto array = NewBasicArrayMapObject(MakeLayerName("terrain"), nullptr);
    array->AppendContour();
    array->Normalize();
    EXPECT_EQ(array->ContourCount(), 1u);
}

TEST(MapObject, SimplifyRemovesContoursLeftTooShort)
{
    auto object = NewOnCurveMapObject(MakeLayerName("x"), KMapObjectLine, nullptr);
    // A closed square that an area tolerance of 100 reduces to two points.
    COnCurveContour& closed = object->AppendContour();
    closed.SetClosed(true);
    closed.Points() = {TPoint(0, 0), TPoint(10, 0), TPoint(10, 10), TPoint(0, 10)};
    COnCurveContour& open = object->AppendContour();
    open.Points() = {TPoint(0, 0), TPoint(5, 5)};
    // Two points are enough for an open contour but not for a closed one, so the reduced square is
    // removed and the open line, also of two points, remains.
    object->Simplify(10);
    ASSERT_EQ(object->ContourCount(), 1u);
    EXPECT_EQ(object->ContourAt(0).PointCount(), 2u);
    EXPECT_FALSE(object->ContourAt(0).IsClosed());
}

TEST(BasicMapObject, CopyFromSourceWithRadiusAndId)
{
    auto point = NewOnCurveMapObject(MakeLayerName("poi"), KMapObjectPoint, nullptr, 11, 12);
    point->AppendContour().Points().push_back(TPoint(100, 200));
    point->SetIntegerAttribute(5);
    point->SetLabel(TText(u"Inn"));

    // A positive radius turns the point into a closed polygon around it. The identifier argument 0
    // keeps the source's 11, whereas a nonzero one replaces it, as below. The extra value 12 is
    // not carried over.
    const CBasicMapObject circle(*point, 10, 0);
    EXPECT_EQ(circle.Type(), KMapObjectPolygon);
    ASSERT_EQ(circle.ContourCount(), 1u);
    EXPECT_EQ(circle.ContourAt(0).PointCount(), 13u);
    EXPECT_TRUE(circle.ContourAt(0).IsClosed());
    EXPECT_EQ(circle.Id(), 11u);
    EXPECT_EQ(circle.ExtraValue(), 0u);
    EXPECT_EQ(circle.IntegerAttribute(), 5u);
    EXPECT_EQ(circle.Label().View(), u"Inn");

    for (int32_t radius : {0, -4})
    {
        SCOPED_TRACE(radius);
        const CBasicMapObject same(*point, MakeLayerName("other"), radius, 5);
        EXPECT_EQ(same.Type(), KMapObjectPoint);
        EXPECT_EQ(same.Id(), 5u);
        EXPECT_EQ(same.Layer().View(), u"other");
        EXPECT_TRUE(same == *point);
    }
}

TEST(BasicMapObject, LabelFollowsAttributeText)
{
    CBasicMapObject object(MakeLayerName("x"), KMapObjectPoint, nullptr);
    object.SetStringAttributes(CString(u"Main Street\0ref=A1", 18));
    EXPECT_EQ(object.Label().View(), u"Main Street");
    // The label is the text up to the first zero character, or the whole text if there is none,
    // even when that looks like a key and a value.
    object.SetStringAttributes(TText(u"ref=A1"));
    EXPECT_EQ(object.Label().View(), u"ref=A1");

    object.SetStringAttributes(CString(u"Main Street\0ref=A1", 18));
    // Setting an empty value clears the attribute, and the label in front of it must not change.
    object.SetStringAttribute(TText(u"ref"), TText());
    EXPECT_TRUE(object.StringAttributes().Attribute("ref").IsEmpty());
    EXPECT_EQ(object.Label().View(), u"Main Street");
    // Growing the text past its inline capacity moves it to the heap; the label follows.
    object.SetStringAttribute(TText(u"description"), TText(u"a rather long text that does not fit inline"));
    EXPECT_EQ(object.Label().View(), u"Main Street");
    object.SetLabel(TText(u"High Street"));
    EXPECT_EQ(object.Label().View(), u"High Street");
    EXPECT_EQ(object.StringAttributes().Attribute("description").View(), u"a rather long text that does not fit inline");
}

TEST(BasicMapObject, SetContoursTakesOverOutline)
{
    CBasicMapObject object(MakeLayerName("x"), KMapObjectLine, nullptr);
    object.AppendContour();
    COutline outline;
    for (int i = 0; i < 3; i++)
        outline.AppendContour().AppendPoint(TOutlinePoint(i, i));
    // The contour that the object had before is replaced, not added to, and the outline is left
    // empty, so a caller that still needs it must copy it first.
    object.SetContours(outline);
    EXPECT_EQ(object.ContourCount(), 3u);
    EXPECT_EQ(outline.ContourCount(), 0u);
}

TEST(OnCurveMapObjectWithAttribSet, CopySharesCodeList)
{
    TCodeList list[] = {1, 42};
    COnCurveMapObjectWithAttribSet object(MakeLayerName("shop"), KMapObjectPoint, 3, 4, list);
    object.AppendContour().Points().push_back(TPoint(1, 2));
    object.SetIntegerAttribute(9);
    // This class keeps no attribute text: the label is dropped without an error, and the copy's
    // text is empty too.
    object.SetLabel(TText(u"ignored"));

    TResult result(KErrorGeneral);
    std::unique_ptr<CMapObject> copy = object.Copy(result);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(result.Code(), 0u);
    ASSERT_NE(copy->CodeList(), nullptr);
    // The copy refers to the same list instead of duplicating it, so the list has to outlive both
    // objects.
    EXPECT_EQ(*copy->CodeList(), list);
    EXPECT_TRUE(copy->StringAttributes().IsEmpty());
    EXPECT_EQ(copy->IntegerAttribute(), 9u);
    EXPECT_EQ(copy->Id(), 3u);
    EXPECT_EQ(copy->ExtraValue(), 4u);
    EXPECT_TRUE(*copy == object);
    EXPECT_EQ(NewOnCurveMapObject(MakeLayerName("x"), 0, nullptr)->CodeList(), nullptr);
}

} // namespace
} // namespace Galdrimon
