/*
 * Exercises the in-memory map database through its whole cycle: inserting, merging, searching,
 * clipping, deleting and sharing between threads. Searches go through a context that is started
 * with a query and then hands out the caller's own copies until it returns null. Objects, spatial
 * index, extent and layer names live in one store that clones share, so a change made through one
 * clone is seen by the others. Some tests reach into that store directly to set up objects or to
 * check its bookkeeping, and must then keep its parts in step themselves.
 */
#include "ContourText.h"

#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;
using TObjects = std::vector<std::unique_ptr<CMapObject>>;

CString Text(const char* utf8)
{
    return CString(utf8);
}

// The identifier goes in and comes back through the same variable: 0 asks the database to choose
// one, and the chosen value is returned. Any other value is used as given.
uint64_t Insert(CMemoryMapDataBase& db, const char* layer, int32_t type, const std::string& points,
                uint64_t id = 0, const char* label = "", uint32_t attribute = 0, bool replace = false)
{
    db.InsertObject(type, Text(layer), MakeOutline(points, type == KMapObjectPolygon), Text(label), attribute, id,
                    replace);
    return id;
}

std::vector<uint64_t> Ids(const TObjects& objects)
{
    std::vector<uint64_t> ids;
    for (const auto& object : objects)
        ids.push_back(object->Id());
    return ids;
}

// Runs a whole search and gathers the results. An empty `rect` means no limit on the area. Clip
// mode 0 returns objects whole, 1 clips them, and 2 clips them except for lines that would fall
// into pieces. The query holds only pointers to the layer name and the tests, so both must live
// until the last object has been fetched.
TObjects Search(CMemoryMapDataBase& db, const char* layer, const TRect& rect, int32_t clipMode = 0,
                const CMapAttributeTestList* tests = nullptr)
{
    const CString layerName = Text(layer);
    TLayerQuery query;
    query.layer = &layerName;
    query.clipRegion = TClipRegion(rect);
    query.clipMode = clipMode;
    query.tests = tests;
    std::unique_ptr<CMapDataContext> context = db.NewContext();
    context->Start(query);
    TObjects found;
    while (std::unique_ptr<CMapObject> object = context->NextObject())
        found.push_back(std::move(object));
    return found;
}

TEST(MemoryMapDataBase, ChosenIdentifiers_StartAt2To32)
{
    CMemoryMapDataBase db;
    EXPECT_EQ(Insert(db, "a", KMapObjectPoint, "1,1"), 4294967296u);
    EXPECT_EQ(Insert(db, "a", KMapObjectPoint, "2,2"), 4294967297u);
    // A chosen identifier that is taken gives the largest in use plus one.
    Insert(db, "a", KMapObjectPoint, "3,3", 4294967298u + 5);
    // This takes the very number that would come next. The largest in use is then 4294967303, from
    // the insert before, so the next choice is 4294967304, which is 4294967298 + 6.
    Insert(db, "a", KMapObjectPoint, "3,3", 4294967298u);
    EXPECT_EQ(Insert(db, "a", KMapObjectPoint, "4,4"), 4294967298u + 6);
    EXPECT_EQ(db.ObjectCount(), 5u);
}

TEST(MemoryMapDataBase, InsertWithExistingIdentifier_KeepsOldUnlessReplacing)
{
    CMemoryMapDataBase db;
    Insert(db, "a", KMapObjectPoint, "1,1", 7, "old");
    // Without `replace`, an insert under a used identifier is dropped without an error, so a
    // caller cannot tell from this call that nothing was stored.
    Insert(db, "a", KMapObjectPoint, "2,2", 7, "new");
    EXPECT_EQ(db.LoadObject(7)->Label(), Text("old"));
    Insert(db, "a", KMapObjectPoint, "50,50", 7, "new", 0, true);
    EXPECT_EQ(db.LoadObject(7)->Label(), Text("new"));
    EXPECT_EQ(db.ObjectCount(), 1u);
    // The replaced object's rectangle no longer counts in the extent.
    EXPECT_EQ(db.Extent(), TRect(50, 50, 51, 51));
}

