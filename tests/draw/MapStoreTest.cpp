/*
 * Checks how a map store takes objects out of databases, files them by style layer, level and
 * sub-style, and then reorders, combines or flattens them in place. Many tests run the same path:
 * Insert fills an in-memory database, a style is built, CollectObjectsInRect returns a store, and
 * CountIn or the strata show where each object went. Two tests call Collect on a store of their
 * own with a scripted database, because they examine what is left after an exception. The last
 * tests call the two predicates that tell a drawing pass which layers it may skip or read less of.
 * Styles must be changed before the collection, since it files the objects by them.
 */
#include "CodeStyle.h"
#include "ContourText.h"

#include "base/Result.h"
#include "draw/MapStore.h"
#include "geometry/MapTransform.h"
#include "geometry/Projection.h"
#include "draw/MapStyle.h"
#include "graphics/Icon.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// Returns an empty database with a Web Mercator projection; the caller fills it with Insert before
// collecting, and must keep it alive meanwhile because the collections are given plain pointers to
// it.
std::shared_ptr<CMemoryMapDataBase> NewDataBase()
{
    auto db = std::make_shared<CMemoryMapDataBase>();
    db->SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    return db;
}

// Adds one object whose outline is parsed from the points text; a polygon type also sets the flag
// that MakeOutline takes. The attributes are a std::string because an attribute list can begin
// with a NUL character, at which a plain C string would end.
void Insert(CMemoryMapDataBase& db, int32_t type, const char* layer, const char* points, uint32_t attribute = 0,
            const std::string& attributes = "")
{
    // The id starts at 0 for every object, and what InsertObject leaves in it is dropped: the
    // tests tell objects apart by layer and attribute instead.
    uint64_t id = 0;
    db.InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), CString(attributes),
                    attribute, id, false);
}

// A database whose only layer is "*": it answers a query for any layer with two lines of
// that layer, or, when asked to fail, one line and then the failure.
class TAnyLayerDataBase : public CMapDataBase
{
public:
    // A failure of 0 means that queries run to their end; another value is the error code that
    // they throw.
    explicit TAnyLayerDataBase(uint32_t failure = 0) : m_failure(failure)
    {
        AddLayer(CString("*"));
        SetExtent(TRect(0, 0, 1000, 1000));
    }
    // Each context has its own countdown, so queries running in different contexts do not disturb
    // one another.
    std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<TContext>(m_failure); }
    // The drawing store at each call of BeginDrawing.
    void BeginDrawing() override { announced.push_back(DrawingStore()); }
    // The pointers are kept for comparison and not followed. Their order matters: the store comes
    // first, then the null that marks the end of the drawing.
    std::vector<const void*> announced;

private:
    class TContext : public CMapDataContext
    {
    public:
        explicit TContext(uint32_t failure) : m_failure(failure) {}
        bool StartQuery() override
        {
            // Set again at every start, so that a context used for a second layer delivers two
            // lines once more.
            m_left = 2;
            // Without a layer the query is refused, since NextObject reads the layer's name
            // through this pointer.
            return Query().layer != nullptr;
        }
        std::unique_ptr<CMapObject> NextObject() override
        {
            if (m_left == 0)
                return nullptr;
            // The countdown is 1 after the first line was handed out, so a failing query gives
            // exactly one object before it throws. The count is not lowered first, so a further
            // call would throw again.
            if (m_failure && m_left == 1)
                throw TResult(m_failure);
            m_left--;
            // The object takes the name that was asked for and not "*", which lets a test see
            // which style layer the query was made for.
            auto object = NewOnCurveMapObject(MakeLayerName(*Query().layer), KMapObjectLine, nullptr);
            auto& contour = object->AppendContour();
            contour.AppendPoint(TOutlinePoint(10, 10));
            contour.AppendPoint(TOutlinePoint(20, 20));
            return object;
        }

    private:
        uint32_t m_failure;
        int m_left = 0;
    };
    uint32_t m_failure;
};

