/*
 * Checks map objects that live in a memory arena: a single point, one contour, or several
 * contours. The fixture owns the arena, a string table, a layer name and the objects, which the
 * tests build through the Create functions and mostly hand to Keep. Points turns a contour into a
 * vector so that whole contours compare in one expectation. The tests cover the bytes taken, what
 * a writable contour may change, truncation and simplification, and the two ways to get a separate
 * object with a code list: Copy and NewMapObjectWithAttribSet.
 */
#include "import/StackMapObject.h"

#include "base/MemoryArena.h"
#include "import/AttribSetMapObject.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/StringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Galdrimon;
using namespace std::string_literals;

namespace
{

std::vector<TPoint> Points(const TContour& contour)
{
    std::vector<TPoint> points;
    for (size_t i = 0; i < contour.PointCount(); i++)
        points.push_back(contour.XY(i));
    return points;
}

using P = std::vector<TPoint>;

class StackMapObjectTest : public ::testing::Test
{
protected:
    // Arena objects release their layer names only when destroyed; the fixture destroys
    // every object it is given before the arena goes.
    template <class T>
    T* Keep(T* object)
    {
        m_objects.emplace_back(object);
        return object;
    }

    CMemoryArena m_arena;
    CStringTable m_strings;
    TLayerName m_layer = MakeLayerName("road/primary");
    // Declared last because members are destroyed in reverse order: the objects go first, while
    // the layer name, the string table and the arena that holds their bytes still exist.
    std::vector<std::unique_ptr<CMapObject>> m_objects;
};

} // namespace