TEST(MemoryMapDataBase, InvalidInsertsAndLookups_GiveCodes)
{
    CMemoryMapDataBase db;
    uint64_t id = 0;
    // CatchResult turns the failure raised in the lambda into its code. Type 3 is not accepted for
    // inserting, and an outline whose contours are all empty is refused with a different code.
    EXPECT_EQ(CatchResult([&] { db.InsertObject(3, Text("a"), MakeOutline("0,0"), Text(""), 0, id, false); }), 7u);
    EXPECT_EQ(CatchResult([&] { db.InsertObject(0, Text("a"), MakeOutline("|"), Text(""), 0, id, false); }), 15u);
    EXPECT_EQ(CatchResult([&] { db.LoadObject(99); }), 6u);
    TMapDataBaseParam param;
    param.projection = Text("+proj=merc +datum=WGS84");
    param.pointFormat = 3;
    EXPECT_EQ(CatchResult([&] { CMemoryMapDataBase bad(param); }), 15u);
    uint64_t deleted = 0;
    // The condition is malformed, which is reported even though the database holds nothing to test
    // it on.
    const CString badCondition = Text("@ = (");
    EXPECT_EQ(CatchResult([&] { db.DeleteObjectRange(1, 2, deleted, &badCondition); }), 10u);
}

TEST(MemoryMapDataBase, StoredObjects_KeepGeometryAttributesAndProjection)
{
    TMapDataBaseParam param;
    param.pointFormat = 8;
    param.projection = Text("+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs");
    CMemoryMapDataBase db(param);
    ASSERT_TRUE(db.Projection());
    const CString attributes = CString(u"Main Street\0ref=A1", 18);
    uint64_t id = 0;
    db.InsertObject(KMapObjectLine, Text("road/major"), MakeOutline("0,0 5,5q 10,0"), attributes, 0x1C0, id, false);
    std::unique_ptr<CMapObject> object = db.LoadObject(id);
    EXPECT_EQ(object->Type(), KMapObjectLine);
    EXPECT_EQ(object->Label(), Text("Main Street"));
    EXPECT_EQ(object->StringAttributes(), attributes);
    EXPECT_EQ(object->IntegerAttribute(), 0x1C0u);
    EXPECT_EQ(*object, MakeOutline("0,0 5,5q 10,0"));
    EXPECT_EQ(object->Projection(), db.Projection());
    EXPECT_TRUE(db.Store()->objects.at(id)->ExtraValue() == UINT64_MAX);
}

TEST(MemoryMapDataBase, IndexRectangle_EnlargesFlatBounds)
{
    CMemoryMapDataBase db;
    Insert(db, "a", KMapObjectLine, "0,5 10,5");
    // The index rectangle extends one unit past the largest coordinates, so a flat line or a
    // single point still has an area: y from 5 to 5 becomes 5 to 6, and x from 0 to 10 becomes 0
    // to 11.
    EXPECT_EQ(db.Extent(), TRect(0, 5, 11, 6));
    // At the largest 32-bit value the maximum cannot grow without overflow, so the minimum moves
    // down by one instead.
    EXPECT_EQ(CMemoryMapDataBase::IndexRect(MakeOutline("2147483647,0")), TRect(2147483646, 0, 2147483647, 1));
}