// Builds a style with one line layer for each name, in the order given, so the position in the
// list is the layer index that CountIn expects. The layers get groups 1, 2, 3 and so on.
std::shared_ptr<CMapStyle> StyleOfLayers(std::initializer_list<const char*> names)
{
    auto style = std::make_shared<CMapStyle>();
    int32_t group = 1;
    for (const char* name : names)
        AddLineLayer(*style, name, 2, 0xFF000000, 0, 0, group++).Finish();
    return style;
}

// Adds up the objects of one type over all strata, because a layer has a separate list for each
// level its objects lie on. Sub-style 0 is the base style and sub-style n the nth condition; a
// list with fewer sub-styles is passed over, as asking it for one it lacks would go out of range.
size_t CountIn(const CMapStore& store, size_t layerIndex, size_t subStyle, int32_t type)
{
    size_t n = 0;
    for (const TMapStratum& stratum : store.Strata())
        for (const auto& list : stratum.lists)
            if (list->LayerIndex() == layerIndex && subStyle < list->SubStyleCount())
                n += list->Objects(subStyle, type).size();
    return n;
}

const TRectFP KWholeRect{-100000, -100000, 100000, 100000};

} // namespace

// A style layer takes database layers of its own name and those below it after a slash. A mere
// common beginning is not enough: "road" takes neither "roadway" nor "roads".
TEST(MapStore, DataBaseLayersFeedStyleLayersByNamePrefix)
{
    auto db = NewDataBase();
    Insert(*db, KMapObjectLine, "road", "0,0 10,0");
    Insert(*db, KMapObjectLine, "road/minor", "0,0 10,0");
    Insert(*db, KMapObjectLine, "road/major/bridge", "0,0 10,0");
    Insert(*db, KMapObjectLine, "roadway", "0,0 10,0");
    Insert(*db, KMapObjectLine, "roads", "0,0 10,0");
    auto style = StyleOfLayers({"road", "road/minor", "roadway"});
    auto store = CollectObjectsInRect({db.get()}, nullptr, style, KWholeRect, false);
    EXPECT_EQ(CountIn(*store, 0, 0, KMapObjectLine), 3u); // road, road/minor, road/major/bridge
    EXPECT_EQ(CountIn(*store, 1, 0, KMapObjectLine), 1u);
    EXPECT_EQ(CountIn(*store, 2, 0, KMapObjectLine), 1u);
    // An object is counted once for each style layer that takes it: 3 + 1 + 1 = 5. The line of
    // "road/minor" is there twice, and that of "roads" not at all.
    EXPECT_EQ(store->Count(), 5u);

    // Hidden layer names are left out.
    CMapDrawParam param;
    // The hidden name is that of a database layer, so its line also disappears from the wider
    // style layer "road", which falls from 3 to 2.
    param.InsertLayerName(CString("road/minor"));
    store = CollectObjectsInRect({db.get()}, &param, style, KWholeRect, false);
    EXPECT_EQ(CountIn(*store, 0, 0, KMapObjectLine), 2u);
    EXPECT_EQ(CountIn(*store, 1, 0, KMapObjectLine), 0u);
}

// None of the style layers' names begins with "*", so the lines can arrive only if the star layer
// is queried for every style layer in turn.
TEST(MapStore, StarLayerFeedsEveryStyleLayer)
{
    TAnyLayerDataBase db;
    auto style = StyleOfLayers({"water", "road/minor", "building"});
    auto store = CollectObjectsInRect({&db}, nullptr, style, KWholeRect, false);
    for (size_t i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(CountIn(*store, i, 0, KMapObjectLine), 2u);
    }
    // The objects carry the style layer's name, which the query asked for.
    EXPECT_EQ(store->Strata()[0].lists[1]->Objects(0, KMapObjectLine)[0]->Layer(), CString("road/minor"));
}