// Reads the arena's remaining bytes before and after each Create, so extra padding or a new field
// in the object shows as a difference. The expected sizes are sums: three points give 72 + 8 * 3 =
// 96 bytes, and two contours with five points together give 72 + 32 * 2 + 8 * 5 = 176.
TEST_F(StackMapObjectTest, ObjectsTakeExactArenaSizes)
{
    const P line = {{0, 0}, {10, 0}, {10, 10}};
    const CStackMultiContourMapObject::TContourSource contours[] = {{line.data(), 3}, {line.data(), 2}};
    struct Case
    {
        const char* name;
        size_t expected;
        CMapObject* (*make)(CMemoryArena&, const TLayerName&, const P&,
                            const CStackMultiContourMapObject::TContourSource*);
    };
    const Case cases[] = {
        {"point", 72,
         [](CMemoryArena& a, const TLayerName& l, const P&, const CStackMultiContourMapObject::TContourSource*) -> CMapObject* {
             return CStackSinglePointMapObject::Create(a, l, KMapObjectPoint, nullptr, TPoint(1, 2), 0);
         }},
        {"single contour", 72 + 8 * 3,
         [](CMemoryArena& a, const TLayerName& l, const P& p, const CStackMultiContourMapObject::TContourSource*) -> CMapObject* {
             return CStackSingleContourMapObject::Create(a, l, KMapObjectLine, nullptr, p.data(), p.size(), 0);
         }},
        {"multi contour", 72 + 32 * 2 + 8 * 5,
         [](CMemoryArena& a, const TLayerName& l, const P&, const CStackMultiContourMapObject::TContourSource* c) -> CMapObject* {
             return CStackMultiContourMapObject::Create(a, l, KMapObjectPolygon, nullptr, c, 2, 0);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // These eight bytes are taken before Remaining is read, so they stay out of the
        // difference.
        m_arena.Allocate(8);
        const size_t before = m_arena.Remaining();
        Keep(c.make(m_arena, m_layer, line, contours));
        EXPECT_EQ(before - m_arena.Remaining(), c.expected);
    }
}

// The type given to Create decides whether contours are closed: open for lines, closed for
// polygons. The test tries to undo this through the writable contour, and also to add a fifth
// point, and expects both attempts to leave the object as it was.
TEST_F(StackMapObjectTest, ContoursAreClosedExactlyForPolygons)
{
    const P square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int32_t type : {KMapObjectLine, KMapObjectPolygon})
    {
        SCOPED_TRACE(type);
        auto* single = Keep(
            CStackSingleContourMapObject::Create(m_arena, m_layer, type, nullptr, square.data(), square.size(), 0x40));
        // The second source starts one point into the square, so contour 1 is {10, 0}, {10, 10}; a
        // contour read from the wrong offset would give other points.
        const CStackMultiContourMapObject::TContourSource source[] = {{square.data(), 4}, {square.data() + 1, 2}};
        auto* multi = Keep(CStackMultiContourMapObject::Create(m_arena, m_layer, type, nullptr, source, 2, 0x40));
        for (CMapObject* object : {static_cast<CMapObject*>(single), static_cast<CMapObject*>(multi)})
        {
            EXPECT_EQ(object->IntegerAttribute(), 0x40u);
            EXPECT_EQ(object->ContourAt(0).IsClosed(), type == KMapObjectPolygon);
            TWritableContour writable = object->WritableContour(0);
            writable.SetClosed(type != KMapObjectPolygon);
            writable.AppendPoint(TOutlinePoint(TPoint(99, 99)));
            EXPECT_EQ(object->ContourAt(0).IsClosed(), type == KMapObjectPolygon) << "the flag cannot change";
            EXPECT_EQ(Points(object->ContourAt(0)), square) << "the storage never grows";
            EXPECT_FALSE(object->SupportsCurves());
            EXPECT_EQ(object->StringAttributes().Length(), 0u);
        }
        EXPECT_EQ(Points(multi->ContourAt(1)), P(square.begin() + 1, square.begin() + 3));
    }
    auto* point = Keep(CStackSinglePointMapObject::Create(m_arena, m_layer, KMapObjectPoint, nullptr, TPoint(5, 6), 0));
    EXPECT_EQ(point->ContourCount(), 1u);
    EXPECT_FALSE(point->ContourAt(0).IsClosed());
    point->WritableContour(0).SetPoint(0, TOutlinePoint(TPoint(7, 8)));
    EXPECT_EQ(Points(point->ContourAt(0)), P({{7, 8}}));
}

// Shrinking lowers the count in use, while the room for the four points stays with the object.
// That is why Resize(4) after Truncate(2) succeeds and Resize(1000) stops at 4. After growing back
// only the count is checked, not what the regained points hold.
TEST_F(StackMapObjectTest, TruncateShortensAndNeverGrows)
{
    const P line = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    auto* single = Keep(CStackSingleContourMapObject::Create(m_arena, m_layer, KMapObjectLine, nullptr, line.data(), 4, 0));
    single->Truncate(2);
    EXPECT_EQ(Points(single->ContourAt(0)), P(line.begin(), line.begin() + 2));
    single->Resize(4);
    EXPECT_EQ(single->PointCount(), 4u) << "back up to the points allocated";
    single->Resize(1000);
    EXPECT_EQ(single->PointCount(), 4u) << "never beyond them";
    single->Truncate(0);
    EXPECT_EQ(single->ContourCount(), 0u) << "a single contour without points is no contour";

    // A null source is allowed together with a count of zero, and the object starts in the state
    // that Truncate(0) leads to.
    auto* empty = Keep(CStackSingleContourMapObject::Create(m_arena, m_layer, KMapObjectLine, nullptr, nullptr, 0, 0));
    EXPECT_EQ(empty->ContourCount(), 0u);

    const CStackMultiContourMapObject::TContourSource source[] = {{line.data(), 2}, {line.data() + 2, 2}};
    auto* multi = Keep(CStackMultiContourMapObject::Create(m_arena, m_layer, KMapObjectLine, nullptr, source, 2, 0));
    multi->WritableContour(0).Resize(4);
    EXPECT_EQ(multi->ContourAt(0).PointCount(), 2u) << "the next contour's points are not taken";
    EXPECT_EQ(Points(multi->ContourAt(1)), P(line.begin() + 2, line.end()));
}

TEST_F(StackMapObjectTest, CopyIsAHeapObjectSharingTheCodeList)
{
    // The s suffix keeps the text after the embedded zero; a plain literal would end at it. The
    // part before the zero becomes the label, the part after it is a key=value attribute.
    TCodeList* codes = m_strings.MakeCodeList(CString(u"Main Street\0highway=primary"s));
    const P square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    auto* polygon = Keep(CStackSingleContourMapObject::Create(m_arena, m_layer, KMapObjectPolygon, codes, square.data(),
                                                         square.size(), 0x280));
    polygon->SetId(42);
    polygon->SetExtraValue(7);

    // Starts as an error, so the expectation below passes only when Copy itself stores success.
    TResult result = KErrorGeneral;
    std::unique_ptr<CMapObject> copy = polygon->Copy(result);
    EXPECT_EQ(result, TResult());
    ASSERT_NE(dynamic_cast<COnCurveMapObjectWithAttribSet*>(copy.get()), nullptr);
    EXPECT_EQ(copy->LayerName(), m_layer);
    EXPECT_EQ(copy->Type(), KMapObjectPolygon);
    EXPECT_EQ(copy->Id(), 42u);
    EXPECT_EQ(copy->ExtraValue(), 7u);
    EXPECT_EQ(copy->IntegerAttribute(), 0x280u);
    ASSERT_EQ(copy->ContourCount(), 1u);
    EXPECT_TRUE(copy->ContourAt(0).IsClosed());
    EXPECT_EQ(Points(copy->ContourAt(0)), square);

    // One code list, seen through both objects.
    ASSERT_NE(copy->CodeList(), nullptr);
    // Compares the pointers held by the two objects, not the texts: equal content in separate
    // lists would fail.
    EXPECT_EQ(*copy->CodeList(), *polygon->CodeList());
    m_strings.SetAttribute(*copy->CodeList(), "highway", "secondary");
    EXPECT_STREQ(m_strings.FindValue(*polygon->CodeList(), "highway"), "secondary");
    EXPECT_STREQ(m_strings.Label(*polygon->CodeList()), "Main Street");

    // Multi-contour and point objects copy every contour.
    const CStackMultiContourMapObject::TContourSource source[] = {{square.data(), 4}, {square.data(), 3}};
    auto* multi = Keep(CStackMultiContourMapObject::Create(m_arena, m_layer, KMapObjectLine, nullptr, source, 2, 0));
    copy = multi->Copy(result);
    ASSERT_EQ(copy->ContourCount(), 2u);
    EXPECT_FALSE(copy->ContourAt(1).IsClosed());
    EXPECT_EQ(Points(copy->ContourAt(1)), P(square.begin(), square.begin() + 3));
    auto* point = Keep(CStackSinglePointMapObject::Create(m_arena, m_layer, KMapObjectPoint, nullptr, TPoint(3, 4), 0));
    copy = point->Copy(result);
    EXPECT_EQ(Points(copy->ContourAt(0)), P({{3, 4}}));
}

// Holds the object in a local unique_ptr rather than in Keep, so that the test decides when it is
// destroyed. Destruction gives back one share of the layer name, and the arena's free bytes stay
// the same: the memory of a single object is not returned to the arena.
TEST_F(StackMapObjectTest, DestroyingReleasesTheLayerNameOnly)
{
    const long uses = m_layer.use_count();
    std::unique_ptr<CMapObject> owned(
        CStackSinglePointMapObject::Create(m_arena, m_layer, KMapObjectPoint, nullptr, TPoint(1, 1), 0));
    EXPECT_EQ(m_layer.use_count(), uses + 1);
    const size_t remaining = m_arena.Remaining();
    owned.reset();
    EXPECT_EQ(m_layer.use_count(), uses);
    EXPECT_EQ(m_arena.Remaining(), remaining);
}

TEST_F(StackMapObjectTest, SimplifySingleContourByArea)
{
    // Each step around the square adds a triangle of area 50: the sum reaches 100 at the
    // second and the fourth point.
    const P square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case
    {
        int32_t resolution;
        P kept;
    };
    // At 10 the sum of 100 equals 10 * 10, and the points where it is reached remain. At 32 the
    // square would be 1024, and four steps of 50 come to only 200, so no point remains.
    const Case cases[] = {{10, {{10, 0}, {0, 10}}}, {32, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.resolution);
        auto* polygon = Keep(CStackSingleContourMapObject::Create(m_arena, m_layer, KMapObjectPolygon, nullptr,
                                                             square.data(), square.size(), 0));
        polygon->Simplify(c.resolution);
        EXPECT_EQ(polygon->PointCount(), c.kept.size());
        if (!c.kept.empty())
        {
            EXPECT_EQ(Points(polygon->ContourAt(0)), c.kept);
        }
    }
}

TEST_F(StackMapObjectTest, SimplifyAndNormalizeDropContours)
{
    const P line = {{0, 0}, {100, 0}, {200, 1}, {300, 0}};
    const P dot = {{5, 5}};
    const P tiny = {{0, 0}, {1, 0}, {1, 1}};
    // Four contours of 4, 1, 3 and 2 points. Normalize removes the one with a single point, and
    // the later ones move down in the same order: tiny goes from index 2 to 1 and the short line
    // from 3 to 2.
    const CStackMultiContourMapObject::TContourSource source[] = {
        {line.data(), line.size()}, {dot.data(), 1}, {tiny.data(), tiny.size()}, {line.data(), 2}};

    auto* normalized = Keep(CStackMultiContourMapObject::Create(m_arena, m_layer, KMapObjectLine, nullptr, source, 4, 0));
    normalized->Normalize();
    ASSERT_EQ(normalized->ContourCount(), 3u) << "the one-point contour goes";
    EXPECT_EQ(Points(normalized->ContourAt(1)), tiny);
    EXPECT_EQ(Points(normalized->ContourAt(2)), P(line.begin(), line.begin() + 2));

    auto* simplified = Keep(CStackMultiContourMapObject::Create(m_arena, m_layer, KMapObjectLine, nullptr, source, 4, 0));
    // How many contours survive is left open; the rule is that a contour emptied by Simplify is
    // removed rather than kept with zero points.
    simplified->Simplify(1000);
    for (size_t i = 0; i < simplified->ContourCount(); i++)
        EXPECT_GT(simplified->ContourAt(i).PointCount(), 0u) << i;

    auto* shortLine = Keep(CStackSingleContourMapObject::Create(m_arena, m_layer, KMapObjectLine, nullptr, dot.data(), 1, 0));
    shortLine->Normalize();
    EXPECT_EQ(shortLine->ContourCount(), 0u);
}

// Converts two kinds of source: one whose attributes sit in a code list and one that carries them
// as text. The other properties must match the source, the code list is passed on as the same
// pointer, and text stays text with a null list.
TEST_F(StackMapObjectTest, AnyObjectBecomesOneWithACodeList)
{
    TCodeList* codes = m_strings.MakeCodeList(CString(u"Main Street\0highway=primary"s));
    const P line = {{0, 0}, {5, 5}, {9, 1}};
    auto* arena = Keep(CStackSingleContourMapObject::Create(m_arena, m_layer, KMapObjectLine, codes, line.data(), 3, 0x300));
    arena->SetId(11);
    arena->SetExtraValue(3);

    COnCurveMapObject plain(m_layer, KMapObjectPolygon, nullptr, 12, 4);
    plain.SetStringAttributes(CString(u"Park\0leisure=park"s));
    plain.SetIntegerAttribute(0x500);
    COnCurveContour& ring = plain.AppendContour();
    ring.SetClosed(true);
    ring.Points() = {{0, 0}, {4, 0}, {4, 4}};

    struct Case
    {
        const char* name;
        const CMapObject* source;
        TCodeList* codeList;
        std::u16string text;
    };
    const Case cases[] = {{"arena object", arena, codes, u""}, {"text object", &plain, nullptr, u"Park\0leisure=park"s}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto object = NewMapObjectWithAttribSet(*c.source);
        EXPECT_EQ(object->LayerName(), c.source->LayerName());
        EXPECT_EQ(object->Type(), c.source->Type());
        EXPECT_EQ(object->Id(), c.source->Id());
        EXPECT_EQ(object->ExtraValue(), c.source->ExtraValue());
        EXPECT_EQ(object->IntegerAttribute(), c.source->IntegerAttribute());
        // CodeList gives access to the object's list pointer, so it can be dereferenced even for
        // the text object, where the pointer found there is null.
        EXPECT_EQ(*object->CodeList(), c.codeList);
        EXPECT_EQ(object->StringAttributes().ToUtf16String(), c.text);
        ASSERT_EQ(object->ContourCount(), 1u);
        EXPECT_EQ(object->ContourAt(0).IsClosed(), c.source->ContourAt(0).IsClosed());
        EXPECT_EQ(Points(object->ContourAt(0)), Points(c.source->ContourAt(0)));
    }

    // The overload without a source takes the integer attribute before the id. Both are integers,
    // so swapped arguments would still compile; the distinct values 0x42 and 99 show the order.
    const auto part = NewMapObjectWithAttribSet(m_layer, KMapObjectLine, 0x42, 99, codes);
    EXPECT_EQ(part->ContourCount(), 0u);
    EXPECT_EQ(part->IntegerAttribute(), 0x42u);
    EXPECT_EQ(part->Id(), 99u);
    EXPECT_EQ(*part->CodeList(), codes);
}