TEST(MemoryMapDataBase, MergingInsert_DropsNearDuplicates)
{
    CMemoryMapDataBase db;
    db.InsertMapObject(KMapObjectPoint, Text("poi"), MakeOutline("100,100"), Text("Inn"), 5);
    // One unit away with the same layer, type, label and attribute counts as a repeat and is
    // dropped. Of the next three, one differs in label, one in attribute and one lies 10 units
    // off, so all are stored and the count becomes 4.
    db.InsertMapObject(KMapObjectPoint, Text("poi"), MakeOutline("101,100"), Text("Inn"), 5);
    EXPECT_EQ(db.ObjectCount(), 1u);
    db.InsertMapObject(KMapObjectPoint, Text("poi"), MakeOutline("101,100"), Text("Pub"), 5);
    db.InsertMapObject(KMapObjectPoint, Text("poi"), MakeOutline("101,100"), Text("Inn"), 6);
    db.InsertMapObject(KMapObjectPoint, Text("poi"), MakeOutline("110,100"), Text("Inn"), 5);
    EXPECT_EQ(db.ObjectCount(), 4u);
    // Another layer or kind of object is no repeat: a boundary line and the area it encloses.
    db.InsertMapObject(KMapObjectPoint, Text("bar"), MakeOutline("100,100"), Text("Inn"), 5);
    db.InsertMapObject(KMapObjectLine, Text("edge"), MakeOutline("0,0 50,0 50,50 0,0"), Text("Inn"), 5);
    db.InsertMapObject(KMapObjectPolygon, Text("edge"), MakeOutline("0,0 50,0 50,50"), Text("Inn"), 5);
    EXPECT_EQ(db.ObjectCount(), 7u);
    // The insert says which object it stored, 0 for a repeat, and an object known to be
    // another is kept.
    EXPECT_EQ(db.InsertMapObject(KMapObjectPoint, Text("poi"), MakeOutline("100,101"), Text("Inn"), 5), 0u);
    // The callback is asked about the stored object that looks like a repeat; answering true says
    // that it is a different one, so the insert goes ahead.
    const uint64_t id = db.InsertMapObject(KMapObjectPoint, Text("poi"), MakeOutline("100,101"), Text("Inn"), 5,
                                           [](const CMapObject&) { return true; });
    EXPECT_NE(id, 0u);
    EXPECT_EQ(db.ObjectCount(), 8u);
}