TEST(MapStore, DataBaseErrorPassesThroughAndTheStoreKeepsWhatItHas)
{
    TAnyLayerDataBase db(KErrorIo);
    auto style = StyleOfLayers({"water", "road"});
    // The test owns the store and calls Collect itself: had CollectObjectsInRect thrown, there
    // would be no returned store to look into.
    CMapStore store(style);
    TStoreQuery query;
    query.databases = {&db};
    query.rect = TRect(0, 0, 1000, 1000);
    query.outline = COutline(query.rect);
    // Starts at 0, so a collection that ends without an exception fails the comparison with the
    // error code below.
    uint32_t code = 0;
    try
    {
        store.Collect(query);
    }
    catch (const TResult& result)
    {
        code = result.Code();
    }
    EXPECT_EQ(code, uint32_t(KErrorIo));
    // One line of the first layer came before the failure; the second layer was not read.
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_EQ(CountIn(store, 0, 0, KMapObjectLine), 1u);
}

// During a drawing collection the database can ask which store is being filled. The cases check
// that this is announced and withdrawn, also when a query throws, and that other collections
// announce nothing.
TEST(MapStore, DrawingCollectionAnnouncesItsStoreAndTakesItBackAlsoOnFailure)
{
    struct TCase
    {
        const char* name;
        uint32_t failure;
        bool drawing;
    };
    const TCase cases[] = {
        {"drawing", 0, true},
        {"drawing fails", KErrorIo, true},
        {"collection for a rectangle", 0, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TAnyLayerDataBase db(c.failure);
        CMapStore store(StyleOfLayers({"road"}));
        TStoreQuery query;
        query.databases = {&db};
        query.rect = TRect(0, 0, 1000, 1000);
        query.outline = COutline(query.rect);
        query.drawing = c.drawing;
        uint32_t code = 0;
        try
        {
            store.Collect(query);
        }
        catch (const TResult& result)
        {
            code = result.Code();
        }
        EXPECT_EQ(code, c.failure);
        // BeginDrawing comes twice for a drawing: first with the store set, then with null once it
        // is taken back. The failing case expects the same pair, so the withdrawal must also
        // happen while the exception leaves Collect.
        if (c.drawing)
            EXPECT_EQ(db.announced, (std::vector<const void*>{&store, nullptr}));
        else
            EXPECT_TRUE(db.announced.empty());
        // The database is declared before the store and so outlives it; a pointer left behind here
        // would dangle.
        EXPECT_EQ(db.DrawingStore(), nullptr);
    }
}

// The bits 0xF000 of the attribute choose the stratum and the low byte chooses the condition. The
// level is a signed four-bit number: 0xF gives -1, 0 gives 0 and 1 gives 1.
TEST(MapStore, LevelsAndConditionsChooseStratumAndVector)
{
    auto db = NewDataBase();
    Insert(*db, KMapObjectLine, "road", "0,0 10,0", 0xF000 | 3);
    Insert(*db, KMapObjectLine, "road", "0,0 10,0", 0x1000 | 1);
    Insert(*db, KMapObjectLine, "road", "0,0 10,0", 2);
    Insert(*db, KMapObjectPolygon, "road", "0,0 10,0 10,10", 3);
    Insert(*db, KMapObjectLine, "road", "0,0 10,0", 4);
    // A layer made by code need not be finished for its conditions to work.
    for (const bool finished : {true, false})
    {
        SCOPED_TRACE(finished ? "finished" : "not finished");
        auto style = std::make_shared<CMapStyle>();
        CStyleLayer& layer = AddLineLayer(*style, "road", 2, 0xFF000000, 0, 0, 1);
        // The mask FF keeps the level bits out of the comparison: 0xF003 & 0xFF is 3, so that line
        // matches the third condition although it lies on level -1.
        for (const char* test : {"Type#FF=1", "Type#FF=2", "Type#FF=3"})
            layer.AddConditionalStyle(layer.baseStyle, 0).test.SetFromStyle(CString(test));
        if (finished)
            layer.Finish();
        auto store = CollectObjectsInRect({db.get()}, nullptr, style, KWholeRect, false);

        ASSERT_EQ(store->Strata().size(), 3u);
        EXPECT_EQ(store->Strata()[0].level, -1); // 0xF000 under the road flags
        EXPECT_EQ(store->Strata()[1].level, 0);
        EXPECT_EQ(store->Strata()[2].level, 1);
        const CMapLayerList& level0 = *store->Strata()[1].lists[0];
        // The base style and three conditions make four sub-styles. With four vectors for each,
        // sub-style 3 begins at 3 * 4 = 12.
        ASSERT_EQ(level0.SubStyleCount(), 4u);
        // The third condition matched: vectors 12 to 15.
        EXPECT_EQ(level0.Objects(3, KMapObjectPolygon).size(), 1u);
        EXPECT_EQ(level0.Objects(2, KMapObjectLine).size(), 1u);
        EXPECT_EQ(store->Strata()[0].lists[0]->Objects(3, KMapObjectLine).size(), 1u);
        EXPECT_EQ(store->Strata()[2].lists[0]->Objects(1, KMapObjectLine).size(), 1u);
        // No condition matched attribute 4 and the layer has conditions: no style, not stored.
        EXPECT_EQ(store->Count(), 4u);
    }
}

// Entries come in ascending priority, here b (-1), a (0), c (5), and entries of equal priority by
// key. The key holds the layer index times 65536, so c at index 2 has 131072.
TEST(MapStore, LabelEntriesSortByPriorityThenKey)
{
    auto db = NewDataBase();
    for (const char* layer : {"a", "b", "c"})
        Insert(*db, KMapObjectPoint, layer, "5,5");
    Insert(*db, KMapObjectPoint, "a", "5,5", 0x1000);
    auto style = StyleOfLayers({"a", "b", "c"});
    // Makes the bits 0xF000 count as the level in layer "a", so its second point, with attribute
    // 0x1000, goes to level 1 and the layer has a list in two strata.
    style->layers[0]->roadFlags = 0xF000;
    style->layers[1]->baseStyle.priority = -1;
    style->layers[2]->baseStyle.priority = 5;
    auto store = CollectObjectsInRect({db.get()}, nullptr, style, KWholeRect, false);
    std::vector<TLabelEntry> entries;
    store->GatherLabelEntries(0, 2, entries);
    ASSERT_EQ(entries.size(), 4u); // layer a at two levels
    EXPECT_EQ(entries[0].key, 1 * 65536);
    EXPECT_EQ(entries[1].key, 0);
    EXPECT_EQ(entries[2].key, 0);
    // Both entries of layer "a" have key 0, so the key alone does not identify an entry; the list
    // it points to does.
    EXPECT_NE(entries[1].list, entries[2].list);
    EXPECT_EQ(entries[3].key, 2 * 65536);
    // Emptied so that the size checked next is that of the second call alone.
    entries.clear();
    store->GatherLabelEntries(1, 1, entries);
    EXPECT_EQ(entries.size(), 1u);
}

namespace
{

// Points in display coordinates (1/64 pixel) under a view of one pixel per map unit.
TStoreObjects Points(std::initializer_list<std::pair<TPoint, const char*>> points)
{
    TStoreObjects objects;
    // All points share one code, which the combined point then keeps; points of different codes
    // would give it code 0.
    uint32_t code = 7;
    for (const auto& [p, color] : points)
    {
        auto object = NewOnCurveMapObject(MakeLayerName("poi"), KMapObjectPoint, nullptr);
        object->AppendContour().AppendPoint(TOutlinePoint(p.x * 64, p.y * 64));
        object->SetIntegerAttribute(code);
        // An empty colour leaves the attribute out altogether instead of storing an empty value.
        if (*color)
            object->SetStringAttribute(CString("_color"), CString(color));
        objects.push_back(std::move(object));
    }
    return objects;
}

// Scales by 64 without shifting, so map point (1, 1) becomes (64, 64), one pixel in each
// direction. The transform is static, so the returned reference stays valid after the call.
const TMapTransform& OnePixelPerUnit()
{
    static const TMapTransform transform = [] {
        const TTransform forward(64, 0, 0, 64, 0, 0);
        return TMapTransform(0, &forward);
    }();
    return transform;
}

} // namespace

// Points combine when they are close enough and lie in the same cell or in a neighbour that the
// search looks at. With cells of 16 pixels, x = 15 and x = 17 fall into cells 0 and 1 and still
// combine, while 1 and 21 are also in adjoining cells but 20 pixels apart. The lower-left pair is
// about 15.2 pixels apart and yet stays separate, because that neighbour is not searched.
TEST(MapStore, CombiningMergesPointsOfOneCellAndTheNeighboursAhead)
{
    struct TCase
    {
        const char* name;
        TStoreObjects points;
        size_t left;
        size_t combined;
        // Null means that the combined point must have no colour attribute, as when its points
        // disagree; an empty string also passes when the attribute is absent.
        const char* color;
    };
    // Not const, because combining removes the merged points from the vector passed in.
    TCase cases[] = {
        {"same cell", Points({{{1, 1}, "red"}, {{5, 5}, "red"}}), 0, 1, "red"},
        {"20 px apart", Points({{{1, 1}, ""}, {{21, 1}, ""}}), 2, 0, ""},
        {"close, right neighbour", Points({{{15, 1}, ""}, {{17, 1}, ""}}), 0, 1, ""},
        {"close, lower-left neighbour", Points({{{20, 20}, ""}, {{14, 34}, ""}}), 2, 0, ""},
        {"different colours", Points({{{1, 1}, "red"}, {{5, 5}, "blue"}, {{6, 6}, "red"}}), 0, 1, nullptr},
        {"outside the grid", Points({{{1, 1}, ""}, {{500, 500}, ""}}), 2, 0, ""},
    };
    for (TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TStoreObjects result;
        // Taken before the call, which empties the vector when its points combine. In the cases
        // that combine, all points go into one, so this is also the expected "_combined" value, 3
        // for the case with different colours.
        const size_t count = c.points.size();
        CombinePointObjects(c.points, result, TRect(0, 0, 100, 100), OnePixelPerUnit(), 16);
        EXPECT_EQ(c.points.size(), c.left);
        ASSERT_EQ(result.size(), c.combined);
        if (c.combined)
        {
            const TText attributes = result[0]->StringAttributes();
            EXPECT_EQ(CString(attributes.Attribute(TText(u"_combined"))), CString(std::to_string(count)));
            EXPECT_EQ(result[0]->IntegerAttribute(), 7u);
            const TAttributePosition color = attributes.FindAttribute(TText(u"_color"));
            // An attribute that is not found is reported as an empty range, with its start equal
            // to its end.
            if (c.color)
                EXPECT_EQ(CString(attributes.Attribute(TText(u"_color"))), CString(c.color));
            else
                EXPECT_EQ(color.keyStart, color.entryEnd);
        }
    }
    // Two points: the mean position, rounded.
    TStoreObjects points = Points({{{1, 1}, ""}, {{4, 6}, ""}});
    TStoreObjects result;
    CombinePointObjects(points, result, TRect(0, 0, 100, 100), OnePixelPerUnit(), 16);
    ASSERT_EQ(result.size(), 1u);
    // In 1/64 pixel the points are (64, 64) and (256, 384), so the mean is (320 / 2, 448 / 2) =
    // (160, 224).
    EXPECT_EQ(TPoint(result[0]->ContourAt(0).PointAt(0)), TPoint(160, 224));
}

namespace
{

// An icon that draws nothing but reports a size of 16 by 16 about its origin; the tests need a
// style to have an icon, not a picture of it.
class TTestIcon : public CIcon
{
public:
    int32_t Draw(CGraphicsContext&, const TPoint&, TColor) override { return 0; }
    int32_t Test(CLabelGraphicsContext&, const TPoint&, bool) override { return 0; }
    TRect Bounds() const override { return TRect(-8, -8, 8, 8); }
    double Radius() const override { return 8; }
    double LeftEdge() const override { return -8; }
    int32_t DrawTransformed(const TIconDrawParam&, const TTransform&) override { return 0; }
};

} // namespace

// Combining must put its result back into the vector the points came from. Were the conditions
// tested again, code 0 would fail "Type>0", and the point would be lost as an object without a
// style.
TEST(MapStore, CombinedPointsStayInTheSubStyleTheyCameFrom)
{
    auto db = NewDataBase();
    // Two points of different codes: the combined point gets code 0, which no condition of
    // the layer matches.
    Insert(*db, KMapObjectPoint, "poi", "10,10", 1);
    Insert(*db, KMapObjectPoint, "poi", "12,12", 2);
    auto style = std::make_shared<CMapStyle>();
    CStyleLayer& layer = AddLineLayer(*style, "poi", 2, 0xFF000000, 0, 0, 1);
    TConditionalStyle& condition = layer.AddConditionalStyle(layer.baseStyle, 0);
    condition.test.SetFromStyle(CString("Type>0"));
    condition.style.icon = std::make_shared<TTestIcon>();
    condition.style.canCombine = 1;
    layer.Finish();
    auto store = CollectObjectsInRect({db.get()}, nullptr, style, TRectFP{0, 0, 100, 100}, false);
    ASSERT_EQ(CountIn(*store, 0, 1, KMapObjectPoint), 2u);
    // Must come before CombinePoints, which measures distances between points in display
    // coordinates and not in map units.
    store->Transform(OnePixelPerUnit());
    store->CombinePoints(TRect(0, 0, 100, 100), OnePixelPerUnit());
    // Sub-style 1 is the condition's. The points are 2 pixels apart in x and in y, near enough to
    // become one.
    ASSERT_EQ(CountIn(*store, 0, 1, KMapObjectPoint), 1u);
    const CMapObject& point = *store->Strata()[0].lists[0]->Objects(1, KMapObjectPoint)[0];
    EXPECT_EQ(point.IntegerAttribute(), 0u);
    EXPECT_EQ(CString(point.StringAttributes().Attribute(TText(u"_combined"))), CString("2"));
}

// Each step changes the lists inside the store, so the references taken before the steps show the
// results after them.
TEST(MapStore, OrderingAndFlatteningInPlace)
{
    auto db = NewDataBase();
    for (uint32_t attribute : {0x10000u, 0x0u, 0x10031u, 0x1u, 0x20u, 0x400u})
        Insert(*db, KMapObjectLine, "road", "0,0 10,0", attribute);
    // The leading NUL is added as a character of its own, since a string literal beginning with it
    // would convert to an empty std::string.
    const std::string top = std::string(1, '\0') + "_t=5";
    Insert(*db, KMapObjectPolygon, "building", "0,0 10,0 10,10", 1, top);
    Insert(*db, KMapObjectPolygon, "building", "0,0 10,0 10,10", 2);
    Insert(*db, KMapObjectPolygon, "building", "0,0 10,0 10,10", 3, top);
    Insert(*db, KMapObjectPolygon, "building", "0,0 10,0 10,10", 4);
    // The q makes the middle point a control point off the curve, which gives FlattenCurves
    // something to replace.
    Insert(*db, KMapObjectLine, "river", "0,0 50,100q 100,0");
    auto style = StyleOfLayers({"road", "building", "river"});
    // The height makes the polygons of this layer extruded ones, which the ordering below is
    // about.
    style->layers[1]->baseStyle.height = 1;
    auto store = CollectObjectsInRect({db.get()}, nullptr, style, KWholeRect, false);
    const CMapLayerList& roads = *store->Strata()[0].lists[0];
    const CMapLayerList& buildings = *store->Strata()[0].lists[1];
    const CMapLayerList& rivers = *store->Strata()[0].lists[2];
    auto attributes = [](const TStoreObjects& objects) {
        std::vector<uint32_t> result;
        for (const auto& object : objects)
            result.push_back(object->IntegerAttribute());
        return result;
    };

    store->OrderLinesByRoadFlags();
    // Under road flags 0x1F041 the keys are 0x10000, 0, 0x10001, 1, 0, 0 (neither the one-way
    // bit 0x20 nor 0x400 counts): stable ascending.
    EXPECT_EQ(attributes(roads.Objects(0, KMapObjectLine)),
              (std::vector<uint32_t>{0x0, 0x20, 0x400, 0x1, 0x10000, 0x10031}));
    // Polygons with the "_t" attribute move behind those without it, and within both groups the
    // order of insertion stays: 1, 2, 3, 4 becomes 2, 4, 1, 3.
    store->OrderExtrudedPolygons();
    EXPECT_EQ(attributes(buildings.Objects(0, KMapObjectPolygon)), (std::vector<uint32_t>{2, 4, 1, 3}));

    ASSERT_TRUE(rivers.Objects(0, KMapObjectLine)[0]->HasOffCurvePoints());
    store->FlattenCurves(1);
    const CMapObject& river = *rivers.Objects(0, KMapObjectLine)[0];
    EXPECT_FALSE(river.HasOffCurvePoints());
    // The curve had three points, two ends and a control point; more than three show that it was
    // divided and not just joined by straight lines.
    EXPECT_GT(river.ContourAt(0).PointCount(), 3u);
    EXPECT_EQ(river.ExtraValue(), UINT64_MAX);
    // Six roads, four buildings and one river: reordering and flattening neither lose nor
    // duplicate an object.
    EXPECT_EQ(store->Count(), 11u);
}

// The first map has one line and the second two, so the totals 3, 1 and 2 tell which map was left
// out.
TEST(MapStore, HiddenMapsAreLeftOut)
{
    auto first = NewDataBase();
    auto second = NewDataBase();
    first->SetMapHandle(0x10000);
    second->SetMapHandle(0x10002);
    Insert(*first, KMapObjectLine, "road", "0,0 10,0");
    Insert(*second, KMapObjectLine, "road", "0,0 10,0");
    Insert(*second, KMapObjectLine, "road", "0,5 10,5");
    auto style = StyleOfLayers({"road"});
    CMapDrawParam param;
    EXPECT_EQ(CollectObjectsInRect({first.get(), second.get()}, &param, style, KWholeRect, false)->Count(), 3u);
    param.HideMap(0x10002);
    EXPECT_FALSE(param.MapShown(0x10002));
    EXPECT_EQ(CollectObjectsInRect({first.get(), second.get()}, &param, style, KWholeRect, false)->Count(), 1u);
    param.ShowMap(0x10002);
    param.HideMap(0x10000);
    EXPECT_EQ(CollectObjectsInRect({first.get(), second.get()}, &param, style, KWholeRect, false)->Count(), 2u);
}

// A change of a layer style and what a predicate on layers should then say.
struct TStyleCase
{
    const char* name;
    // Applied to one style at a time, either the base style or the condition's.
    std::function<void(TLayerStyle&)> change;
    bool expected;
};

// Checks the predicate on a layer whose base style `start` sets up and that has one
// condition copying it, after each change made to the base style and to the condition's;
// a labels layer never passes.
template <size_t N>
void ExpectForEachChange(bool (*predicate)(const CStyleLayer&), const std::function<void(TLayerStyle&)>& start,
                         const TStyleCase (&cases)[N])
{
    for (const TStyleCase& c : cases)
        for (const bool inCondition : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.name << (inCondition ? " in a condition" : ""));
            // A new layer for each round, so that changes do not add up from case to case.
            CStyleLayer layer(CString("land"));
            start(layer.baseStyle);
            // The condition copies the base style before the change, so the change is in just one
            // of the two. A predicate that looked at the base style alone would fail the rounds
            // with the change in the condition.
            TConditionalStyle& condition = layer.AddConditionalStyle(layer.baseStyle, 0);
            c.change(inCondition ? condition.style : layer.baseStyle);
            EXPECT_EQ(predicate(layer), c.expected);
        }
    CStyleLayer labels(CString("labels"));
    labels.kind = KStyleLayerLabels;
    EXPECT_FALSE(predicate(labels));
}

// A layer is left unread by a drawing pass only when no style of it can put a pixel or a
// label anywhere: a line with a width is stroked in an object's own colour even where the
// style's fill is invisible, and an area border needs a width as well as a colour.
TEST(MapStore, LayersThatDrawNothingAreNotReadByADrawingPass)
{
    const TPaint visible(TColor(0xFF336699));
    const TStyleCase cases[] = {
        {"no element", [](TLayerStyle&) {}, true},
        {"area border without width", [&](TLayerStyle& s) { s.polygonBorder = visible; }, true},
        {"invisible line border", [](TLayerStyle& s) { s.line.border = TPaint(TColor(0x00FFFFFF)); }, true},
        {"area fill", [&](TLayerStyle& s) { s.polygonFill = visible; }, false},
        {"area border", [&](TLayerStyle& s) {
             s.polygonBorder = visible;
             s.polygonBorderWidth = 1;
         }, false},
        {"line width, fill invisible", [](TLayerStyle& s) { s.line.width = 2; }, false},
        {"line border width", [](TLayerStyle& s) { s.line.borderWidth = 1; }, false},
        {"overlay", [](TLayerStyle& s) { s.line.overlays = std::make_shared<THighlightStyle>(); }, false},
        {"bridge width", [](TLayerStyle& s) { s.bridge.width = 3; }, false},
        {"ramp border width", [](TLayerStyle& s) { s.ramp.borderWidth = 1; }, false},
        {"tunnel width", [](TLayerStyle& s) { s.tunnel.width = 3; }, false},
        {"label", [](TLayerStyle& s) { s.hasLabel = 1; }, false},
    };
    // The start leaves the style as constructed, which draws nothing, so a case expecting false
    // owes it to its own change.
    ExpectForEachChange(DrawsNothing, [](TLayerStyle&) {}, cases);

    // Collected for a drawing pass, the objects of a layer that draws nothing are not read;
    // collected otherwise (finding objects), they are.
    auto db = NewDataBase();
    Insert(*db, KMapObjectLine, "road", "0,0 10,0");
    Insert(*db, KMapObjectLine, "path", "0,5 10,5");
    auto style = StyleOfLayers({"road"});
    // This layer gets no line, fill or label, unlike those from StyleOfLayers, so it is the one a
    // drawing pass may skip.
    style->AddLayer(CString("path")).Finish();
    EXPECT_EQ(CollectObjectsInRect({db.get()}, nullptr, style, KWholeRect, false)->Count(), 2u);
    // The last argument marks a drawing pass; the same call with false above still finds both
    // lines.
    const auto drawn = CollectObjectsInRect({db.get()}, nullptr, style, KWholeRect, true);
    EXPECT_EQ(drawn->Count(), 1u);
    EXPECT_EQ(CountIn(*drawn, 0, 0, KMapObjectLine), 1u);
}