// Records the ranges that DeleteObjects asks for.
class CRangeRecorder : public MWritableMapDataBase
{
public:
    void InsertObject(int32_t, const MString&, const MPath&, const MString&, uint32_t, uint64_t&, bool) override {}
    void DeleteObjectRange(uint64_t first, uint64_t last, uint64_t& deleted, const MString*) override
    {
        ranges.emplace_back(first, last);
        // Reports every identifier in the range as deleted, so that the total checked below shows
        // whether DeleteObjects adds up the counts of its ranges: 3 + 2 + 1 + 1 + 1 = 8.
        deleted = last - first + 1;
    }
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

TEST(MemoryMapDataBase, DeleteObjects_GroupsAscendingRuns)
{
    CRangeRecorder recorder;
    // Only identifiers that follow each other upwards by one form a range, so 3 after 11 starts a
    // new one. The last pair guards against overflow: UINT64_MAX + 1 wraps to 0, yet the two must
    // not be joined, since a range from UINT64_MAX to 0 would run backwards.
    const uint64_t ids[] = {5, 6, 7, 10, 11, 3, UINT64_MAX, 0};
    uint64_t deleted = 0;
    recorder.DeleteObjects(ids, 8, deleted);
    using TRange = std::pair<uint64_t, uint64_t>;
    EXPECT_EQ(recorder.ranges, (std::vector<TRange>{{5, 7}, {10, 11}, {3, 3}, {UINT64_MAX, UINT64_MAX}, {0, 0}}));
    EXPECT_EQ(deleted, 8u);

    CMemoryMapDataBase db;
    for (uint64_t id = 1; id <= 12; ++id)
        Insert(db, "a", KMapObjectPoint, std::to_string(id) + ",0", id);
    // Only the first five identifiers are passed: 5 to 7, 10 and 11.
    db.DeleteObjects(ids, 5, deleted);
    EXPECT_EQ(deleted, 5u);
    EXPECT_EQ(Ids(Search(db, "a", TRect())), (std::vector<uint64_t>{1, 2, 3, 4, 8, 9, 12}));
}

TEST(MemoryMapDataBase, DeleteAtExtentEdge_ShrinksExtent)
{
    CMemoryMapDataBase db;
    Insert(db, "a", KMapObjectPoint, "0,0", 1);
    Insert(db, "a", KMapObjectPoint, "10,10", 2);
    Insert(db, "a", KMapObjectPoint, "5,5", 3);
    EXPECT_EQ(db.Extent(), TRect(0, 0, 11, 11));
    const int32_t version = db.Store()->extentVersion;

    // Strictly inside: neither the extent nor its version moves.
    uint64_t deleted = 0;
    // The point (5,5) is indexed as (5,5)-(6,6), which touches no side of the extent, so removing
    // it cannot shrink the extent.
    db.DeleteObjectRange(3, 3, deleted);
    EXPECT_EQ(deleted, 1u);
    EXPECT_EQ(db.Store()->extentVersion, version);

    // The point at the maximum corner: its index rectangle reaches (11, 11), its bounds only
    // (10, 10), so the extent must be recomputed.
    db.DeleteObjectRange(2, 2, deleted);
    EXPECT_EQ(db.Extent(), TRect(0, 0, 1, 1));
    db.DeleteObjectRange(1, 1, deleted);
    EXPECT_EQ(db.Extent(), TRect());
    EXPECT_TRUE(db.IsEmpty());
}

TEST(MemoryMapDataBase, DeleteWithCondition_LayerAndClear)
{
    CMemoryMapDataBase db;
    // Objects 0 to 4 are points and 5 to 9 are lines, spread in turn over the two layers. Each
    // runs from (i,0) to (i,9), so its index rectangle ends at (i + 1, 10).
    for (int i = 0; i < 10; ++i)
        Insert(db, i % 2 ? "odd" : "even", i < 5 ? KMapObjectPoint : KMapObjectLine,
               std::to_string(i) + ",0 " + std::to_string(i) + ",9", 0);
    uint64_t deleted = 0;
    const CString lines = Text("@=1");
    db.DeleteObjectRange(0, UINT64_MAX, deleted, &lines);
    EXPECT_EQ(deleted, 5u);
    EXPECT_EQ(db.Extent(), TRect(0, 0, 5, 10));
    // Of the points left, 1 and 3 are in this layer. The extent stays as it is because 0 and 4,
    // which define its sides, are in the other.
    EXPECT_EQ(db.DeleteLayer(Text("odd")), 2u);
    EXPECT_EQ(db.Extent(), TRect(0, 0, 5, 10));
    const CString empty{};
    // An empty condition works like none at all: the remaining objects 0, 2 and 4 all go.
    db.DeleteObjectRange(0, UINT64_MAX, deleted, &empty);
    EXPECT_EQ(deleted, 3u);
    EXPECT_TRUE(db.IsEmpty());
    // Once the last object is gone, the index holds a full pool of spare nodes, ready for the
    // insert that follows.
    EXPECT_EQ(db.Store()->index.SpareCount(), CRTree<CMapObject>::KSparePoolSize);
    Insert(db, "even", KMapObjectPoint, "1,1");
    EXPECT_EQ(db.Clear(), 1u);
}

TEST(MemoryMapDataBase, Search_SortsByIdentifierAndSelectsLayer)
{
    CMemoryMapDataBase db;
    // The identifiers are out of order on purpose and x falls from 100 in steps of 10, so neither
    // insertion order nor position matches the expected order. Between x = 60 and 85 lie 55, 12
    // and 7, at 80, 70 and 60.
    const uint64_t ids[] = {90, 3, 55, 12, 7, 1000, 41};
    for (size_t i = 0; i < std::size(ids); ++i)
        Insert(db, "a", KMapObjectPoint, std::to_string(100 - int(i) * 10) + ",5", ids[i]);
    Insert(db, "b", KMapObjectPoint, "50,5", 8);
    EXPECT_EQ(Ids(Search(db, "a", TRect())), (std::vector<uint64_t>{3, 7, 12, 41, 55, 90, 1000}));
    EXPECT_EQ(Ids(Search(db, "a", TRect(60, 0, 85, 10))), (std::vector<uint64_t>{7, 12, 55}));
    EXPECT_TRUE(Search(db, "never used", TRect()).empty());
    // Layer names are case-sensitive, and an unknown one gives an empty result, not an error.
    EXPECT_TRUE(Search(db, "A", TRect()).empty());
    // A region touching an index rectangle along an edge finds it: the point (40,5) is
    // indexed as (40,5)-(41,6).
    EXPECT_EQ(Ids(Search(db, "a", TRect(41, 6, 45, 9))), (std::vector<uint64_t>{41}));
    // A region that only touches the corner of the extent (40,5)-(101,6) is searched too.
    EXPECT_EQ(Ids(Search(db, "a", TRect(101, 6, 200, 9))), (std::vector<uint64_t>{90}));
    // Every found object is the caller's copy, with the extra value all ones.
    TObjects found = Search(db, "b", TRect());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->ExtraValue(), UINT64_MAX);
    EXPECT_NE(found[0].get(), db.Store()->objects.at(8).get());
}