// Only layers whose every style draws shapes and nothing else may be read no further than the
// drawn part of a view: anything that places labels, icons or symbols, raises heights or
// draws bridge sides reaches beyond its object's own pixels.
TEST(MapStore, OnlyLayersThatDrawShapesAloneAreReadWhereTheyAreDrawn)
{
    const std::shared_ptr<CIcon> icon = std::make_shared<TTestIcon>();
    // The first case changes nothing and shows that the starting style passes; each of the others
    // adds one element that must make the layer fail.
    const TStyleCase cases[] = {
        {"fill and line", [](TLayerStyle&) {}, true},
        {"label", [](TLayerStyle& s) { s.hasLabel = 1; }, false},
        {"icon", [&](TLayerStyle& s) { s.icon = icon; }, false},
        {"icon attribute", [](TLayerStyle& s) { s.iconAttribute = CString("_icon"); }, false},
        {"height", [](TLayerStyle& s) { s.height = 1; }, false},
        {"repeated symbol", [&](TLayerStyle& s) { s.line.symbol = icon; }, false},
        {"tunnel end symbol", [&](TLayerStyle& s) { s.tunnel.endSymbol = icon; }, false},
        {"bridge sides", [](TLayerStyle& s) { s.bridge.bridgeBorderWidth = 1; }, false},
        {"ramp end marks", [&](TLayerStyle& s) { s.ramp.endPathIcon = icon; }, false},
    };
    // The layer starts with a fill and a line width, so it does draw something and the predicate
    // has to judge what else is there.
    ExpectForEachChange(
        OnlyDrawsShapes,
        [](TLayerStyle& s) {
            s.polygonFill = TPaint(TColor(0xFF00FF00));
            s.line.width = 2;
        },
        cases);
}