TEST(MemoryMapDataBase, Search_AppliesTestsAndTheirUserValues)
{
    CMemoryMapDataBase db;
    Insert(db, "a", KMapObjectPoint, "1,1", 1, "", 0x12260000);
    Insert(db, "a", KMapObjectPoint, "2,2", 2, "", 0);
    CMapAttributeTest test;
    test.SetCondition(Text("OsmType='cit'"));
    test.SetUserValue(42);
    const CMapAttributeTestList tests(test);
    // Only the first object meets the condition. The user value of the test that matched is
    // delivered as the extra value, in place of the all ones that a search without tests gives.
    TObjects found = Search(db, "a", TRect(), 0, &tests);
    ASSERT_EQ(Ids(found), std::vector<uint64_t>{1});
    EXPECT_EQ(found[0]->ExtraValue(), 42u);
}

TEST(MemoryMapDataBase, ClipModes_CopyClipOrKeepWhole)
{
    CMemoryMapDataBase db;
    // A line that leaves the region and comes back, a polygon half inside, a point inside.
    Insert(db, "a", KMapObjectLine, "0,0 20,0 20,30 10,30 10,5 0,5", 1);
    Insert(db, "a", KMapObjectPolygon, "10,10 30,10 30,20 10,20", 2);
    Insert(db, "a", KMapObjectPoint, "5,5", 3);
    const TRect region(-1, -1, 15, 25);

    TObjects whole = Search(db, "a", region, 0);
    ASSERT_EQ(Ids(whole), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(*whole[1], MakeOutline("10,10 30,10 30,20 10,20"));

    // The line crosses the region twice but still comes back once: without a list for the pieces,
    // they share one object and its identifier. The polygon loses the part beyond x = 15, and the
    // point is unchanged.
    TObjects clipped = Search(db, "a", region, 1);
    ASSERT_EQ(Ids(clipped), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(clipped[1]->Bounds(), TRect(10, 10, 15, 20));
    EXPECT_EQ(clipped[0]->Bounds().maxX, 15);
    EXPECT_EQ(clipped[0]->Type(), KMapObjectLine);
    EXPECT_EQ(*clipped[2], MakeOutline("5,5"));

    // Clip mode 2 keeps a line that clipping would cut in pieces whole.
    TObjects kept = Search(db, "a", region, 2);
    ASSERT_EQ(Ids(kept), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(kept[0]->Bounds(), TRect(0, 0, 20, 30));
    EXPECT_EQ(kept[1]->Bounds(), TRect(10, 10, 15, 20));
}

// Puts an array object into the store directly, as loading a serialized file does.
CMapObject& AddArray(CMemoryMapDataBase& db, uint64_t id, const TRect& area)
{
    // The layer name must be one of the store's; insert and remove a point to register it.
    uint64_t probe = 0;
    db.InsertObject(KMapObjectPoint, Text("a"), MakeOutline("0,0"), Text(""), 0, probe, false);
    uint64_t deleted = 0;
    db.DeleteObjectRange(probe, probe, deleted);
    CMemoryMapDataBase::CData& data = *db.Store();
    auto array = NewBasicArrayMapObject(data.layerNames[0], nullptr, id, 0);
    *array->ArrayData() = CBitmap(KBitmapTypeMono8Bit, 4, 4);
    // With 4 pixels to a row, index 5 is column 1 of row 1. The clip test below relies on this
    // position.
    array->ArrayData()->Pixels()[5] = 77;
    *array->ArrayTransform() = TTransform(double(area.Width()) / 4, 0, 0, double(area.Height()) / 4, area.minX, area.minY);
    array->AppendContour().AppendContour(COutline(area).ContourAt(0));
    // Working on the store directly bypasses the database's own locking, so the mutex is held here
    // until object, index, extent and version agree again.
    std::lock_guard<std::mutex> lock(data.mutex);
    // The raw pointer is taken before the object moves into the map. The map owns the object and
    // the index only points to it, so an entry must leave the index before its object is
    // destroyed.
    CMapObject* raw = array.get();
    data.objects.emplace(id, std::move(array));
    data.index.Insert(CMemoryMapDataBase::IndexRect(*raw), raw);
    data.extent.Combine(CMemoryMapDataBase::IndexRect(*raw));
    ++data.extentVersion;
    return *raw;
}

TEST(MemoryMapDataBase, ArrayObjects_AreCopiedWholeInClipModeZero)
{
    CMemoryMapDataBase db;
    Insert(db, "a", KMapObjectPoint, "1,1", 1);
    AddArray(db, 2, TRect(0, 0, 40, 40));
    Insert(db, "a", KMapObjectPoint, "3,3", 3);
    TObjects found = Search(db, "a", TRect(), 0);
    // No truncation: the objects after the array are found too.
    ASSERT_EQ(Ids(found), (std::vector<uint64_t>{1, 2, 3}));
    ASSERT_NE(found[1]->ArrayData(), nullptr);
    EXPECT_EQ(found[1]->ArrayData()->Pixels()[5], 77);
    EXPECT_EQ(*found[1]->ArrayTransform(), TTransform(10, 0, 0, 10, 0, 0));
    EXPECT_EQ(db.LoadObject(2)->ArrayData()->Width(), 4);

    // Clipped to the lower left quarter (2 x 2 pixels of 10 map units), then trimmed to the
    // one non-zero pixel there.
    TObjects clipped = Search(db, "a", TRect(0, 0, 20, 20), 1);
    ASSERT_EQ(Ids(clipped), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(clipped[1]->ArrayData()->Width(), 1);
    EXPECT_EQ(clipped[1]->ArrayData()->Pixels()[0], 77);
    // The pixel left over is column 1, row 1. At 10 units a pixel it covers (10,10)-(20,20), and
    // the transform's origin moves along with the trimmed columns and rows.
    EXPECT_EQ(clipped[1]->Bounds(), TRect(10, 10, 20, 20));
    EXPECT_EQ(*clipped[1]->ArrayTransform(), TTransform(10, 0, 0, 10, 10, 10));

    // An object that cannot be copied fails the search instead of cutting it short.
    auto bare = NewOnCurveMapObject(db.Store()->layerNames[0], KMapObjectArray, nullptr, 4, 0);
    bare->AppendContour(COutline(TRect(5, 5, 6, 6)).ContourAt(0));
    {
        // The lock ends with this block, before the search runs; std::mutex must not be locked
        // twice by one thread. The extent needs no update, since the new rectangle lies within
        // that of the array object.
        std::lock_guard<std::mutex> lock(db.Store()->mutex);
        CMapObject* raw = bare.get();
        db.Store()->objects.emplace(4, std::move(bare));
        db.Store()->index.Insert(CMemoryMapDataBase::IndexRect(*raw), raw);
    }
    EXPECT_EQ(CatchResult([&] { Search(db, "a", TRect(), 0); }), 7u);
}

TEST(MemoryMapDataBase, Clones_ShareTheStore)
{
    CMemoryMapDataBase db;
    Insert(db, "a", KMapObjectPoint, "1,1", 1);
    std::unique_ptr<CMapDataBase> cloneBase = db.Clone();
    auto& clone = static_cast<CMemoryMapDataBase&>(*cloneBase);
    EXPECT_EQ(Ids(Search(clone, "a", TRect())), std::vector<uint64_t>{1});
    Insert(clone, "b", KMapObjectPoint, "100,100", 2);
    EXPECT_EQ(Ids(Search(db, "b", TRect())), std::vector<uint64_t>{2});
    // Both handles agree on the numbering: "a" was registered first and has index 0, so "b" has 1,
    // although it was added through the clone.
    EXPECT_EQ(db.LayerIndex(Text("b")), 1);
    EXPECT_EQ(db.Extent(), TRect(1, 1, 101, 101));
    EXPECT_EQ(clone.Extent(), TRect(1, 1, 101, 101));
    EXPECT_EQ(clone.LayerIndex(Text("b")), 1);
    EXPECT_EQ(clone.LayerCount(), 2u);
}

TEST(MemoryMapDataBase, ClonesOnSeveralThreads_StayConsistent)
{
    CMemoryMapDataBase db;
    for (int i = 0; i < 200; ++i)
        Insert(db, "base", KMapObjectPoint, std::to_string(i) + "," + std::to_string(i), uint64_t(i + 1));
    constexpr int threadCount = 4;
    std::vector<std::unique_ptr<CMapDataBase>> clones;
    // The clones are made before any thread starts, and each thread works only through its own, so
    // just the shared store is contended.
    for (int t = 0; t < threadCount; ++t)
        clones.push_back(db.Clone());
    // Counted atomically because all the threads may add to it; it is checked once, after they
    // have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            auto& mine = static_cast<CMemoryMapDataBase&>(*clones[t]);
            const std::string layer = "layer" + std::to_string(t);
            for (int i = 0; i < 300; ++i)
            {
                const uint64_t id = Insert(mine, layer.c_str(), KMapObjectLine,
                                           std::to_string(i) + ",0 " + std::to_string(i + 5) + ",7");
                // The base points run from (0,0) to (199,199) and no thread changes them, so each
                // search must find all 200, whatever the others insert or delete meanwhile.
                if (Search(mine, "base", TRect(0, 0, 199, 199)).size() != 200)
                    ++failures;
                // Every third object is removed again, 100 of 300, which leaves 200 in each
                // thread's layer.
                if (i % 3 == 0)
                {
                    uint64_t deleted = 0;
                    mine.DeleteObjectRange(id, id, deleted);
                    if (deleted != 1)
                        ++failures;
                }
                // The results are not used; the calls make these reads run alongside the other
                // threads' writes.
                mine.Extent();
                mine.LayerIndex(Text("base"));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // 200 base points and 4 times 200 lines make 1000.
    EXPECT_EQ(db.ObjectCount(), 200u + threadCount * 200u);
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(Search(db, ("layer" + std::to_string(t)).c_str(), TRect()).size(), 200u);
}

TEST(MemoryMapDataBase, UnsupportedLoadAndSaveKinds_GiveUnimplemented)
{
    CMemoryMapDataBase db;
    Insert(db, "a", KMapObjectPoint, "1,1");
    // An unsupported kind is refused as such, with 7, even though the path could not be written
    // either.
    for (int32_t type : {0, 7})
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(CatchResult([&] { db.Save(Text("/nonexistent/out"), type); }), 7u);
    }
    // The serialized form and KML are written: here the file cannot be created.
    EXPECT_EQ(CatchResult([&] { db.Save(Text("/nonexistent/out"), KMapDataSerialized); }), 6u);
    EXPECT_EQ(CatchResult([&] { db.Save(Text("/nonexistent/out"), KMapDataKml); }), 6u);
}

} // namespace
} // namespace Galdrimon
